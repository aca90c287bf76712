/*
 * Test helpers that start the quonixvr program under posix_spawn and drive it from outside:
 * xdotool finds, focuses and types into windows, Xlib sends close requests, /proc lists thread
 * names, and capture folders and frame logs are polled. Program owns the child pid, and poll reaps
 * it without blocking and caches how it ended. The waits below call poll, so a child that dies
 * ends a wait early instead of running out its deadline. Folders from makeTempDir are registered
 * with a gtest global environment that deletes them only when every test passed. Most deadlines
 * are multiplied by kDeadlineScale.
 */
#include "ProgramProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "VRSimulator.h"

// The parent's environment, read by the Program constructor so the child inherits it.
extern char** environ;

namespace {
// The folders of a run that passed go when the tests end; a failed run keeps them (eye
// images, the program's output) to look at.
class TempDirCleanup : public ::testing::Environment {
 public:
  // Every folder made by makeTempDir since the last removal, in order of creation.
  std::vector<std::string> dirs;
  void TearDown() override {
    // Runs once after all tests; Passed is false if any test failed, and then the folders stay.
    if (::testing::UnitTest::GetInstance()->Passed()) removeAll();
  }
  void removeAll() {
    // Errors are ignored so one unremovable folder does not stop the removal of the rest.
    std::error_code ignored;
    for (const std::string& dir : dirs) std::filesystem::remove_all(dir, ignored);
    dirs.clear();
  }
};
// Registered during static initialisation; gtest owns the object, and the pointer is kept so
// makeTempDir can add folders.
TempDirCleanup* const tempDirCleanup =
    static_cast<TempDirCleanup*>(::testing::AddGlobalTestEnvironment(new TempDirCleanup));
}  // namespace

// Removes the folders at once, whether or not the tests passed.
TempDirsRemoval::~TempDirsRemoval() { tempDirCleanup->removeAll(); }

std::string makeTempDir() {
  // mkdtemp replaces the six X's in place, so afterwards pattern holds the created path.
  char pattern[] = "/tmp/quonix-program-XXXXXX";
  // On failure nothing is registered and the empty string is returned.
  if (!mkdtemp(pattern)) return "";
  tempDirCleanup->dirs.push_back(pattern);
  return pattern;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Copies the whole file as bytes; a file that cannot be opened yields an empty string.
  text << in.rdbuf();
  return text.str();
}

// Counts exact whole-line matches, e.g. "a\nb\na" with line "a" gives 2.
int countLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int count = 0;
  for (std::string l; std::getline(in, l);)
    if (l == line) ++count;
  return count;
}

void useBinDirBesideBench(const std::string& argv0) {
  // An existing value is kept; argv0 "/x/tests/bench" gives "/x/tests/../bin", and a bare "bench"
  // gives "../bin" because npos + 1 is 0.
  if (!std::getenv("QUONIX_BIN_DIR"))
    setenv("QUONIX_BIN_DIR", (argv0.substr(0, argv0.find_last_of('/') + 1) + "../bin").c_str(), 1);
}

void makeBaseWithAssets(const std::string& base) {
  const std::string binDir = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  // realpath makes the link target absolute, so the link under base resolves from any working
  // directory.
  shell("mkdir -p '" + base + "' && ln -s \"$(realpath '" + binDir + "/vrassets')\" '" + base + "/vrassets'");
}

std::map<std::string, std::string> headsetEnvironment(const std::string& dir, const std::string& base,
                                                      const std::string& captures, const std::string& frames) {
  // The simulator script path is fixed at dir/vrsim.txt, which the caller must write; each run
  // gets its own settings folder under dir.
  return {{"XDG_CONFIG_HOME", dir + "/settings"},
          {"QUONIX_BASE_DIR", base},
          {"QUONIX_VRSIM_SCRIPT", dir + "/vrsim.txt"},
          {"QUONIX_VRSIM_CAPTURE_DIR", captures},
          {"QUONIX_VRSIM_CAPTURE_FRAMES", frames}};
}

std::map<std::string, std::string> namedHeadsetEnvironment(const std::string& dir, const std::string& base,
                                                           const std::string& name, const std::string& script,
                                                           int captureEvery) {
  // Writes the script where the returned environment points; settings, script and capture folder
  // carry the name, so several headsets can share one dir.
  std::ofstream(dir + "/" + name + ".txt") << script;
  return {{"XDG_CONFIG_HOME", dir + "/settings-" + name},
          {"QUONIX_BASE_DIR", base},
          {"QUONIX_VRSIM_SCRIPT", dir + "/" + name + ".txt"},
          {"QUONIX_VRSIM_CAPTURE_DIR", dir + "/eyes-" + name},
          {"QUONIX_VRSIM_CAPTURE_EVERY", std::to_string(captureEvery)}};
}

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::vector<std::string> threadNames(pid_t pid) {
  std::vector<std::string> out;
  // One comm line per thread; errors are silenced, so a process that is gone gives an empty list.
  const std::string lines = shell("cat /proc/" + std::to_string(pid) + "/task/*/comm 2>/dev/null");
  size_t start = 0;
  // Splits on newlines; shell already removed the trailing one, so "main\nIconPreload" gives
  // exactly two names.
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out.push_back(lines.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool hasThread(pid_t pid, const std::string& name) {
  for (const std::string& n : threadNames(pid))
    if (n == name) return true;
  return false;
}

Program::Program(std::vector<std::string> arguments, std::map<std::string, std::string> environment)
    : _dir(makeTempDir()) {
  const std::string binDir = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  std::vector<std::string> argv = {binDir + "/quonixvr"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  std::map<std::string, std::string> env;
  // The parent's environment goes into a map so entries in environment replace same-named ones.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& kv : environment) env[kv.first] = kv.second;

  std::vector<std::string> envStrings;
  for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> argp, envp;
  // The char pointers point into argv and envStrings, which must outlive the posix_spawn call
  // below.
  for (auto& a : argv) argp.push_back(&a[0]);
  argp.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are redirected in the child only, truncating any earlier output.
  posix_spawn_file_actions_addopen(&actions, 1, (_dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (_dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn does not search PATH, so a relative bin folder resolves from the current
  // directory; on failure _pid is -1.
  if (posix_spawn(&_pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) _pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
  // Kills and reaps a still-running child so no zombie is left; skipped once poll has reaped it.
  if (_pid > 0 && !_finished) {
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
  }
}

bool Program::poll() {
  // A reaped pid cannot be waited on again, so the cached result is returned.
  if (_finished || _pid <= 0) return _finished;
  int status = 0;
  if (waitpid(_pid, &status, WNOHANG) == _pid) {
    _finished = true;
    _exitedNormally = WIFEXITED(status);
    // A child killed by a signal gets the negated signal number, e.g. SIGKILL gives -9, distinct
    // from exit codes 0 to 255.
    _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  return _finished;
}

bool Program::wait() {
  // Two minutes: under the thread sanitizer on a loaded machine an orderly end alone may take
  // half a minute (the threads' ends and the sanitizer's own at exit); a hang still fails.
  for (int i = 0; i < 2400 && !poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return _finished;
}

void Program::signal(int number) { kill(_pid, number); }

std::string Program::waitForWindow(const std::string& titlePattern) const {
  // Polled rather than xdotool's own --sync: a search whose X connection fails ends at once
  // with nothing, and only a later one can find the window. A minute: a start on an
  // oversubscribed machine takes many times its usual second or two.
  std::vector<std::string> found;
  // The lambda keeps the last search result, so the found id is returned without searching again.
  waitUntil([&] { return !(found = windows(titlePattern)).empty(); }, 60, 100);
  return found.empty() ? "" : found.front();
}

std::vector<std::string> Program::windows(const std::string& titlePattern) const {
  // titlePattern is a regular expression matched by xdotool; --onlyvisible skips unmapped windows,
  // and ids come one per line.
  std::istringstream in(shell("xdotool search --all --onlyvisible --pid " + std::to_string(_pid) + " --name '" +
                              titlePattern + "' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(in, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

void Program::keys(const std::string& window, const std::string& keys) {
  // Separate calls: chained after windowfocus, xdotool would send synthetic events to the
  // window, which Qt ignores.
  focus(window);
  // keys is a space-separated list of xdotool key names such as "alt+t", 30 ms apart.
  shell("xdotool key --delay 30 " + keys);
}

void Program::type(const std::string& window, const std::string& text) {
  focus(window);
  shell("xdotool type --delay 30 '" + text + "'");
}

void Program::focus(const std::string& window) {
  // Retried every 100 ms because windowfocus can return before the window holds focus; after 30 s
  // (scaled) it gives up without reporting.
  waitUntil(
      [&] {
        shell("xdotool windowfocus --sync " + window);
        return shell("xdotool getwindowfocus") == window;
      },
      30, 100);
}

// A fixed half-second pause, used before sending input to a newly found window.
void Program::settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

bool Program::waitForWindowGone(const std::string& titlePattern) const {
  // True once no visible window matching the pattern is left.
  return waitUntil([&] { return windows(titlePattern).empty(); }, 60, 100);
}

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
bool requestClose(const std::string& windowId) {
  // Opens its own connection to the default display for each request.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  // windowId is the decimal id that xdotool prints; std::stoul throws on anything else.
  event.xclient.window = static_cast<Window>(std::stoul(windowId));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // NoEventMask with propagate False delivers the message to the client that created the window.
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

int leftEyeCount(const std::string& folder) {
  int count = 0;
  std::error_code error;
  // The error_code overload makes a missing folder yield no entries and a count of 0 instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "-left.png") == 0) ++count;
  }
  return count;
}

std::string newestLeftEye(const std::string& folder) {
  std::string best;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Keeps the lexically greatest name, which is the newest only where frame numbers sort as
    // text.
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "-left.png") == 0 && name > best) best = name;
  }
  // Empty if no left eye exists, otherwise the full path.
  return best.empty() ? best : folder + "/" + best;
}

bool waitUntil(const std::function<bool()>& condition, int seconds, int intervalMs) {
  // The deadline is scaled, e.g. 60 s with kDeadlineScale 2 allows 120 s.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kDeadlineScale);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  // One last check after the deadline, so a condition met during the final sleep still counts.
  return condition();
}

std::string leftEyeAfterNow(const std::string& folder, Program& program, int captures, int seconds) {
  auto frameOf = [](const std::string& file) {
    const size_t at = file.rfind("frame-");
    // atol reads the digits after the last "frame-"; with no such text, e.g. an empty folder, now
    // becomes -1 and every capture counts as later.
    return at == std::string::npos ? -1L : std::atol(file.c_str() + at + 6);
  };
  const long now = frameOf(newestLeftEye(folder));
  // Twenty 50 ms polls per second of the scaled timeout.
  for (int i = 0; i < seconds * kDeadlineScale * 20; ++i) {
    int later = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 9 && name.compare(name.size() - 9, 9, "-left.png") == 0 && frameOf(name) > now) ++later;
    }
    // Only captures with a frame strictly after the newest one at the call count.
    if (later >= captures) {
      const std::string newest = newestLeftEye(folder);
      // Waits until both eyes of that newest frame are complete before returning it.
      return waitForFile(newest, program, seconds) ? newest : "";
    }
    if (program.poll()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one past each match, so overlaps count: "aaa" with "aa" gives 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<double> readFrameTimes(const std::string& log) {
  std::vector<double> times;
  for (const vrsim::FrameLogLine& line : vrsim::readFrameLog(log)) times.push_back(line.seconds);
  return times;
}

std::vector<unsigned long long> readFrameNumbers(const std::string& log) {
  std::vector<unsigned long long> numbers;
  for (const vrsim::FrameLogLine& line : vrsim::readFrameLog(log)) numbers.push_back(line.frame);
  return numbers;
}

size_t startUpFrameCount(const std::string& log) {
  const std::vector<unsigned long long> numbers = readFrameNumbers(log);
  size_t count = 0;
  while (count < numbers.size() && numbers[count] == 0) ++count;
  return count;
}

bool waitForMoreFrames(Program& program, const std::string& log, size_t count) {
  // The target is relative to the lines already logged when called.
  const size_t wanted = readFrameTimes(log).size() + count;
  waitUntil([&] { return program.poll() || readFrameTimes(log).size() >= wanted; }, 120, 100);
  // Re-checks after waiting; an exited program yields false even if enough frames arrived.
  return !program.poll() && readFrameTimes(log).size() >= wanted;
}

void expectNoLongFrameGap(const std::string& log, size_t first, const std::string& steps, double quietBound) {
  const std::vector<double> times = readFrameTimes(log);
  double largest = 0;
  size_t at = 0;
  std::ostringstream slow;
  // Gaps before index first are ignored, and reported positions count from first.
  for (size_t i = first + 1; i < times.size(); ++i) {
    const double gap = times[i] - times[i - 1];
    // e.g. a 0.25 s gap at position 7 appends " 7:250".
    if (gap > 0.1) slow << " " << i - first << ":" << int(gap * 1000);
    if (gap > largest) {
      largest = gap;
      at = i - first;
    }
  }
  double load = 0;
  // The first field of /proc/loadavg is the one-minute load; if unreadable it stays 0.
  std::ifstream("/proc/loadavg") >> load;
  const double perProcessor = load / std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  // Widened only above 0.5 load per processor: quietBound 0.2, scale 1, load 3 on 2 processors
  // gives 0.2 × 3 = 0.6 s.
  const double bound = quietBound * kDeadlineScale * std::max(1.0, 2 * perProcessor);
  std::ostringstream text;
  text << "largest gap between submitted frames " << int(largest * 1000) << " ms, before frame " << at << " of "
       << times.size() - std::min(first, times.size()) << "; gaps over 0.1 s (frame:ms):" << slow.str() << "; bound "
       << int(bound * 1000) << " ms at a load of " << perProcessor << " per processor; steps:" << steps;
  // Printed even when the check passes, so each run's timings are in the log.
  std::cout << text.str() << std::endl;
  EXPECT_LT(largest, bound) << text.str();
}

bool waitForFile(const std::string& path, Program& program, int seconds) {
  // Captures are renamed into place once whole; a frame's right eye is written after its left,
  // so waiting for a left eye waits for its frame's right eye too.
  std::vector<std::string> wanted = {path};
  const std::string left = "-left.png";
  if (path.size() > left.size() && path.compare(path.size() - left.size(), left.size(), left) == 0)
    wanted.push_back(path.substr(0, path.size() - left.size()) + "-right.png");
  size_t found = 0;
  for (int i = 0; i < seconds * kDeadlineScale * 20; ++i) {
    while (found < wanted.size() && std::filesystem::exists(wanted[found])) ++found;
    if (found == wanted.size()) return true;
    if (program.poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool waitForThreadGone(Program& program, const std::string& name, int seconds) {
  for (int i = 0; i < seconds * kDeadlineScale * 20; ++i) {
    // A vanished thread counts as success only while the program is still running.
    if (!hasThread(program.pid(), name)) return !program.poll();
    if (program.poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Builds a simulator script line naming goFile; releaseOnceIconsFilled later creates that file.
std::string iconsFilledGate(const std::string& goFile) { return "wait-file \"" + goFile + "\"\n"; }

bool releaseOnceIconsFilled(Program& program, const std::string& firstCapture, const std::string& goFile) {
  // Order matters: the first capture must exist, then the IconPreload thread must end, before
  // goFile is written.
  if (!waitForFile(firstCapture, program, 120) || !waitForThreadGone(program, "IconPreload", 120)) return false;
  std::ofstream(goFile) << "go\n";
  return true;
}

bool toggleHudSharing(const Program& program, const std::string& mainTitle, bool firstOpening) {
  const std::string window = program.waitForWindow("^" + mainTitle);
  if (window.empty()) return false;
  Program::settle();
  // alt+t opens the menu; the 300 ms sleep lets it appear before the unfocused keys below select
  // an item.
  Program::keys(window, "alt+t");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shell("xdotool key --delay 100 Down Down Return");
  const std::string dialog = program.waitForWindow("^Shared Settings$");
  if (dialog.empty()) return false;
  Program::settle();
  // A later opening first moves back six controls with shift+Tab; both then press space, move six
  // controls on and press space again.
  Program::keys(dialog, std::string(firstOpening ? "Tab" : "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab") +
                            " space Tab Tab Tab Tab Tab Tab space");
  // Success means the dialog closed after the keys.
  return program.waitForWindowGone("^Shared Settings$");
}
