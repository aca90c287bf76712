// The gaps between the frames the headset gets while the user goes through the scene view's
// openings, on the real program and the simulated headset at 60 frames a second, its frame log
// marked where each step begins (the walks of the end-to-end tests, HeadsetFrameWalk.h):
//   - a scene file (the test corpus's sets_1_and_3_frames.sce): the start-up's scene and frame
//     pickers, Switch Scene with both pickers, another frame opened, File/Close;
//   - the stand-in server: the start-up's scene picker, Switch Scene with its picker, another
//     scene opened, File/Disconnect.
// For each step it prints the frames submitted in it, the largest gap, the 99th percentile of the
// gaps and how many gaps were over 0.1 s (a gap counts in the step its later frame falls in), and
// the machine's load with each walk. The frame log starts with the first frame submitted: steps
// before it show none.
//
// Usage: bench_frame_gaps [repeats (default 1)]. QUONIX_BIN_DIR names the folder of the program,
// its assets, the test corpus and the server (default: bin beside the bench's folder). Needs a
// display (Xvfb is fine) and xdotool.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HeadsetFrameWalk.h"
#include "ProgramProcess.h"
#include "ServerProcess.h"

namespace {
const std::string kMainPattern = "^Mavolin Quonix Virtual Reality";

std::string binDir() { return std::getenv("QUONIX_BIN_DIR"); }

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void print(const char* walk, const FrameLogSteps& steps) {
  std::printf("%s (load %s)\n", walk, load().c_str());
  std::printf("  %-14s %7s %12s %12s %10s\n", "step", "frames", "largest ms", "99th pct ms", "> 0.1 s");
  for (const FrameLogSteps::Gaps& g : steps.gaps())
    std::printf("  %-14s %7zu %12.1f %12.1f %10d\n", g.step.c_str(), g.frames, g.largest * 1000,
                g.percentile99 * 1000, g.overTenth);
}

// The program on the headset at 60 frames a second with settings of its own, no captures, its
// frames logged afresh.
std::map<std::string, std::string> environment(const std::string& dir, const std::string& name,
                                               const std::string& script) {
  std::filesystem::remove_all(dir + "/settings-" + name);
  std::filesystem::remove(dir + "/frames.txt");
  std::ofstream(dir + "/vrsim.txt") << script;
  return {{"XDG_CONFIG_HOME", dir + "/settings-" + name},
          {"QUONIX_BASE_DIR", dir + "/base"},
          {"QUONIX_VRSIM_SCRIPT", dir + "/vrsim.txt"},
          {"QUONIX_VRSIM_FRAME_LOG", dir + "/frames.txt"}};
}

// Walks the started program through its steps, ends it and prints the steps' gaps; false (saying
// what did not come) when a step failed.
bool walkAndPrint(const char* name, const std::string& dir, Program& program,
                  const std::function<std::string(const std::string& window, FrameLogSteps& steps)>& walk) {
  const std::string window = program.waitForWindow(kMainPattern);
  FrameLogSteps steps(dir + "/frames.txt");
  const std::string error = window.empty() ? "no main window" : walk(window, steps);
  program.signal(SIGTERM);
  program.wait();
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", name, error.c_str(), program.err().c_str());
    return false;
  }
  print(name, steps);
  return true;
}

bool sceneFileWalk(const std::string& dir) {
  Program program({binDir() + "/../tests/scenes/sets_1_and_3_frames.sce"}, environment(dir, "file", "rate 60\n"));
  return walkAndPrint("scene file", dir, program, [&](const std::string& window, FrameLogSteps& steps) {
    return walkSceneFilePickersOpeningAndClose(program, window, steps);
  });
}

bool serverWalk(const std::string& dir) {
  ServerProcess server;
  std::string error;
  if (!server.start({"--scene", "Orbit:8", "--scene", "Beta"}, error)) {
    std::fprintf(stderr, "the server did not start: %s\n", error.c_str());
    return false;
  }
  const std::string port = std::to_string(server.port());
  Program program({"127.0.0.1", port},
                  environment(dir, "server", "rate 60\nleft position -1 1 2\nright position 1 1 2\n"));
  return walkAndPrint("server", dir, program, [&](const std::string& window, FrameLogSteps& steps) {
    return walkServerPickerOpeningAndDisconnect(program, window, port, "Beta", steps);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const TempDirsRemoval removal;
  useBinDirBesideBench(argv[0]);
  const std::string dir = makeTempDir();
  makeBaseWithAssets(dir + "/base");
  std::ofstream(dir + "/base/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\n";
  std::printf("gaps between submitted frames, headset at 60 frames a second, eyes at half resolution\n");
  bool ok = true;
  for (int r = 0; r < repeats && ok; ++r) ok = sceneFileWalk(dir) && serverWalk(dir);
  return ok ? 0 : 1;
}
