#pragma once
// DOS programs and batch files run in DOSBox, headless: the package's programs are DOS
// programs and its batch files hold DOS commands that no Linux shell runs.
//
// RunInDosBox writes a DOSBox configuration into a private temporary folder that mounts a
// host folder as drive C: and that temporary folder as D:, changes to a folder of C:,
// runs a batch file or program there with CALL (so a batch file keeps its DOS meaning,
// nested CALLs included), records its errorlevel (a chain of IF ERRORLEVEL in a generated
// batch file: DOS has no %ERRORLEVEL%) and what it left on the text screen, and has
// DOSBox exit. DOSBox runs with no window (SDL's dummy video driver), no sound and its
// CPU at full speed, and is ended when a time limit passes or a stop is requested.
//
// Nothing of the caller's text reaches the generated files but the folder and command,
// which must be DOS names (checked): the host folder is mounted through a link in the
// temporary folder, so its name, whatever it holds, never appears in DOSBox's commands.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ps::host {

// Names the DOSBox program instead of "dosbox" along PATH.
inline constexpr const char* kDosBoxVariable = "POINTSMITH_DOSBOX";
// Seconds a DOS run may take before DOSBox is ended (default kDefaultDosTimeLimit).
inline constexpr const char* kDosTimeLimitVariable = "POINTSMITH_DOS_TIME_LIMIT";
inline constexpr std::chrono::seconds kDefaultDosTimeLimit{600};
// How a user gets DOSBox on Debian and its derivatives.
inline constexpr const char* kDosBoxInstallCommand = "sudo apt install dosbox";

// The DOSBox program: $POINTSMITH_DOSBOX when set and not empty (a path, or a name looked
// up along PATH), else "dosbox" along PATH. Empty when it names nothing that can be run.
std::string FindDosBox();

// The time limit of a DOS run: $POINTSMITH_DOS_TIME_LIMIT seconds when that is a whole
// number from 1 on, else the default.
std::chrono::seconds DosTimeLimit();

// Whether `name` is a DOS file name (at most 8 characters, optionally a dot and at most 3
// more, none of them a blank, a control character or one of DOS's reserved signs).
bool IsDosName(const std::string& name);

struct DosRunRequest {
  std::string driveC;   // the host folder that is drive C:
  std::string folder;   // the folder of C: to run in, DOS names joined by '\' ("T-MAIL"); empty for C:\ .
  std::string command;  // the batch file or program in that folder ("COMPILE.BAT"), a DOS name
  std::chrono::milliseconds timeLimit = kDefaultDosTimeLimit;
  std::function<bool()> stopRequested;  // polled while DOSBox runs; may be empty
};

enum class DosRunStatus {
  Ended,       // the command ran to its end; errorLevel and screen tell how
  NoDosBox,    // no DOSBox program was found
  NotStarted,  // DOSBox could not be started, or the request is not runnable
  Broken,      // DOSBox ended before the command did (a DOS program ended it, or DOSBox failed)
  TimedOut,    // the time limit passed; DOSBox was ended
  Stopped,     // a stop was requested; DOSBox was ended
};

struct DosRunResult {
  DosRunStatus status = DosRunStatus::NotStarted;
  int errorLevel = -1;  // when Ended: 0 to 255
  std::vector<std::string>
      screen;          // the text screen's rows at the end (CP866), empty rows at the bottom left out
  std::string detail;  // when not Ended: what went wrong, in English for the log (UTF-8)
  std::string dosbox;  // the DOSBox program that was used
  std::chrono::milliseconds elapsed{0};
};

DosRunResult RunInDosBox(const DosRunRequest& request);

}  // namespace ps::host
