#pragma once
// Running the installed point: its DOS programs start in DOSBox with the point's own
// DOSBOX.CONF, which the installation writes at the top of the installation folder. It
// mounts the folder as drive C:, loads the Russian keyboard layout (DOSBox then uses code
// page 808, which is 866 with the euro sign, so the programs' Cyrillic shows as they wrote
// it) and puts DOSBox's soft modem on the COM port of the answers, so that the mailer's
// "ATDT host:port" dials over TCP. The modem takes no incoming calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps::install {

class StepContext;

inline constexpr std::string_view kDosBoxConfName = "DOSBOX.CONF";
// DOSBox has COM1 to COM4.
inline constexpr int kDosBoxSerialPorts = 4;

// The text of DOSBOX.CONF for a point in `installDir` (absolute) with the modem on COM
// `port`; nothing when the folder's name cannot be written into DOSBox's commands (it
// holds a double quote or a control character).
std::optional<std::string> DosBoxConfText(const std::string& installDir, int port);

// Writes DOSBOX.CONF into the installation folder from the answers; a version the user
// changed is kept first like every file the installation replaces. Reports to the
// installation's log: a file that could not be written, and a port DOSBox does not have.
// False when the file could not be written.
bool WriteDosBoxConf(const StepContext& step);

// A program of the point that can be started in DOSBox.
struct PointProgram {
  std::string name;    // "T-Mail"
  std::string folder;  // its folder on C: ("T-MAIL")
  std::string file;    // its program file there ("T-MAIL.EXE")
  std::string path;    // the program file in the installation folder, empty when it is not there
};

// The point's mailer and editor, each with where it was found in `installDir`.
std::vector<PointProgram> PointPrograms(const std::string& installDir);

// The command that starts `program` of the point in `installDir` in DOSBox (`dosbox` is
// the DOSBox program to name), as arguments, the program's name first.
std::vector<std::string> LaunchArguments(const PointProgram& program, const std::string& installDir,
                                         const std::string& dosbox);

// Arguments as one line for a POSIX shell, each quoted where it needs to be.
std::string ShellCommand(const std::vector<std::string>& arguments);

}  // namespace ps::install
