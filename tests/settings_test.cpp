// The settings file through the form: program start, the five commands, load and save
// with real files in a temporary Windows directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/paths.h"
#include "settings/load_save.h"
#include "settings/settings.h"
#include "tests/test_support.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using settings::SettingId;

// The home folder of the tests' user (it need not exist) and the installation folder that
// the defaults give.
const std::string kHome = "/home/pointsmith-user";
const std::string kDefaultInstallDir = kHome + "/fido-point";

// The file a save right after start writes where none existed.
const std::string kDefaultsFile =
    "[Main]\r\n"
    "InstallDir=" +
    kDefaultInstallDir +
    "\r\n"
    "[Point]\r\n"
    "Name=Point Name\r\n"
    "Addr=0:0/0.0\r\n"
    "NetName=fidonet\r\n"
    "Phone=-Unpublished-\r\n"
    "StationName=Station Name\r\n"
    "Place=Kirov, Russia\r\n"
    "Origin=..SkiP..\r\n"
    "SaverText=ZzzZzz...\r\n"
    "SaverTime=15\r\n"
    "StartText=Hi @TFName!\r\n"
    "FinishText=Bye @TFName!\r\n"
    "UTC=+4\r\n"
    "[Boss]\r\n"
    "Name=Boss Name\r\n"
    "Addr=0:0/0.0\r\n"
    "NetName=fidonet\r\n"
    "Phone=99-99-99\r\n"
    "WorkTime=00:00-24:00\r\n"
    "FreqTime=00:00-24:00\r\n"
    "SessionPas=CHANGEME\r\n"
    "PacketPas=CHANGEME\r\n"
    "EchoPas=CHANGEME\r\n"
    "FEchoPas=CHANGEME\r\n"
    "[Modem]\r\n"
    "Country=7\r\n"
    "City=8332\r\n"
    "OutLine=\r\n"
    "Init=~AT &F1 E0 &D2 L1 S7=255|~\r\n"
    "Flags=9600,V32B,V42B,XX,MO\r\n"
    "Port=2\r\n"
    "Speed=38400\r\n"
    "PortSpeed=115200\r\n"
    "Prefix=P\r\n"
    "[AKA_POINT]\r\n"
    "Addr=0:0/0.0\r\n"
    "NetName=fidonet\r\n"
    "SessionPas=CHANGEME\r\n"
    "EchoPas=CHANGEME\r\n"
    "FEchoPas=CHANGEME\r\n"
    "PacketPas=CHANGEME\r\n"
    "[AKA_BOSS]\r\n"
    "Name=Boss Name\r\n"
    "Addr=0:0/0.0\r\n"
    "NetName=fidonet\r\n"
    "Phone=99-99-99\r\n"
    "WorkTime=00:00-24:00\r\n"
    "FreqTime=00:00-24:00\r\n";

const std::string kTitle = "Pointsmith v3.0 (beta 1)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Everything a load can change, read from the form.
struct FormState {
  std::vector<std::string> values;  // the 44 settings as a save reads them
  int port, speed, portSpeed;
  bool tone, pulse, loadedFromFile;
  bool operator==(const FormState&) const = default;
};

FormState StateOf(const app::TForm1& form) {
  FormState s{};
  for (const auto& info : settings::SettingTable()) s.values.push_back(settings::ReadSetting(form, info.id));
  s.port = form.PortCombo.ItemIndex();
  s.speed = form.SpeedCombo.ItemIndex();
  s.portSpeed = form.PortSpeedCombo.ItemIndex();
  s.tone = form.ToneRadio.Checked();
  s.pulse = form.PulseRadio.Checked();
  s.loadedFromFile = form.LoadedFromFile.Get();
  return s;
}

std::string Value(const app::TForm1& form, SettingId id) { return settings::ReadSetting(form, id); }

class SettingsFile : public ::testing::Test {
 protected:
  // A dialog that confirms `file` (or is cancelled), recording that it was shown.
  static void Answer(app::TFileDialog& dialog, std::optional<std::string> file, int* shown = nullptr,
                     std::string* initialDir = nullptr) {
    dialog.SetRunner([file, shown, initialDir](const std::string& dir) {
      if (shown != nullptr) ++*shown;
      if (initialDir != nullptr) *initialDir = dir;
      return file;
    });
  }
  std::string Status(const std::string& path) const { return host::A("Файл настроек: ") + path; }
  std::string Ini() const { return win / "KIT.INI"; }
  std::vector<host::MessageBoxRequest> Asked() const { return boxes.Asked(); }

  test::TempDir win;
  test::ScopedEnv windir{"WINDIR", win.Str()};
  test::ScopedEnv home{"HOME", kHome};
  host::ScriptedMessageBoxes boxes;
  std::unique_ptr<app::TForm1> form =
      std::make_unique<app::TForm1>(boxes, app::FormOptions{"/opt/pointsmith/"});
};

// --- program start -----------------------------------------------------------------------

TEST_F(SettingsFile, StartShowsTheDefaultsWithoutReadingTheFile) {
  test::WriteFile(Ini(), "[Point]\r\nName=From an earlier run\r\n[Modem]\r\nPort=COM2\r\n");
  const app::TForm1 started(boxes, app::FormOptions{"/opt/pointsmith/"});
  EXPECT_EQ(started.SettingsFilePath.Get(), win.Str() + "/KIT.INI");
  EXPECT_EQ(started.StatusBar.SimpleText(), Status(win.Str() + "/KIT.INI"));
  EXPECT_EQ(started.SettingsOpenDialog.InitialDir(), win.Str());
  EXPECT_EQ(started.SettingsSaveDialog.InitialDir(), win.Str());
  EXPECT_EQ(started.ArchivePath, "/opt/pointsmith/DATA.KIT");
  EXPECT_EQ(started.Caption.Caption(), kTitle);
  EXPECT_EQ(started.ApplicationTitle.Get(), kTitle);
  EXPECT_EQ(started.PointNameEdit.Text(), "Point Name");
  EXPECT_EQ(started.SaverTimeSpin.Text(), "15");
  EXPECT_EQ(started.PortCombo.ItemIndex(), 1);  // the default port "2", not the first entry
  EXPECT_EQ(started.SpeedCombo.Text(), "38400");
  EXPECT_EQ(started.PortSpeedCombo.Text(), "115200");
  EXPECT_FALSE(started.ToneRadio.Checked());
  EXPECT_TRUE(started.PulseRadio.Checked());
  EXPECT_FALSE(started.LoadedFromFile.Get());
  EXPECT_TRUE(Asked().empty());
  for (const auto& info : settings::SettingTable()) {
    EXPECT_EQ((*started.Settings)[info.id], settings::DefaultValue(info.id)) << info.key;
  }
}

// The default installation folder is an absolute one in the user's home folder, shown on
// page 2 like any value; "C:\KIT" would be a folder of that name in the current directory.
TEST_F(SettingsFile, TheDefaultInstallationFolderIsInTheHomeFolder) {
  EXPECT_EQ(form->InstallDirEdit.Text(), kDefaultInstallDir);
  EXPECT_EQ((*form->Settings)[SettingId::MainInstallDir], kDefaultInstallDir);
  form->InstallDirEdit.SetText("typed");
  form->LoadDefaultsCmd();
  EXPECT_EQ(form->InstallDirEdit.Text(), kDefaultInstallDir);
  // A settings file without the key gives it as well.
  test::WriteFile(Ini(), "[Point]\r\nName=X\r\n");
  form->LoadSettingsCmd();
  EXPECT_EQ(form->InstallDirEdit.Text(), kDefaultInstallDir);

  // The home folder as the file system spells it, shown as Windows-1251; one whose name
  // that code page cannot hold as the drive path of the folder in it, never with '?' in
  // place of its characters. Without $HOME the password database's.
  const test::TempDir homes;
  const struct {
    std::string home, text;
  } cases[] = {
      {homes / "Иван/", host::A(homes / "Иван") + "/fido-point"},
      {homes / "h日本", "C:\\fido-point"},
      {homes / "Ωmega/", "C:\\fido-point"},
      {homes / "caf\xE9", "C:\\fido-point"},  // a byte that is no UTF-8
  };
  for (const auto& c : cases) {
    const test::ScopedEnv homeEnv("HOME", c.home);
    const app::TForm1 started(boxes, app::FormOptions{""});
    EXPECT_EQ(started.InstallDirEdit.Text(), c.text) << c.home;
    EXPECT_EQ(host::InstallFolder(host::FsPath(started.InstallDirEdit.Text())),
              fs::path(c.home + "/fido-point").lexically_normal().string());
  }
  const test::ScopedEnv noHome("HOME", std::nullopt);
  const app::TForm1 started(boxes, app::FormOptions{""});
  EXPECT_EQ(started.InstallDirEdit.Text(), host::Utf8ToAnsi(host::HomeDir()) + "/fido-point");
  EXPECT_EQ(started.InstallDirEdit.Text().front(), '/');
}

// A settings file made on Windows names its folder with a drive letter: loading and saving
// keep it as it is (the installation maps it into the home folder).
TEST_F(SettingsFile, AWindowsInstallationFolderIsKeptAsItIs) {
  for (const std::string dir : {"C:\\KIT", "D:\\FIDO\\POINT"}) {
    const std::string file = Replace(kDefaultsFile, "InstallDir=" + kDefaultInstallDir, "InstallDir=" + dir);
    test::WriteFile(Ini(), file);
    form->LoadSettingsCmd();
    EXPECT_EQ(form->InstallDirEdit.Text(), dir);
    form->SaveSettingsCmd();
    EXPECT_EQ(test::ReadFile(Ini()), file);
  }
}

TEST_F(SettingsFile, WithoutWindirTheHomeFolderTakesItsPlace) {
  const test::TempDir home;
  const test::ScopedEnv noWindir("WINDIR", std::nullopt);
  const test::ScopedEnv homeEnv("HOME", home.Str());
  const app::TForm1 started(boxes, app::FormOptions{""});
  EXPECT_EQ(started.SettingsFilePath.Get(), home.Str() + "/KIT.INI");
  EXPECT_EQ(started.StatusBar.SimpleText(), Status(home.Str() + "/KIT.INI"));
  EXPECT_EQ(started.SettingsOpenDialog.InitialDir(), home.Str());
  EXPECT_EQ(started.ArchivePath, "DATA.KIT");
  const app::TForm1 real(boxes, app::FormOptions{});
  EXPECT_EQ(real.ArchivePath, host::ProgramDir() + "DATA.KIT");
}

// Neither WINDIR nor HOME (a service, "env -i"): the home folder of the password database,
// not "/KIT.INI".
TEST_F(SettingsFile, WithoutWindirAndHomeThePasswordDatabaseNamesTheHomeFolder) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr);
  const std::string pwHome = entry->pw_dir;
  const test::ScopedEnv noWindir("WINDIR", std::nullopt);
  const test::ScopedEnv noHome("HOME", std::nullopt);
  const app::TForm1 started(boxes, app::FormOptions{""});
  EXPECT_EQ(started.SettingsFilePath.Get(), pwHome + "/KIT.INI");
  EXPECT_EQ(started.StatusBar.SimpleText(), Status(pwHome + "/KIT.INI"));
  EXPECT_EQ(started.SettingsOpenDialog.InitialDir(), pwHome);
  EXPECT_EQ(started.SettingsSaveDialog.InitialDir(), pwHome);
}

// --- saving --------------------------------------------------------------------------------

TEST_F(SettingsFile, ASaveAfterStartWritesTheDefaultsInFileOrderForTheOwnerOnly) {
  form->SaveSettingsCmd();
  EXPECT_TRUE(Asked().empty());
  EXPECT_EQ(test::ReadFile(Ini()), kDefaultsFile);
  struct stat st {};
  ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second save over values of an earlier run writes the defaults again.
  test::WriteFile(Ini(), Replace(kDefaultsFile, "Name=Point Name", "Name=Earlier"));
  form->SaveSettingsCmd();
  EXPECT_EQ(test::ReadFile(Ini()), kDefaultsFile);
}

TEST_F(SettingsFile, CyrillicReachesTheFileAsWindows1251AndComesBack) {
  form->PointNameEdit.SetText(host::Utf8ToAnsi("Иван Петров"));
  form->PointPlaceEdit.SetText(host::Utf8ToAnsi("Киров, Россия"));
  form->SaveSettingsCmd();
  const std::string file = test::ReadFile(Ini());
  EXPECT_NE(file.find("Name=\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"), std::string::npos);
  EXPECT_NE(file.find("Place=\xCA\xE8\xF0\xEE\xE2, \xD0\xEE\xF1\xF1\xE8\xFF\r\n"), std::string::npos);

  form->LoadDefaultsCmd();
  form->LoadSettingsCmd();
  EXPECT_EQ(host::AnsiToUtf8(form->PointNameEdit.Text()), "Иван Петров");
  EXPECT_EQ(host::AnsiToUtf8(form->PointPlaceEdit.Text()), "Киров, Россия");
}

TEST_F(SettingsFile, LoadingASavedFileRestoresEveryControl) {
  int i = 0;
  for (const auto& info : settings::SettingTable()) {
    if (app::TEdit* edit = form->EditFor(info.id)) edit->SetText(host::A("значение ") + std::to_string(++i));
  }
  form->SaverTimeSpin.SetText("42");
  form->PortCombo.SetItemIndex(4);
  form->SpeedCombo.SetItemIndex(2);
  form->PortSpeedCombo.SetItemIndex(3);
  form->PulseRadio.SetChecked(false);
  form->ToneRadio.SetChecked(true);
  FormState saved = StateOf(*form);
  form->SaveSettingsCmd();
  // The record keeps the values of the last load; a save neither reads nor changes it.
  EXPECT_EQ((*form->Settings)[SettingId::PointName], "Point Name");

  form->LoadDefaultsCmd();
  EXPECT_EQ(StateOf(*form).values[0], kDefaultInstallDir);
  int dialogs = 0;
  Answer(form->SettingsOpenDialog, std::nullopt, &dialogs);
  form->LoadSettingsCmd();  // the file exists: no dialog
  EXPECT_EQ(dialogs, 0);
  saved.loadedFromFile = true;
  EXPECT_EQ(StateOf(*form), saved);
  EXPECT_EQ((*form->Settings)[SettingId::ModemPort], "5");
  EXPECT_TRUE(Asked().empty());
}

TEST_F(SettingsFile, WhatTheProgramDoesNotKnowSurvivesASaveByteForByte) {
  const std::string before =
      "; settings of my point\n"
      "\n"
      "[Extra]\n"
      "Foo = bar \n"
      "\n"
      "[point]\n"
      "ADDR = 1:2/3.4\n"
      "Custom=keep me\n"
      "\n"
      "[Modem]\r\n"
      "Port=3\r\n"
      "Unknown=1\r\n";
  test::WriteFile(Ini(), before);
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointAddrEdit.Text(), "1:2/3.4");
  EXPECT_EQ(form->PortCombo.ItemIndex(), 2);
  form->SaveSettingsCmd();
  const std::string expected =
      "; settings of my point\n"
      "\n"
      "[Extra]\n"
      "Foo = bar \n"
      "\n"
      "[point]\n"
      "ADDR = 1:2/3.4\n"
      "Custom=keep me\n"
      "Name=Point Name\r\n"
      "NetName=fidonet\r\n"
      "Phone=-Unpublished-\r\n"
      "StationName=Station Name\r\n"
      "Place=Kirov, Russia\r\n"
      "Origin=..SkiP..\r\n"
      "SaverText=ZzzZzz...\r\n"
      "SaverTime=15\r\n"
      "StartText=Hi @TFName!\r\n"
      "FinishText=Bye @TFName!\r\n"
      "UTC=+4\r\n"
      "\n"
      "[Modem]\r\n"
      "Port=3\r\n"
      "Unknown=1\r\n"
      "Country=7\r\n"
      "City=8332\r\n"
      "OutLine=\r\n"
      "Init=~AT &F1 E0 &D2 L1 S7=255|~\r\n"
      "Flags=9600,V32B,V42B,XX,MO\r\n"
      "Speed=38400\r\n"
      "PortSpeed=115200\r\n"
      "Prefix=P\r\n" +
      kDefaultsFile.substr(kDefaultsFile.find("[Main]"), kDefaultsFile.find("[Point]")) +
      kDefaultsFile.substr(kDefaultsFile.find("[Boss]"),
                           kDefaultsFile.find("[Modem]") - kDefaultsFile.find("[Boss]")) +
      kDefaultsFile.substr(kDefaultsFile.find("[AKA_POINT]"));
  EXPECT_EQ(test::ReadFile(Ini()), expected);
  form->SaveSettingsCmd();  // a second save changes nothing more
  EXPECT_EQ(test::ReadFile(Ini()), expected);
}

TEST_F(SettingsFile, EveryHighByteOfALoadedValueSurvivesASave) {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  const std::string file = Replace(Replace(kDefaultsFile, "Name=Point Name", "Name=" + high),
                                   "Place=Kirov, Russia", "Place=\xA0" + high + "\x98\xA0");
  test::WriteFile(Ini(), file);
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointNameEdit.Text(), high);
  form->SaveSettingsCmd();
  EXPECT_EQ(test::ReadFile(Ini()), file);
}

// A changed value replaces just the value: the key keeps the file's spelling, and the
// blanks and quotes around the value stay.
TEST_F(SettingsFile, AChangedValueKeepsTheFilesSpellingOfItsKey) {
  test::WriteFile(Ini(), "[POINT]\r\n  aDDr\t= \"1:2/3.4\" \r\n[modem]\r\nPORT = 3\r\n");
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointAddrEdit.Text(), "1:2/3.4");
  form->PointAddrEdit.SetText("2:5020/1.1");
  form->PortCombo.SetItemIndex(0);
  form->SaveSettingsCmd();
  const std::string saved = test::ReadFile(Ini());
  EXPECT_EQ(saved.substr(0, saved.find("Name=")), "[POINT]\r\n  aDDr\t= \"2:5020/1.1\" \r\n");
  EXPECT_NE(saved.find("[modem]\r\nPORT = 1\r\nCountry=7\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[Point]"), std::string::npos) << "no second section";
}

// A KIT.INI saved as UTF-8 with a byte-order mark (as Notepad does) is read as UTF-8 and
// saved as UTF-8, its mark kept, its sections found.
TEST_F(SettingsFile, AFileWithTheUtf8MarkIsLoadedAndSavedAsUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  test::WriteFile(Ini(), bom + "[Point]\r\nName=Иван\r\nAddr=2:5020/100.5\r\nPlace=東京\r\n");
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointNameEdit.Text(), host::A("Иван"));
  EXPECT_EQ(form->PointAddrEdit.Text(), "2:5020/100.5");
  EXPECT_EQ(form->PointPlaceEdit.Text(), "??");  // Windows-1251 holds no Chinese
  EXPECT_EQ(form->PointNetNameEdit.Text(), "fidonet");
  form->PointStationNameEdit.SetText(host::A("Станция"));
  form->SaveSettingsCmd();

  // Name, Addr and Place stay where they were, Place with its characters as the file had
  // them (it was saved unchanged); the other keys follow them in file order.
  const std::string point =
      "[Point]\r\nName=Иван\r\nAddr=2:5020/100.5\r\nPlace=東京\r\nNetName=fidonet\r\n"
      "Phone=-Unpublished-\r\nStationName=Станция\r\nOrigin=..SkiP..\r\nSaverText=ZzzZzz...\r\n"
      "SaverTime=15\r\nStartText=Hi @TFName!\r\nFinishText=Bye @TFName!\r\nUTC=+4\r\n";
  const auto main = kDefaultsFile.substr(0, kDefaultsFile.find("[Point]"));
  const auto rest = kDefaultsFile.substr(kDefaultsFile.find("[Boss]"));
  EXPECT_EQ(test::ReadFile(Ini()), bom + point + main + rest);
}

// --- loading -------------------------------------------------------------------------------

TEST_F(SettingsFile, MissingSectionsKeysAndFilesGiveDefaultsButEmptyValuesStayEmpty) {
  test::WriteFile(Ini(), "[POINT]\r\nADDR=1:2/3.4\r\nname=\r\n[modem]\r\nOutLine=\r\n");
  form->LoadSettingsCmd();
  EXPECT_TRUE(form->LoadedFromFile.Get());
  EXPECT_EQ(form->PointAddrEdit.Text(), "1:2/3.4");
  EXPECT_EQ(form->PointNameEdit.Text(), "");
  EXPECT_EQ(form->ModemOutLineEdit.Text(), "");
  EXPECT_EQ(form->BossAddrEdit.Text(), "0:0/0.0");
  EXPECT_EQ(form->ModemInitEdit.Text(), "~AT &F1 E0 &D2 L1 S7=255|~");
  form->SaveSettingsCmd();
  const std::string saved = test::ReadFile(Ini());
  EXPECT_NE(saved.find("[POINT]\r\nADDR=1:2/3.4\r\nname=\r\n"), std::string::npos);

  // A chosen file that does not exist: the defaults, without a message, and "from a file".
  form->PointNameEdit.SetText("typed");
  Answer(form->SettingsOpenDialog, win / "none.ini");
  form->LoadSettingsFromCmd();
  EXPECT_EQ(form->PointNameEdit.Text(), "Point Name");
  EXPECT_TRUE(form->LoadedFromFile.Get());
  EXPECT_EQ(form->SettingsFilePath.Get(), win / "none.ini");
  EXPECT_EQ(form->StatusBar.SimpleText(), Status(win / "none.ini"));
  EXPECT_TRUE(Asked().empty());
}

// A value ends at a NUL byte, as the Windows functions hand it over: what follows never
// reaches a control (and from there the configuration files).
TEST_F(SettingsFile, AValueEndsAtANulByte) {
  const std::string file = "[Point]\r\nAddr=2:5020/\0 9.9\r\nNetName=fido\0net\r\n"s;
  test::WriteFile(Ini(), file);
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointAddrEdit.Text(), "2:5020/");
  EXPECT_EQ(form->PointNetNameEdit.Text(), "fido");
  for (const auto& info : settings::SettingTable()) {
    EXPECT_EQ(settings::ReadSetting(*form, info.id).find('\0'), std::string::npos) << info.key;
  }
  // Saved unchanged, the two lines stay as they were.
  form->SaveSettingsCmd();
  EXPECT_EQ(test::ReadFile(Ini()).substr(0, file.size()), file);
}

TEST_F(SettingsFile, PortSpeedAndPrefixAreConvertedAsTheBindingSays) {
  struct Case {
    const char* port;
    int portIndex;  // -1: no selection
    const char* savedPort;
    const char* speed;
    int speedIndex;
    const char* savedSpeed;
    const char* prefix;
    bool tone;
  };
  const std::vector<Case> cases = {
      {"2", 1, "2", "38400", 7, "38400", "T", true},
      {"+3", 2, "3", "9600", 4, "9600", "t", false},
      {"8", 7, "8", "300", 0, "300", "", false},
      {"0", -1, "0", "3840", -1, "", "P", false},
      {"-1", -1, "0", "38400 baud", -1, "", "Tone", false},
      {"9", -1, "0", "115200", 9, "115200", " T ", true},  // blanks around a value never count
      {"-2147483648", -1, "0", "", -1, "", "T", true},
  };
  for (const auto& c : cases) {
    test::WriteFile(Ini(), std::string("[Modem]\r\nPort=") + c.port + "\r\nSpeed=" + c.speed +
                               "\r\nPrefix=" + c.prefix + "\r\n");
    form->LoadSettingsCmd();
    EXPECT_EQ(form->PortCombo.ItemIndex(), c.portIndex) << c.port;
    EXPECT_EQ(form->SpeedCombo.ItemIndex(), c.speedIndex) << c.speed;
    EXPECT_EQ(form->ToneRadio.Checked(), c.tone) << c.prefix;
    EXPECT_NE(form->PulseRadio.Checked(), c.tone) << c.prefix;
    EXPECT_EQ(Value(*form, SettingId::ModemPort), c.savedPort);
    EXPECT_EQ(Value(*form, SettingId::ModemSpeed), c.savedSpeed);
    EXPECT_EQ(Value(*form, SettingId::ModemPrefix), c.tone ? "T" : "P");
    form->SaveSettingsCmd();
    const std::string saved = test::ReadFile(Ini());
    EXPECT_NE(saved.find(std::string("Port=") + c.savedPort + "\r\nSpeed=" + c.savedSpeed + "\r\n"),
              std::string::npos)
        << saved;
  }
  EXPECT_TRUE(Asked().empty());
}

// A port that is no decimal number stops the load after the first 28 controls.
TEST_F(SettingsFile, AnInvalidPortStopsTheLoadHalfwayWithAnErrorNamingTheText) {
  for (const char* text : {"COM2", "", "$1F", "0x1F", "2a", "2 3", "99999999999", "2147483648"}) {
    const std::string bad = text;
    host::ScriptedMessageBoxes local;
    app::TForm1 f(local, app::FormOptions{""});
    f.ModemFlagsEdit.SetText("typed flags");
    f.AkaPointAddrEdit.SetText("typed aka");
    f.SpeedCombo.SetItemIndex(0);
    f.PortCombo.SetItemIndex(3);
    const FormState before = StateOf(f);
    const std::string file = win / "bad.ini";
    test::WriteFile(file, "[Point]\r\nName=New\r\n[Modem]\r\nFlags=NEW\r\nPort=" + bad +
                              "\r\nSpeed=9600\r\nPrefix=T\r\n[AKA_POINT]\r\nAddr=2:2/2.2\r\n");
    Answer(f.SettingsOpenDialog, file);
    f.LoadSettingsFromCmd();

    const auto asked = local.Asked();
    ASSERT_EQ(asked.size(), 1u) << bad;
    EXPECT_EQ(asked[0].text, "'" + bad + "' is not a valid integer value.");
    EXPECT_EQ(asked[0].caption, kTitle);
    EXPECT_EQ(asked[0].icon, host::MbIcon::Stop);
    EXPECT_EQ(asked[0].buttons, host::MbButtons::Ok);
    EXPECT_TRUE(asked[0].ownedByWindow);

    EXPECT_EQ(f.PointNameEdit.Text(), "New");   // #2
    EXPECT_EQ(f.ModemFlagsEdit.Text(), "NEW");  // #28
    EXPECT_EQ(f.PortCombo.ItemIndex(), before.port);
    EXPECT_EQ(f.SpeedCombo.ItemIndex(), before.speed);
    EXPECT_EQ(f.ToneRadio.Checked(), before.tone);
    EXPECT_EQ(f.PulseRadio.Checked(), before.pulse);
    EXPECT_EQ(f.AkaPointAddrEdit.Text(), "typed aka");
    EXPECT_FALSE(f.LoadedFromFile.Get());
    EXPECT_EQ((*f.Settings)[SettingId::ModemPort], bad);
    EXPECT_EQ((*f.Settings)[SettingId::AkaPointAddr], "2:2/2.2");
    // The new name is taken, but the status bar is not refreshed.
    EXPECT_EQ(f.SettingsFilePath.Get(), file);
    EXPECT_EQ(f.StatusBar.SimpleText(), Status(win.Str() + "/KIT.INI"));
  }
}

// --- the commands' dialogs -----------------------------------------------------------------

TEST_F(SettingsFile, LoadSettingsAsksForAFileOnlyWhenTheCurrentOneIsMissing) {
  const std::string other = win / "other.ini";
  test::WriteFile(other, "[Point]\r\nAddr=2:5020/1.1\r\n");
  int shown = 0;
  std::string initialDir;
  Answer(form->SettingsOpenDialog, other, &shown, &initialDir);
  form->LoadSettingsCmd();  // KIT.INI does not exist
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(initialDir, win.Str());
  EXPECT_EQ(form->SettingsFilePath.Get(), other);
  EXPECT_EQ(form->StatusBar.SimpleText(), Status(other));
  EXPECT_EQ(form->PointAddrEdit.Text(), "2:5020/1.1");
  EXPECT_TRUE(form->LoadedFromFile.Get());

  form->LoadSettingsCmd();  // now the current file exists
  EXPECT_EQ(shown, 1);

  // A folder of that name is no file.
  form->SettingsFilePath.Set(win / "folder.ini");
  fs::create_directory(win / "folder.ini");
  form->LoadSettingsCmd();
  EXPECT_EQ(shown, 2);
}

TEST_F(SettingsFile, ACancelledDialogLoadsAndSavesNothing) {
  form->PointNameEdit.SetText("typed");
  Answer(form->SettingsOpenDialog, std::nullopt);
  Answer(form->SettingsSaveDialog, std::nullopt);
  const FormState before = StateOf(*form);
  for (auto command :
       {&app::TForm1::LoadSettingsCmd, &app::TForm1::LoadSettingsFromCmd, &app::TForm1::SaveSettingsAsCmd}) {
    form->StatusBar.SetSimpleText("stale");
    (form.get()->*command)();
    EXPECT_EQ(StateOf(*form), before);
    EXPECT_EQ(form->SettingsFilePath.Get(), Ini());
    EXPECT_EQ(form->StatusBar.SimpleText(), Status(Ini()));  // refreshed all the same
  }
  EXPECT_TRUE(fs::is_empty(win.Path()));
  EXPECT_TRUE(Asked().empty());
}

TEST_F(SettingsFile, SaveAsWritesTheChosenFileAndNamesIt) {
  const std::string chosen = win / "mine.ini";
  Answer(form->SettingsSaveDialog, chosen);
  form->StatusBar.SetSimpleText("stale");
  form->SaveSettingsAsCmd();
  EXPECT_EQ(test::ReadFile(chosen), kDefaultsFile);
  EXPECT_EQ(form->SettingsFilePath.Get(), chosen);
  EXPECT_EQ(form->StatusBar.SimpleText(), Status(chosen));
  EXPECT_FALSE(fs::exists(Ini()));

  // Defaults after a load, saved over the current file, with what was typed since.
  test::WriteFile(chosen, Replace(kDefaultsFile, "Name=Point Name", "Name=Loaded"));
  form->LoadSettingsCmd();
  EXPECT_EQ(form->PointNameEdit.Text(), "Loaded");
  form->LoadDefaultsCmd();
  EXPECT_FALSE(form->LoadedFromFile.Get());
  EXPECT_EQ(form->SettingsFilePath.Get(), chosen);
  form->BossNameEdit.SetText("Typed Boss");
  form->SaveSettingsCmd();
  EXPECT_EQ(test::ReadFile(chosen), Replace(kDefaultsFile, "Name=Boss Name", "Name=Typed Boss"));
}

// A file that cannot be written: an error naming it, and the old file as it was.
TEST_F(SettingsFile, AnUnwritableFileGivesAnErrorNamingItAndKeepsTheOldFile) {
  const std::string old = "[Point]\r\nName=Old\r\n";
  test::WriteFile(Ini(), old);
  ::chmod(Ini().c_str(), 0444);
  form->PointNameEdit.SetText("New");
  form->SaveSettingsCmd();
  EXPECT_EQ(test::ReadFile(Ini()), old);
  auto asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Unable to write to " + Ini() + ".");
  EXPECT_EQ(asked[0].caption, kTitle);
  EXPECT_EQ(asked[0].icon, host::MbIcon::Stop);
  EXPECT_TRUE(asked[0].ownedByWindow);

  // Save as into a missing folder: the new name is taken, the status bar not refreshed.
  const std::string nowhere = win / "missing/KIT.INI";
  Answer(form->SettingsSaveDialog, nowhere);
  form->SaveSettingsAsCmd();
  asked = Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Unable to write to " + nowhere + ".");
  EXPECT_EQ(form->SettingsFilePath.Get(), nowhere);
  EXPECT_EQ(form->StatusBar.SimpleText(), Status(Ini()));
  EXPECT_EQ(test::ReadFile(Ini()), old);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(win.Path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"KIT.INI"});

  // A save straight to the settings file, as the installation does, raises the error.
  EXPECT_THROW(settings::SaveSettings(*form), settings::SettingsError);
}

// A writable KIT.INI in a folder the user may not write (the Windows directory of another
// user, say) is saved all the same: rewritten in place. Root writes any folder, so this
// runs as an ordinary user.
TEST_F(SettingsFile, AWritableFileInAReadOnlyFolderIsSaved) {
  test::WriteFile(Ini(), Replace(kDefaultsFile, "Name=Point Name", "Name=Old"));
  ::chmod(Ini().c_str(), 0640);
  test::RunUnprivileged(
      [&] {
        ASSERT_EQ(::chmod(win.Str().c_str(), 0555), 0);
        form->SaveSettingsCmd();
        ::chmod(win.Str().c_str(), 0755);
        EXPECT_TRUE(Asked().empty());
        EXPECT_EQ(test::ReadFile(Ini()), kDefaultsFile);
        struct stat st {};
        ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(win.Path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"KIT.INI"});
      },
      {win.Str()});
}

TEST_F(SettingsFile, ACyrillicPathIsShownAsWindows1251) {
  const std::string chosen = win / "Настройки.ini";
  Answer(form->SettingsSaveDialog, chosen);
  form->SaveSettingsAsCmd();
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_EQ(form->StatusBar.SimpleText(), Status(host::Utf8ToAnsi(chosen)));
  EXPECT_EQ(form->SettingsFilePathText(), host::Utf8ToAnsi(chosen));
}

}  // namespace
}  // namespace ps
