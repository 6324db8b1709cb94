#include "host/stop_signals.h"

namespace ps::host {

namespace {

// A signal handler can hand nothing but a flag to the program: this is the one piece of
// mutable state shared process-wide, as the C and POSIX rules for handlers require
// (volatile sig_atomic_t, written only by the handler and by StopSignals' constructor).
volatile std::sig_atomic_t received = 0;

void NoteStopSignal(int signal) {
  if (received == 0) received = signal;
}

}  // namespace

StopSignals::StopSignals() {
  received = 0;
  struct sigaction note {};
  note.sa_handler = NoteStopSignal;
  sigemptyset(&note.sa_mask);
  // Interrupted system calls go on: the program stops at its own safe points, not inside
  // a write.
  note.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &note, &previousInt_);
  ::sigaction(SIGTERM, &note, &previousTerm_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGPIPE, &previousPipe_, nullptr);
}

int StopSignals::Received() const { return received; }

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "a signal";
  }
}

}  // namespace ps::host
