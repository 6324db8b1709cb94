// Desktop integration: the desktop file and the AppStream metainfo pass the desktop's own
// validators, and `cmake --install` into a fresh prefix puts everything where the desktop,
// man and the programs look for it; the installed unattended program finds its package
// through the link in bin/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;
using worker::ProgramRun;
using worker::RunProgram;

const std::string kAppId = PS_APP_ID;

std::string DataFile(const std::string& name) { return SourceDir() + "/data/" + name; }

TEST(DesktopFiles, PassTheDesktopsValidators) {
  const std::string desktopValidate = PS_DESKTOP_FILE_VALIDATE;
  const std::string appstream = PS_APPSTREAMCLI;
  ASSERT_FALSE(desktopValidate.empty()) << "desktop-file-validate (Debian: desktop-file-utils) is missing";
  ASSERT_FALSE(appstream.empty()) << "appstreamcli (Debian: appstream) is missing";

  const ProgramRun desktop = RunProgram(desktopValidate, {DataFile(kAppId + ".desktop")});
  EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
  EXPECT_EQ(desktop.out + desktop.err, "") << "not even a hint";

  const ProgramRun metainfo =
      RunProgram(appstream, {"validate", "--no-net", DataFile(kAppId + ".metainfo.xml")});
  EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
}

TEST(DesktopFiles, NameTheProgramsAndTheIconTheInstallationProvides) {
  const std::string desktop = ReadFile(DataFile(kAppId + ".desktop"));
  EXPECT_NE(desktop.find("\nExec=pointsmith\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=" + kAppId + "\n"), std::string::npos);
  const std::string metainfo = ReadFile(DataFile(kAppId + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<id>" + kAppId + "</id>"), std::string::npos);
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"),
            std::string::npos);
}

TEST(InstallRule, InstallsProgramsPackageLinksAndDesktopFilesIntoAPrefix) {
  TempDir tmp;
  const std::string prefix = tmp / "prefix";
  const ProgramRun install = RunProgram(PS_CMAKE_COMMAND, {"--install", PS_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  std::vector<std::string> programs = {"pointsmith-unattended", "pointsmith-pack"};
  if (PS_WINDOW_BUILT) programs.push_back("pointsmith");
  for (const auto& program : programs) {
    SCOPED_TRACE(program);
    const fs::path real = fs::path(prefix) / "lib/pointsmith" / program;
    EXPECT_TRUE(fs::is_regular_file(real));
    EXPECT_EQ(::access(real.c_str(), X_OK), 0);
    const fs::path link = fs::path(prefix) / "bin" / program;
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::read_symlink(link).is_relative()) << "the prefix can move";
    EXPECT_TRUE(fs::equivalent(link, real));
  }
  EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/pointsmith/DATA.KIT"));
  EXPECT_EQ(ReadFile(prefix + "/share/applications/" + kAppId + ".desktop"),
            ReadFile(DataFile(kAppId + ".desktop")));
  EXPECT_TRUE(fs::is_regular_file(prefix + "/share/metainfo/" + kAppId + ".metainfo.xml"));
  EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/scalable/apps/" + kAppId + ".svg"));
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/icons/hicolor/" + dir + "/apps/" + kAppId + ".png"))
        << dir;
  }
  for (const char* program : {"pointsmith", "pointsmith-unattended", "pointsmith-pack"}) {
    EXPECT_EQ(ReadFile(prefix + "/share/man/man1/" + program + ".1"),
              ReadFile(SourceDir() + "/man/" + program + ".1"))
        << program;
  }

  // Started through its link, the installed program finds the package beside itself.
  const std::string point = tmp / "point";
  const ProgramRun run =
      RunProgram(prefix + "/bin/pointsmith-unattended", {"--set", "Main/InstallDir=" + point},
                 {{"WINDIR", tmp.Str()}, {"COMSPEC", ""}}, tmp.Str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(point + "/T-MAIL/T-MAIL.CTL"));
  EXPECT_NE(run.out.find("Каталог установки: " + point + "\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace ps::test
