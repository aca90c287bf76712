/*
 * Installs one SA_SIGINFO handler for SIGINT and SIGTERM that sets a process-wide flag and then
 * passes the signal on to the disposition that was in place before it. The constructor clears the
 * flag and saves the earlier dispositions in g_previous, indexed by slot(). onSignal forwards to
 * the saved siginfo or plain handler, ignores the signal, or restores the default and re-raises.
 * The destructor restores a saved disposition only where onSignal is still installed.
 */
#include "TerminationWatch.h"

#include <cstring>

namespace vrsim {

namespace {
constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previous[2];
volatile sig_atomic_t g_signalled = 0;

// Only the two signals in kSignals are ever installed, so any number other than SIGINT here is
// SIGTERM.
int slot(int signalNumber) { return signalNumber == SIGINT ? 0 : 1; }
}  // namespace

void TerminationWatch::onSignal(int signalNumber, siginfo_t* info, void* context) {
  g_signalled = 1;
  const struct sigaction& previous = g_previous[slot(signalNumber)];
  // A previous siginfo handler receives the original info and context. A null one is skipped.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signalNumber, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL) {
    // The default action ends the process: let it happen as it would have without the watch.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  previous.sa_handler(signalNumber);
}

TerminationWatch::TerminationWatch() {
  // Cleared so that a signal noted by an earlier watch does not carry over into this one.
  g_signalled = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = &TerminationWatch::onSignal;
  // SA_RESTART makes interrupted system calls resume. The empty mask blocks no extra signals while
  // the handler runs.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kSignals) sigaction(signalNumber, &action, &g_previous[slot(signalNumber)]);
}

TerminationWatch::~TerminationWatch() {
  for (int signalNumber : kSignals) {
    struct sigaction current;
    // A failed query leaves that signal alone, as does a handler installed after the watch.
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &TerminationWatch::onSignal;
    if (ours) sigaction(signalNumber, &g_previous[slot(signalNumber)], nullptr);
  }
}

bool TerminationWatch::signalled() const { return g_signalled != 0; }

}  // namespace vrsim
