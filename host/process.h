#pragma once
// Starting a program and waiting for its end, as the Windows spawn in waiting mode does.
#include <string>
#include <vector>

namespace ps::host {

// Starts `program` with `args` (args[0] is the name the program sees as its own) in the
// current directory with the current environment, and waits for it to end. A program name
// without a '/' is looked up along PATH. Returns the exit status (128 + the signal number
// when a signal ended it), or -1 when the program could not be started.
int RunAndWait(const std::string& program, const std::vector<std::string>& args);

// Runs a DOS batch file of the current directory through the command interpreter:
// `$COMSPEC /c <batchFile>` when COMSPEC is set, else `/bin/sh <batchFile>`. Nothing is
// started when `batchFile` is not a plain file of the current directory. Returns what
// RunAndWait returns, or -1 when nothing was started.
int RunBatchFile(const std::string& batchFile);

}  // namespace ps::host
