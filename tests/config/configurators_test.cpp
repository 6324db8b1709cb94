// The configurators on the sample package: the files after each step compared byte for
// byte with the expected files of tests/golden (written by tools/make_golden.py from edits
// stated line by line), and the failure paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "config/configurators.h"
#include "config/tconfig.h"
#include "host/codepage.h"
#include "tests/config/support.h"

namespace ps::config {
namespace {

namespace fs = std::filesystem;
using settings::SettingId;
using test::Oem;
using test::Station;

// Every file of the installed package equals its expected file in golden/<scenario>, or,
// where there is none, the package's original.
void ExpectPackageMatches(const Station& station, const std::string& scenario) {
  // The installed tree must hold exactly the package's files, none added and none lost.
  const auto files = test::FilesBelow(test::PackageDir());
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(test::FilesBelow(station.InstallDir()), files);
  // Each expected file must name a package file, so a misspelled golden file fails instead of
  // lying unused.
  for (const auto& rel : test::FilesBelow(test::GoldenDir(scenario))) {
    EXPECT_TRUE(std::find(files.begin(), files.end(), rel) != files.end()) << rel;
  }
  for (const auto& rel : files) {
    const std::string golden = test::GoldenDir(scenario) + "/" + rel;
    // Files that a scenario does not change are compared with the package's own copy.
    const std::string expected = fs::exists(golden) ? test::ReadFile(golden) : station.Original(rel);
    // Using == inside EXPECT_TRUE makes a mismatch report the scenario and file name rather than
    // both whole contents.
    EXPECT_TRUE(station.Content(rel) == expected)
        << scenario << ": " << rel << " differs from " << (fs::exists(golden) ? golden : "the package");
  }
  // No step may leave its temporary file behind, in the work folder or in the installation folder.
  EXPECT_FALSE(fs::exists(fs::path(station.WorkDir()) / TConfig::kTempName));
  // The installation-folder check is skipped when InstallDir is empty.
  EXPECT_TRUE(station.InstallDir().empty() ||
              !fs::exists(fs::path(station.InstallDir()) / TConfig::kTempName));
}

bool RunBaseSteps(Station& s) {
  bool ok = true;
  for (auto* step : {ConfigureTMail, ConfigureGoldED, ConfigureParToss, ConfigureFilin, ConfigureFastUUE}) {
    // The step is called before "&& ok", so every step runs even after an earlier one fails; with
    // the operands swapped, later steps would be skipped.
    ok = step(s.Worker().Steps()) && ok;
  }
  return ok;
}

// Uses the station's built-in answers without UseAnswers, compared with golden/defaults.
TEST(Configurators, BuiltInAnswers) {
  Station s;
  EXPECT_TRUE(RunBaseSteps(s));
  ExpectPackageMatches(s, "defaults");
  EXPECT_TRUE(s.Boxes().Asked().empty());  // the steps show nothing themselves
}

TEST(Configurators, AnswersWithCyrillicPercentAndEmptyPasswords) {
  Station s;
  s.UseAnswers();
  EXPECT_TRUE(RunBaseSteps(s));
  ExpectPackageMatches(s, "answers");
}

// ConfigureAka runs only after the base steps have written the files it edits.
TEST(Configurators, AdditionalAddressAfterTheBaseSteps) {
  Station s;
  s.UseAnswers();
  s.UseAkaAnswers();
  ASSERT_TRUE(RunBaseSteps(s));
  EXPECT_TRUE(ConfigureAka(s.Worker().Steps()));
  ExpectPackageMatches(s, "aka");

  // The places that the additional address takes.
  const auto tmail = test::DosLines(s.File("T-MAIL/T-MAIL.CTL"));
  // Zero-based indices into the CRLF-split lines of the configured file.
  EXPECT_EQ(tmail[13], "AKA  2:450/100.7@othernet");
  const auto golded = test::DosLines(s.File("GOLDED/GOLDED.CFG"));
  EXPECT_EQ(golded[93], "ADDRESS 2:450/100.7");
  EXPECT_EQ(golded[166], "AddressMacro   al2,AllFix, 2:450/100,\"\",K/S");
  EXPECT_EQ(golded[167], "AddressMacro   af2,AreaFix, 2:450/100,\"ECHO%1\",K/S");
  const auto partoss = test::DosLines(s.File("PARTOSS/PARTOSS.CFG"));
  EXPECT_EQ(partoss[18], "Address  2:450/100.7");
  // Oem converts the UTF-8 literal into the OEM bytes that the tosser file holds; the base step's
  // group B sits at index 1031, so the additional address's group C follows it.
  EXPECT_EQ(partoss[1032], Oem("GroupName C \"Внешние эхи от /100\""));
}

TEST(Configurators, AdditionalAddressWithoutFileRequestHoursOrPasswords) {
  Station s;
  s.UseAkaAnswers();
  // Empties the three optional settings, to show that the step still writes its lines without
  // them.
  s.Set(SettingId::AkaBossFreqTime, "");
  s.Set(SettingId::AkaPointEchoPas, "");
  s.Set(SettingId::AkaPointPacketPas, "");
  s.Set(SettingId::AkaBossAddr, "2:450/100.3");  // a point address: the route names its node
  ASSERT_TRUE(RunBaseSteps(s));
  ASSERT_TRUE(ConfigureAka(s.Worker().Steps()));
  const auto subst = test::DosLines(s.File("T-MAIL/SUBST.LST"));
  // The route line names the full point address, even with the file-request hours left empty.
  EXPECT_EQ(subst.back(), "2:450/100.3 Time 22:00-06:00 Phone 7-8332-11-22-33");
  // The additional address's line is appended right after the base step's last line.
  EXPECT_EQ(subst[subst.size() - 2], "    #FTime 00:00-24:00");  // the base step's boss line
  EXPECT_EQ(test::DosLines(s.File("PARTOSS/LINKS.CFG")).back(),
            Oem("Link 2:450/100.3 ~\"Пётр %s Иванов\" &RAR +ACI $C"));
  const auto events = test::DosLines(s.File("T-MAIL/EVENTS.CTL"));
  EXPECT_EQ(events[events.size() - 2], "All-For   2:450/100.* 2:450/100.3");
}

TEST(Configurators, GroupLineIsAppendedToAShortTosserConfiguration) {
  Station s;
  s.UseAnswers();
  const std::string cfg = s.File("PARTOSS/PARTOSS.CFG");
  auto lines = test::DosLines(cfg);
  // Cuts the file far above index 1031, where the group line normally goes.
  lines.resize(30);
  std::string shortFile;
  // Rejoins the lines with CRLF, so the shortened file keeps DOS line ends.
  for (const auto& line : lines) shortFile += line + "\r\n";
  test::WriteFile(cfg, shortFile);
  EXPECT_TRUE(ConfigureParToss(s.Worker().Steps()));
  const auto after = test::DosLines(cfg);
  // With no line at the usual place, the group line is appended as the 31st line.
  ASSERT_EQ(after.size(), 31u);
  EXPECT_EQ(after.back(), Oem("GroupName B \"Внешние эхи от /1234\""));
}

TEST(Configurators, SecondTosserRunAddsASecondLinkAndReplacesTheRestInPlace) {
  Station s;
  s.UseAnswers();
  EXPECT_TRUE(ConfigureParToss(s.Worker().Steps()));
  // A second run must leave PARTOSS.CFG as after one run, since its lines are replaced in place.
  EXPECT_TRUE(ConfigureParToss(s.Worker().Steps()));
  EXPECT_EQ(s.Content("PARTOSS/PARTOSS.CFG"), s.Golden("answers", "PARTOSS/PARTOSS.CFG"));
  const auto links = test::DosLines(s.File("PARTOSS/LINKS.CFG"));
  ASSERT_EQ(links.size(), test::DosLines(test::PackageDir() + "/PARTOSS/LINKS.CFG").size() + 2);
  // LINKS.CFG instead gains one link per run: two more lines than the package, and the last two
  // are equal.
  EXPECT_EQ(links[links.size() - 1], links[links.size() - 2]);
}

TEST(Configurators, BossNodeAboveThe16BitSignedRangeIsWrittenAsItIs) {
  Station s;
  // 40000 is above 32767, so the node number has to be written unchanged and not wrapped to a
  // negative value.
  s.Set(SettingId::BossAddr, "2:5020/40000");
  ASSERT_TRUE(ConfigureParToss(s.Worker().Steps()));
  EXPECT_EQ(test::DosLines(s.File("PARTOSS/PARTOSS.CFG"))[1031],
            Oem("GroupName B \"Внешние эхи от /40000\""));
}

TEST(Configurators, InstallationFolderWithACyrillicName) {
  Station s;
  const std::string cyrillic = fs::path(s.InstallDir()).parent_path() / "Фидо";
  fs::rename(s.InstallDir(), cyrillic);
  // The edit holds the Windows-1251 form of the path, while the folder on disk has the UTF-8 name.
  s.Form().InstallDirEdit.SetText(host::A(cyrillic));  // the window holds Windows-1251 text
  EXPECT_TRUE(ConfigureFastUUE(s.Worker().Steps()));
  EXPECT_EQ(test::ReadFile(cyrillic + "/FASTUUE/FASTUUE.CTL"), s.Golden("defaults", "FASTUUE/FASTUUE.CTL"));
}

// The files that receive a password end up readable by their owner alone; every other file
// keeps the permission bits it had, whatever the umask.
TEST(Configurators, FilesThatReceivePasswordsAreForTheirOwnerOnly) {
  // A fixed umask makes newly created files predictable, so any mode other than 0644 comes from
  // the steps.
  const mode_t oldMask = ::umask(022);
  Station s;
  s.UseAnswers();
  s.UseAkaAnswers();
  // Gives PASSWORD.LST a password to receive, which is checked below.
  s.Set(SettingId::BossSessionPas, "SECRET");
  const auto files = test::FilesBelow(s.InstallDir());
  // Every file starts at 0644, then two non-password files get their own modes, to show that such
  // files keep their bits, stricter ones included.
  for (const auto& rel : files) fs::permissions(s.File(rel), fs::perms(0644));
  fs::permissions(s.File("T-MAIL/TNC.CTL"), fs::perms(0600));
  fs::permissions(s.File("FILIN/FILIN.CTL"), fs::perms(0640));
  ASSERT_TRUE(RunBaseSteps(s));
  ASSERT_TRUE(ConfigureAka(s.Worker().Steps()));
  ::umask(oldMask);

  const std::set<std::string> withPasswords = {"T-MAIL/PASSWORD.LST", "GOLDED/GOLDED.CFG",
                                               "PARTOSS/LINKS.CFG", "FILIN/LINKS.CTL"};
  EXPECT_NE(s.Content("T-MAIL/PASSWORD.LST").find("SECRET"), std::string::npos);
  for (const auto& rel : files) {
    mode_t expected = 0644;
    if (withPasswords.count(rel) != 0) expected = 0600;
    if (rel == "T-MAIL/TNC.CTL") expected = 0600;
    if (rel == "FILIN/FILIN.CTL") expected = 0640;
    struct stat st {};
    ASSERT_EQ(::stat(s.File(rel).c_str(), &st), 0) << rel;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, expected) << rel;
  }
}

// --- Failure paths ---------------------------------------------------------------------

// The files of the package that a test expects untouched.
void ExpectUntouched(const Station& s, std::initializer_list<const char*> files) {
  // Compares the current content with the package original, reporting only the file name on a
  // mismatch.
  for (const char* rel : files) EXPECT_TRUE(s.Content(rel) == s.Original(rel)) << rel << " was changed";
}

TEST(ConfiguratorFailures, TMailWithoutSaverTimeSavesNothingButTheSubstitutions) {
  Station s;
  // The count pins the package's layout: if it changes, the test stops here instead of passing by
  // accident.
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("T-MAIL/T-MAIL.CTL"), "Saver_time"), 1);
  const std::string ctl = s.Content("T-MAIL/T-MAIL.CTL");
  // The step fails, yet T-MAIL.CTL keeps the content it had after the removal, and only SUBST.LST
  // is written.
  EXPECT_FALSE(ConfigureTMail(s.Worker().Steps()));
  EXPECT_EQ(s.Content("T-MAIL/T-MAIL.CTL"), ctl);
  ExpectUntouched(s, {"T-MAIL/EVENTS.CTL", "T-MAIL/TNC.CTL", "T-MAIL/PASSWORD.LST"});
  EXPECT_EQ(s.Content("T-MAIL/SUBST.LST"), s.Golden("defaults", "T-MAIL/SUBST.LST"));
}

TEST(ConfiguratorFailures, TMailWithoutKeyKeepsTheFirstBatch) {
  Station s;
  s.UseAnswers();
  // The package holds three lines starting with "Key "; removing them all makes the step fail
  // partway.
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("T-MAIL/T-MAIL.CTL"), "Key "), 3);
  EXPECT_FALSE(ConfigureTMail(s.Worker().Steps()));
  const std::string ctl = s.Content("T-MAIL/T-MAIL.CTL");
  // The first batch of replacements (SysOp, Flags, Dial) is saved even though the step failed.
  EXPECT_NE(ctl.find("\r\nSysOp   " + Oem("Иван Петров") + "\r\n"), std::string::npos);
  EXPECT_NE(ctl.find("\r\nFlags   V34,V42B,%X\r\n"), std::string::npos);
  // No Poll line is written anywhere, so the batch after the missing key never reaches the file.
  EXPECT_EQ(ctl.find("Poll"), std::string::npos);
  EXPECT_NE(ctl.find("\r\nDial            7-8332-         \"\"\r\n"), std::string::npos);
  ExpectUntouched(s, {"T-MAIL/EVENTS.CTL", "T-MAIL/TNC.CTL", "T-MAIL/PASSWORD.LST"});
  EXPECT_EQ(s.Content("T-MAIL/SUBST.LST"), s.Golden("answers", "T-MAIL/SUBST.LST"));
}

// A directory where TNC.CTL should be: what came before is saved, the password list is not
// touched, the substitutions are written, and the step reports the failure.
TEST(ConfiguratorFailures, TMailWithAFolderInPlaceOfTheNodelistControlFile) {
  Station s;
  fs::remove(s.File("T-MAIL/TNC.CTL"));
  fs::create_directory(s.File("T-MAIL/TNC.CTL"));
  EXPECT_FALSE(ConfigureTMail(s.Worker().Steps()));
  // The step neither removes nor replaces the folder that stands in the file's place.
  EXPECT_TRUE(fs::is_directory(s.File("T-MAIL/TNC.CTL")));
  EXPECT_EQ(s.Content("T-MAIL/T-MAIL.CTL"), s.Golden("defaults", "T-MAIL/T-MAIL.CTL"));
  EXPECT_EQ(s.Content("T-MAIL/EVENTS.CTL"), s.Golden("defaults", "T-MAIL/EVENTS.CTL"));
  ExpectUntouched(s, {"T-MAIL/PASSWORD.LST"});
  EXPECT_EQ(s.Content("T-MAIL/SUBST.LST"), s.Golden("defaults", "T-MAIL/SUBST.LST"));
}

TEST(ConfiguratorFailures, TMailWithoutSubstitutionListFails) {
  Station s;
  fs::remove(s.File("T-MAIL/SUBST.LST"));
  EXPECT_FALSE(ConfigureTMail(s.Worker().Steps()));
  // The missing list is not created again.
  EXPECT_FALSE(fs::exists(s.File("T-MAIL/SUBST.LST")));
  // PASSWORD.LST still ends as it does in the defaults scenario.
  EXPECT_EQ(s.Content("T-MAIL/PASSWORD.LST"), s.Golden("defaults", "T-MAIL/PASSWORD.LST"));
}

TEST(ConfiguratorFailures, ImmutableGoldEdConfigurationKeepsItsContent) {
  Station s;
  test::ImmutableGuard immutable(s.File("GOLDED/GOLDED.CFG"));
  // Skipped where the file system cannot set the immutable flag.
  if (!immutable.Ok()) GTEST_SKIP() << "the file system cannot make files immutable";
  EXPECT_FALSE(ConfigureGoldED(s.Worker().Steps()));
  // Nothing is written to GoldED's files, not even to those that could be written.
  ExpectUntouched(s, {"GOLDED/GOLDED.CFG", "GOLDED/GOLDLANG.CFG", "GOLDED/GOLDED.TPL"});
}

TEST(ConfiguratorFailures, GoldEdWithoutAddressMacroKeepsNameAndAddress) {
  Station s;
  s.UseAnswers();
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("GOLDED/GOLDED.CFG"), "AddressMacro"), 1);
  EXPECT_FALSE(ConfigureGoldED(s.Worker().Steps()));
  const auto lines = test::DosLines(s.File("GOLDED/GOLDED.CFG"));
  // The name and address lines are saved before the missing AddressMacro stops the step.
  EXPECT_EQ(lines[91], "USERNAME   " + Oem("Иван Петров"));
  EXPECT_EQ(lines[92], "ADDRESS   2:5020/1234.56");
  ExpectUntouched(s, {"GOLDED/GOLDLANG.CFG", "GOLDED/GOLDED.TPL"});
}

TEST(ConfiguratorFailures, ParTossWithoutOriginKeepsTheLink) {
  Station s;
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("PARTOSS/PARTOSS.CFG"), "Origin"), 1);
  const std::string cfg = s.Content("PARTOSS/PARTOSS.CFG");
  EXPECT_FALSE(ConfigureParToss(s.Worker().Steps()));
  // LINKS.CFG is written as in the defaults scenario, while PARTOSS.CFG keeps its state from after
  // the removal.
  EXPECT_EQ(s.Content("PARTOSS/LINKS.CFG"), s.Golden("defaults", "PARTOSS/LINKS.CFG"));
  EXPECT_EQ(s.Content("PARTOSS/PARTOSS.CFG"), cfg);
}

TEST(ConfiguratorFailures, FilinTemplateWithoutRecipientStopsThere) {
  Station s;
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("FILIN/NEW_AREA.TPL"), "ToAddr"), 1);
  const std::string tpl = s.Content("FILIN/NEW_AREA.TPL");
  // FILIN.CTL and LINKS.CTL are still written; the failing template stays as it was, and
  // NEW_FILE.TPL, which comes after it, is untouched.
  EXPECT_FALSE(ConfigureFilin(s.Worker().Steps()));
  EXPECT_EQ(s.Content("FILIN/FILIN.CTL"), s.Golden("defaults", "FILIN/FILIN.CTL"));
  EXPECT_EQ(s.Content("FILIN/LINKS.CTL"), s.Golden("defaults", "FILIN/LINKS.CTL"));
  EXPECT_EQ(s.Content("FILIN/NEW_AREA.TPL"), tpl);
  ExpectUntouched(s, {"FILIN/NEW_FILE.TPL"});
}

TEST(ConfiguratorFailures, FastUueWithoutItsControlFile) {
  Station s;
  fs::remove(s.File("FASTUUE/FASTUUE.CTL"));
  EXPECT_FALSE(ConfigureFastUUE(s.Worker().Steps()));
  // A control file that is missing is not created.
  EXPECT_FALSE(fs::exists(s.File("FASTUUE/FASTUUE.CTL")));
}

TEST(ConfiguratorFailures, AdditionalAddressWithoutKeyKeepsOnlyTheAddressLine) {
  Station s;
  s.UseAkaAnswers();
  // This test runs no base steps, so the three lines come from the package itself.
  ASSERT_EQ(test::RemoveLinesStartingWith(s.File("T-MAIL/T-MAIL.CTL"), "Key "), 3);
  auto expected = test::DosLines(s.File("T-MAIL/T-MAIL.CTL"));
  // Index 13 is the same place that the AKA line takes in the full scenario.
  expected[13] = "AKA  2:450/100.7@othernet";
  EXPECT_FALSE(ConfigureAka(s.Worker().Steps()));
  EXPECT_EQ(test::DosLines(s.File("T-MAIL/T-MAIL.CTL")), expected);
  // Every other package file must equal its original, so the failed step touched nothing else.
  for (const auto& rel : test::FilesBelow(test::PackageDir())) {
    if (rel != "T-MAIL/T-MAIL.CTL") {
      EXPECT_TRUE(s.Content(rel) == s.Original(rel)) << rel;
    }
  }
}

}  // namespace
}  // namespace ps::config
