#pragma once
// Ctrl-C, SIGTERM and a reader that went away, for a program that runs without a window:
// - SIGPIPE is ignored: a progress line that nobody reads any more is harmless, and writing
//   it must not end the installation halfway;
// - SIGINT and SIGTERM are noted, not acted on: the program looks at Received() and stops
//   at its next safe point, finishing the file being written and reporting what was done.
// The previous dispositions come back when the object goes. One at a time per process.
#include <csignal>

namespace ps::host {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first of SIGINT and SIGTERM that arrived since the object was made; 0 for none.
  int Received() const;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousPipe_ {};
};

// The conventional name of a signal ("SIGINT"), for messages.
const char* SignalName(int signal);

}  // namespace ps::host
