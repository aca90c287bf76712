#include "OpenVRStart.h"

#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <openvr.h>

#include "RenderLock.h"

namespace {

// How long a start may stay inside the runtime after a termination signal before the signal
// ends the process: a start that is only slow finishes, and the usual shut-down follows.
constexpr int kGraceSeconds = 5;

std::atomic<bool> g_insideRuntime{false};
std::atomic<int> g_terminationSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");
// Posted by a termination signal while a start is inside, and when the start leaves.
sem_t g_wake;
std::once_flag g_wakeMade;

// Async-signal-safe.
void endBySignal(int signalNumber) {
  static const char said[] = "Error: Ended by a signal while the VR runtime was starting\n";
  ssize_t ignored = ::write(STDERR_FILENO, said, sizeof said - 1);
  (void)ignored;
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Marks the calls into the loader and the runtime, and watches them from a thread of its own:
// they hold the render thread, and the event loop waits on that, so nothing else could act on a
// termination signal that comes meanwhile (or came just before). Each side sets its own flag
// before it looks at the other's, so a signal either finds the start inside or the start finds
// the signal.
class RuntimeWatch {
 public:
  RuntimeWatch() {
    std::call_once(g_wakeMade, [] { sem_init(&g_wake, 0, 0); });
    while (sem_trywait(&g_wake) == 0) {
    }
    g_insideRuntime = true;
    _watcher = std::thread(&RuntimeWatch::watch);
    if (g_terminationSignal) sem_post(&g_wake);
  }
  ~RuntimeWatch() {
    g_insideRuntime = false;
    sem_post(&g_wake);
    _watcher.join();
  }
  RuntimeWatch(const RuntimeWatch&) = delete;
  RuntimeWatch& operator=(const RuntimeWatch&) = delete;

 private:
  // Watcher thread: waits for a signal or the start's end; after a signal the start has
  // kGraceSeconds to leave the runtime.
  static void watch() {
    while (sem_wait(&g_wake) != 0 && errno == EINTR) {
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kGraceSeconds;
    while (g_insideRuntime) {
      if (sem_timedwait(&g_wake, &until) == 0 || errno == EINTR) continue;
      if (!g_insideRuntime) return;
      const int signalNumber = g_terminationSignal;
      endBySignal(signalNumber ? signalNumber : SIGTERM);
      return;
    }
  }

  std::thread _watcher;
};

std::string environment(const char* name, bool* set = nullptr) {
  const char* value = std::getenv(name);
  if (set) *set = value != nullptr;
  return value ? value : "";
}

std::string sizeInWords(int64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

}  // namespace

std::string OpenVRStart::pathRegistryFile() {
  const std::string override = environment("VR_PATHREG_OVERRIDE");
  if (!override.empty()) return override;
  const std::string config = environment("XDG_CONFIG_HOME");
  if (!config.empty()) return config + "/openvr/openvrpaths.vrpath";
  bool haveHome = false;
  const std::string home = environment("HOME", &haveHome);
  if (!haveHome) return std::string();
  // An empty HOME gives the loader a path relative to the working folder.
  return (home.empty() ? std::string() : home + "/") + ".config/openvr/openvrpaths.vrpath";
}

std::string OpenVRStart::pathRegistryProblem(const std::string& file) {
  if (file.empty()) return std::string();
  // stat, not open: opening a FIFO would wait for a writer just as the loader would.
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return "the OpenVR path registry " + file + " cannot be examined: " + std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode))
    return "the OpenVR path registry " + file + " is not a regular file";
  if (int64_t(info.st_size) > kMaxPathRegistryBytes)
    return "the OpenVR path registry " + file + " holds " + sizeInWords(int64_t(info.st_size)) +
           ", more than the " + sizeInWords(kMaxPathRegistryBytes) + " a registry may hold";
  return std::string();
}

void OpenVRStart::noteTerminationSignal(int signalNumber) {
  g_terminationSignal = signalNumber;
  if (g_insideRuntime) sem_post(&g_wake);
}

std::string OpenVRStart::run() {
  const std::string registry = pathRegistryProblem(pathRegistryFile());
  if (!registry.empty()) return registry;

  Lock::AutoLock renderLock(GetRenderLock());
  RuntimeWatch watch;
  vr::EVRInitError error = vr::VRInitError_None;
  vr::VR_Init(&error, vr::VRApplication_Scene);
  if (error != vr::VRInitError_None) return vr::VR_GetVRInitErrorAsEnglishDescription(error);

  // The system interface came with the start; frames go through the compositor, the controllers'
  // models come from the render models.
  for (const char* version : {vr::IVRCompositor_Version, vr::IVRRenderModels_Version}) {
    error = vr::VRInitError_None;
    if (vr::VR_GetGenericInterface(version, &error) && error == vr::VRInitError_None) continue;
    if (error == vr::VRInitError_None) error = vr::VRInitError_Init_InterfaceNotFound;
    const std::string reason = std::string("the runtime refused the interface ") + version + ": " +
                               vr::VR_GetVRInitErrorAsEnglishDescription(error);
    vr::VR_Shutdown();
    return reason;
  }
  // Asked for before any frame, so that the runtime expects the first scene frame's profiler
  // event (OpenVRRenderWindow::MarkSceneShown); a runtime without it starts all the same.
  vr::VRDebug();
  return std::string();
}
