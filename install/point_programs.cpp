/*
 * Prepares the point's DOS programs to run under DOSBox. DosBoxConfText builds the configuration
 * text, and WriteDosBoxConf puts it into the installation folder through ReplaceFile, which writes
 * a temporary file and renames it over the old one once the old version has been kept.
 * PointPrograms finds which of the two programs are present. LaunchArguments builds the DOSBox
 * command that loads that same DOSBOX.CONF and changes to the program's folder, and ShellCommand
 * joins those arguments into one shell line.
 */
#include "install/point_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/codepage.h"
#include "host/paths.h"
#include "host/point_folder.h"
#include "host/rar/posix_file.h"
#include "install/installation.h"
#include "install/report.h"
#include "install/step_context.h"

namespace ps::install {

namespace {

using host::A;

// The folder's name goes between double quotes in the mount line of [autoexec], so a quote would
// end it early, and a control character or DEL, such as a line break, would split the line.
bool SafeForDosBox(const std::string& text) {
  for (const char c : text) {
    if (c == '"' || static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
  }
  return true;
}

// Writes `text` into `path` through a new file beside it that is renamed into place, so
// that the old file stays whole until the new one is; the old one is kept first.
bool ReplaceFile(Installation& installation, const std::string& path, const std::string& text, int& error) {
  // A name the next run knows as ours: one that a killed run left is removed before this
  // is written again.
  const auto slash = path.rfind('/');
  const std::string temp =
      path.substr(0, slash + 1) + std::string(host::kNewFileTempPrefix) + path.substr(slash + 1);
  // O_EXCL fails with EEXIST when a file of that name is already there, so the file written is
  // always one this call created.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  bool ok = host::rar::WriteAll(fd, text);
  // The new bytes reach the disk before the rename, so the real name never ends up holding an
  // unsynced, possibly short file.
  if (ok) ok = ::fsync(fd) == 0;
  // A failure that left errno at 0 is still reported, as EIO.
  if (!ok) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  // The old version is kept only after the new text is complete on disk and before it replaces
  // anything. A failed keep leaves the old file untouched and removes the temporary.
  if (ok && !installation.KeepBeforeEdit(path)) {
    error = errno != 0 ? errno : EIO;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::optional<std::string> DosBoxConfText(const std::string& installDir, int port) {
  if (!SafeForDosBox(installDir)) return std::nullopt;
  std::string serial;
  // For port 2 this gives serial1=disabled, serial2=modem listenport:0, serial3=disabled and
  // serial4=disabled. A port above 4, or 0, leaves all four disabled.
  for (int n = 1; n <= kDosBoxSerialPorts; ++n) {
    serial += "serial" + std::to_string(n) + (n == port ? "=modem listenport:0\n" : "=disabled\n");
  }
  return "# DOSBox settings of this FidoNet point, written by Pointsmith at every installation\n"
         "# (a version you changed is kept in .pointsmith-backup/ first). Start a program of the\n"
         "# point with, for example:\n"
         "#   dosbox -conf DOSBOX.CONF -c \"cd \\T-MAIL\" -c T-MAIL.EXE\n"
         "# Drive C: is the point's folder. The modem on the COM port you chose is DOSBox's soft\n"
         "# modem: ATDT host:port dials a node over TCP. It takes no incoming calls.\n"
         "\n"
         "[cpu]\n"
         "cycles=auto\n"
         "\n"
         "[dos]\n"
         "keyboardlayout=ru\n"
         "\n"
         "[serial]\n" +
         serial +
         "\n"
         "[autoexec]\n"
         "mount c \"" +
         installDir +
         "\"\n"
         "c:\n";
}

bool WriteDosBoxConf(const StepContext& step) {
  InstallationLog& log = step.Log();
  const std::string installDir = step.InstallDir();
  const std::string path = host::PackagePath(installDir, "\\DOSBOX.CONF");
  const std::string portText = step.Answer(settings::SettingId::ModemPort);
  // atoi gives 0 for an empty or non-numeric answer. Only a number above 4 gets the note, and the
  // file is written in every case.
  const int port = std::atoi(portText.c_str());
  if (port > kDosBoxSerialPorts) {
    log.StepNote(A("COM") + portText +
                 A(": в DOSBox есть только порты COM1-COM4, программы пункта не смогут им пользоваться"));
  }
  // A trial run into a copy writes what the real installation would.
  const std::string pointFolder = step.Files().PointFolder();
  const auto text = DosBoxConfText(pointFolder.empty() ? installDir : pointFolder, port);
  if (!text) {
    log.FileFailed(path, 0, A("имя папки установки содержит кавычку или управляющий символ"));
    return false;
  }
  int error = 0;
  if (!ReplaceFile(step.Files(), path, *text, error)) {
    log.FileFailed(path, error);
    return false;
  }
  return true;
}

// A program's path stays empty unless its file is a regular file there, so a caller can tell which
// programs can be started.
std::vector<PointProgram> PointPrograms(const std::string& installDir) {
  std::vector<PointProgram> programs = {
      {"T-Mail", "T-MAIL", "T-MAIL.EXE", {}},
      {"GoldED", "GOLDED", "GOLDED.EXE", {}},
  };
  for (auto& program : programs) {
    const std::string path = host::PackagePath(installDir, "\\" + program.folder + "\\" + program.file);
    if (host::IsRegularFile(path)) program.path = path;
  }
  return programs;
}

std::vector<std::string> LaunchArguments(const PointProgram& program, const std::string& installDir,
                                         const std::string& dosbox) {
  // For the first program this gives the DOSBox program, -conf, the same DOSBOX.CONF path
  // WriteDosBoxConf writes, then -c "cd \T-MAIL" and -c T-MAIL.EXE.
  return {dosbox, "-conf",     host::PackagePath(installDir, "\\DOSBOX.CONF"), "-c", "cd \\" + program.folder,
          "-c",   program.file};
}

std::string ShellCommand(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& a : arguments) {
    if (!line.empty()) line += ' ';
    // An argument made only of these characters is written bare. An empty one is not plain, so it
    // becomes '' and still counts as an argument.
    const bool plain = !a.empty() && a.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '\'';
    for (const char c : a) {
      // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
      // reopens them: it's becomes 'it'\''s'.
      if (c == '\'')
        line += "'\\''";
      else
        line += c;
    }
    line += '\'';
  }
  return line;
}

}  // namespace ps::install
