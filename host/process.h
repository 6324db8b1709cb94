#pragma once
// Starting a program and waiting for its end, as the Windows spawn in waiting mode does.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/dosbox.h"

namespace ps::host {

// Ends the child `pid` (with `withItsGroup`, the process group it leads, so that what it
// started ends too): SIGTERM, up to half a second to end, then SIGKILL; it is waited for.
void EndProcess(pid_t pid, bool withItsGroup = false);

// Starts `program` with `args` (args[0] is the name the program sees as its own) in the
// current directory with the current environment, in a process group of its own, and waits
// for it to end. A program name without a '/' is looked up along PATH. Returns the exit
// status (128 + the signal number when a signal ended it), or -1 when the program could not
// be started. `stopRequested`, when given, is asked while it runs: once it says yes, the
// program and whatever it started are ended (SIGTERM, then SIGKILL) and kStoppedRun is
// returned.
inline constexpr int kStoppedRun = -2;
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& stopRequested = {});

// Runs a DOS batch file of the current directory and waits for it. With COMSPEC set, the
// interpreter it names runs it (`$COMSPEC /c <batchFile>`, its exit status taken as the
// errorlevel, its output not recorded); otherwise DOSBox does, with `driveC` (an absolute
// folder that holds the current directory) as drive C: and the current directory as the
// current folder of C: (see host/dosbox.h). A Unix shell never runs it. Nothing is started
// when `batchFile` is not a plain file of the current directory (status NotStarted).
DosRunResult RunBatchFile(const std::string& batchFile, const std::string& driveC,
                          std::function<bool()> stopRequested = {});

// The current directory's path below `driveC` as DOS writes it ("T-MAIL\NDL"), or nothing
// when it does not lie below it or a part of it is no DOS name. Letters are made upper case.
std::optional<std::string> DosFolderBelow(const std::string& driveC, const std::string& folder);

}  // namespace ps::host
