#pragma once
// Busy processes beside a bench, each in a session of its own as a program started on its own
// is (where the kernel shares the machine between sessions, busy loops in the bench's own session
// would only compete with the bench). They end with the object, or with the bench if it dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct BusyLoad {
  std::vector<pid_t> pids;
  // perCore busy processes for every core.
  explicit BusyLoad(int perCore) {
    const int count = perCore * int(std::thread::hardware_concurrency());
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setsid();
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;
};

// "load 1.0 2.0 3.0" from /proc/loadavg.
inline std::string loadAverageText() {
  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  char text[64];
  std::snprintf(text, sizeof text, "load %.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}
