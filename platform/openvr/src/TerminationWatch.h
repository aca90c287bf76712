#pragma once
// Lets a scripted wait that holds the program's render thread end as soon as the process is asked
// to end: a real compositor never holds a frame for long, so a program may rely on its quit
// reaching the render thread within a frame. While a watch lives, SIGINT and SIGTERM are noted and
// then passed on to the handlers that were installed before it (the program's own, or the default
// action). One watch at a time: the runtime holds it from init to shutdown, so that a quit sent
// before a hold begins is not missed; signalled() may be read from any thread.
#include <csignal>

namespace vrsim {

class TerminationWatch {
 public:
  TerminationWatch();
  // Puts the earlier handlers back, unless the program installed others meanwhile.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // True once SIGINT or SIGTERM came while the watch lived.
  bool signalled() const;

 private:
  static void onSignal(int signalNumber, siginfo_t* info, void* context);
};

}  // namespace vrsim
