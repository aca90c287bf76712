#pragma once
// The real program, build/bin/quonixvr, run as a user runs it: its own output files, its
// windows on the X display found and driven through xdotool.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A sanitizer's own bookkeeping sets the pace of a sanitized program (an orderly exit alone takes
// seconds): bounds on how fast the program reacts hold only without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
// ThreadSanitizer runs the program several times slower (a few frames a second on a loaded
// machine): the deadlines of the waits below stretch with it, as ctest's time-outs do there.
#if defined(__SANITIZE_THREAD__)
constexpr int kDeadlineScale = 4;
#else
constexpr int kDeadlineScale = 1;
#endif

// A fresh folder under the temporary directory. Under GoogleTest the folders go when the tests
// end, unless one failed (its folders, eye images and the program's output, stay to look at).
std::string makeTempDir();
// A program that runs no tests (a bench) holds one in main: every folder of makeTempDir, each
// Program's own among them, goes when main returns, whether it succeeded or not.
class TempDirsRemoval {
 public:
  TempDirsRemoval() = default;
  ~TempDirsRemoval();
  TempDirsRemoval(const TempDirsRemoval&) = delete;
  TempDirsRemoval& operator=(const TempDirsRemoval&) = delete;
};
std::string readFile(const std::string& path);
// How many lines of the text equal the line.
int countLines(const std::string& text, const std::string& line);
// Runs a shell command and returns its standard output without trailing blanks and line ends.
std::string shell(const std::string& command);
// The names of a process's threads, one per thread.
std::vector<std::string> threadNames(pid_t pid);
bool hasThread(pid_t pid, const std::string& name);

// A bench's default program folder: QUONIX_BIN_DIR, unless set, becomes bin beside the folder of
// the bench (its argv[0]).
void useBinDirBesideBench(const std::string& argv0);
// Makes the folder `base` a program base folder that uses the build's generated assets.
void makeBaseWithAssets(const std::string& base);
// What a run on the scripted headset needs: settings in dir/settings, config.ini and assets in
// base, the script dir/vrsim.txt, the eye images of the listed frames in captures.
std::map<std::string, std::string> headsetEnvironment(const std::string& dir, const std::string& base,
                                                      const std::string& captures, const std::string& frames);

// The same for one of several programs on one machine, by name: settings in dir/settings-NAME, the
// script (written here) in dir/NAME.txt, the eye images of every captureEvery-th frame in
// dir/eyes-NAME.
std::map<std::string, std::string> namedHeadsetEnvironment(const std::string& dir, const std::string& base,
                                                           const std::string& name, const std::string& script,
                                                           int captureEvery = 10);

class Program;
// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
bool requestClose(const std::string& windowId);
// Waits for the file to appear while the program runs; false when it ended or time ran out.
// For a left-eye capture it waits for the same frame's right eye too (the frame is whole).
bool waitForFile(const std::string& path, Program& program, int seconds = 60);
// Waits until the running program has no thread of that name; false when it ended or time ran out.
bool waitForThreadGone(Program& program, const std::string& name, int seconds = 60);
// The icons and palette images are filled in by the program's icon preload thread, started with
// its graphics before the first frame and gone once every image is filled. A script line that
// holds the frame back until releaseOnceIconsFilled creates goFile...
std::string iconsFilledGate(const std::string& goFile);
// ...which it does once a capture made before that frame (so the preload had started) exists
// and the preload thread has ended. False when the program ended or two minutes passed.
bool releaseOnceIconsFilled(Program& program, const std::string& firstCapture, const std::string& goFile);
// How many captures of the left eye the folder holds.
int leftEyeCount(const std::string& folder);
// The newest capture of the left eye in the folder, empty when there is none.
std::string newestLeftEye(const std::string& folder);
// The newest left-eye capture once `captures` more have come after the newest one now: the image
// of a frame begun after this call, however slowly the frames come. Empty when the program ended
// or time ran out.
std::string leftEyeAfterNow(const std::string& folder, Program& program, int captures, int seconds = 60);
// Polls condition every intervalMs until it holds or seconds (times kDeadlineScale) have passed;
// its last answer.
bool waitUntil(const std::function<bool()>& condition, int seconds, int intervalMs = 20);
// How often part stands in text.
int countOf(const std::string& text, const std::string& part);
// The simulated headset's frame log (QUONIX_VRSIM_FRAME_LOG): each submitted frame's time, in
// seconds.
std::vector<double> readFrameTimes(const std::string& log);
// Its frame numbers: 0 for a frame the script does not count (a start-up frame, before the one
// after the program's first scene frame, or a frame a "hold-file" line holds).
std::vector<unsigned long long> readFrameNumbers(const std::string& log);
// How many start-up frames (0) the log begins with: the frames up to the program's first scene
// frame, which the headset does not count.
size_t startUpFrameCount(const std::string& log);
// Waits until the log holds `count` frames more than at the call; false when the program ended
// or time ran out.
bool waitForMoreFrames(Program& program, const std::string& log, size_t count);
// Prints the largest gap between two consecutive frames of the log from frame `first` (counted
// from 0) on, every gap over 0.1 s ("frame:milliseconds", the frame after the gap, counted from
// `first`) and steps (where the test's steps began), and expects the largest gap below the bound:
// quietBound seconds times kDeadlineScale on a machine whose load (the last minute's runnable
// threads per processor) is at most a half; on a busier one, where any frame may wait its turn
// for a processor, the bound grows with twice the load per processor.
void expectNoLongFrameGap(const std::string& log, size_t first, const std::string& steps, double quietBound);

// Tools, "Collaborative...": switches the Shared Settings dialog's first box ("Show/Hide HUD")
// and presses Ok, in the program's window whose title begins with mainTitle. The dialog keeps
// its focus item between openings: none at the first, the Ok button later. False when the
// window or the dialog did not come, or the dialog did not go.
bool toggleHudSharing(const Program& program, const std::string& mainTitle, bool firstOpening);

// One run of the program with its own settings folder; output goes to files.
class Program {
 public:
  Program(std::vector<std::string> arguments, std::map<std::string, std::string> environment);
  // Kills a program that is still running.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return _pid > 0; }
  pid_t pid() const { return _pid; }

  // Waits for the end (killing the program after a generous limit); true when it ended by itself.
  bool wait();
  // True (with the exit status recorded) when the program has ended.
  bool poll();
  void signal(int number);

  bool exitedNormally() const { return _exitedNormally; }
  int exitCode() const { return _exitCode; }
  std::string out() const { return readFile(_dir + "/stdout"); }
  std::string err() const { return readFile(_dir + "/stderr"); }

  // The id of the program's visible window whose title matches, empty when none appears.
  std::string waitForWindow(const std::string& titlePattern) const;
  // All visible windows of the program whose title matches.
  std::vector<std::string> windows(const std::string& titlePattern) const;
  // Gives the window the keyboard and types the keys (xdotool key syntax).
  static void keys(const std::string& window, const std::string& keys);
  static void type(const std::string& window, const std::string& text);
  // Gives the window the keyboard and waits until the X server reports it focused.
  static void focus(const std::string& window);
  // A window that was just mapped takes keys only once Qt Quick has drawn it and set its
  // focus item; there is no event to wait for from outside, so give it a moment.
  static void settle();
  // Waits until the program has no visible window with that title.
  bool waitForWindowGone(const std::string& titlePattern) const;

 private:
  std::string _dir;
  pid_t _pid = -1;
  bool _finished = false;
  bool _exitedNormally = false;
  int _exitCode = -1;
};
