#include "tests/config/support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/codepage.h"
#include "host/paths.h"

namespace ps::test {

namespace fs = std::filesystem;
using settings::SettingId;

namespace {
bool ChangeImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}
}  // namespace

ImmutableGuard::ImmutableGuard(std::string path)
    : path_(std::move(path)), ok_(ChangeImmutable(path_, true)) {}
ImmutableGuard::~ImmutableGuard() {
  if (ok_) ChangeImmutable(path_, false);
}

ReadOnlyFolder::ReadOnlyFolder(std::string dir) : dir_(std::move(dir)), immutable_(dir_) {
  if (!immutable_.Ok() && ::geteuid() != 0 && ::chmod(dir_.c_str(), 0555) == 0) chmodded_ = true;
}
ReadOnlyFolder::~ReadOnlyFolder() {
  if (chmodded_) ::chmod(dir_.c_str(), 0755);
}

std::string PackageDir() { return SourceDir() + "/package"; }
std::string GoldenDir(std::string_view scenario) {
  return SourceDir() + "/tests/golden/" + std::string(scenario);
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Oem(std::string_view utf8) { return host::AnsiToOem(host::A(utf8)); }

std::vector<std::string> DosLines(const std::string& path) {
  const std::string data = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    auto end = data.find("\r\n", start);
    if (end == std::string::npos) end = data.size();
    lines.push_back(data.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

int RemoveLinesStartingWith(const std::string& path, std::string_view start) {
  std::string kept;
  int removed = 0;
  for (const auto& line : DosLines(path)) {
    if (line.rfind(start, 0) == 0) {
      ++removed;
    } else {
      kept += line + "\r\n";
    }
  }
  WriteFile(path, kept);
  return removed;
}

Station::Station() {
  installDir_ = root_ / "KIT";
  workDir_ = root_ / "work";
  fs::copy(PackageDir(), installDir_, fs::copy_options::recursive);
  fs::create_directory(workDir_);
  if (!host::SetCurrentDir(workDir_)) throw std::runtime_error("cannot enter " + workDir_);
  form_ = std::make_unique<app::TForm1>(boxes_, app::FormOptions{host::ProgramDir()});
  worker_ = std::make_unique<install::TUnarc>(*form_, std::string());
  form_->InstallDirEdit.SetText(installDir_);
}

std::string Station::Golden(std::string_view scenario, std::string_view rel) const {
  return ReadFile(GoldenDir(scenario) + "/" + std::string(rel));
}

void Station::Set(SettingId id, std::string_view utf8) { form_->EditFor(id)->SetText(host::A(utf8)); }

// The same answers as the ANSWERS of tools/make_golden.py, which wrote the expected files.
void Station::UseAnswers() {
  Set(SettingId::PointName, "Иван Петров");
  Set(SettingId::PointAddr, "2:5020/1234.56");
  Set(SettingId::PointNetName, "fidonet");
  Set(SettingId::PointPhone, "7-495-111-22-33");
  Set(SettingId::PointStationName, "Берлога 100%");
  Set(SettingId::PointPlace, "Москва");
  Set(SettingId::PointOrigin, "Всё в порядке: 100% %s%d");
  Set(SettingId::PointSaverText, "Ушёл %s");
  form_->SaverTimeSpin.SetValue(5);
  Set(SettingId::PointStartText, "Привет, @TFName!");
  Set(SettingId::PointFinishText, "Пока, @TFName! 100%");
  Set(SettingId::PointUTC, "+3");
  Set(SettingId::BossName, "Сергей Сидоров");
  Set(SettingId::BossAddr, "2:5020/1234");
  Set(SettingId::BossPhone, "7-495-123-45-67");
  Set(SettingId::BossWorkTime, "23:00-07:00");
  Set(SettingId::BossFreqTime, "");
  Set(SettingId::BossSessionPas, "");
  Set(SettingId::BossPacketPas, "PKT%1");
  Set(SettingId::BossEchoPas, "");
  Set(SettingId::BossFEchoPas, "");
  Set(SettingId::ModemCountry, "7");
  Set(SettingId::ModemCity, "495");
  Set(SettingId::ModemOutLine, "9");
  Set(SettingId::ModemInit, "ATZ%");
  Set(SettingId::ModemFlags, "V34,V42B,%X");
  form_->PortCombo.SetItemIndex(3);   // COM4
  form_->SpeedCombo.SetItemIndex(8);  // 57600
  form_->ToneRadio.SetChecked(true);
  form_->PulseRadio.SetChecked(false);
}

// The same answers as the AKA of tools/make_golden.py.
void Station::UseAkaAnswers() {
  Set(SettingId::AkaPointAddr, "2:450/100.7");
  Set(SettingId::AkaPointNetName, "othernet");
  Set(SettingId::AkaBossName, "Пётр %s Иванов");
  Set(SettingId::AkaBossAddr, "2:450/100");
  Set(SettingId::AkaBossPhone, "7-8332-11-22-33");
  Set(SettingId::AkaBossWorkTime, "22:00-06:00");
  Set(SettingId::AkaBossFreqTime, "01:00-05:00");
  Set(SettingId::AkaPointSessionPas, "AKA%PW");
  Set(SettingId::AkaPointEchoPas, "ECHO%1");
  Set(SettingId::AkaPointFEchoPas, "");
  Set(SettingId::AkaPointPacketPas, "");
}

}  // namespace ps::test
