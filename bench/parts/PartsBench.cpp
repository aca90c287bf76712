// Thousands of parts in the real program: a scene of 8,000 point parts on the magenta plate, as
// the stand-in server holds it and as a scene file, beside the same scene with no parts (the
// floor), on the unpaced simulated headset. The runs alternate, each a program of its own.
//
// For each run it prints: the first frame (the program's start to the first eye image showing
// the plate, normally the headset's first frame; the parts come with it), the frame time with the laser held still off the parts and
// while it sweeps across them (the server highlights what it points at), the peak and the kept
// resident memory (VmHWM, VmRSS) once both were measured, and Quit (SIGTERM, which the program
// turns into a normal quit, to the process's end).
//
// The headset script alternates blocks of frames: the laser still, then sweeping. Every tenth
// frame is captured; the frame time of a block is the time between its captures over the frames
// between them (the first captures of a block are left out while it settles).
//
// Usage: bench_parts [PARTS (default 8000)]. QUONIX_PARTS_REPEATS (default 1) repeats the three
// runs. QUONIX_BIN_DIR names the folder of the program, its assets and the server (default: bin
// beside the bench's folder), so that another build's program may be measured with this bench.
// Needs a display (Xvfb is fine).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EyeImages.h"
#include "ProgramProcess.h"
#include "ServerProcess.h"
#include "TestScenes.h"

namespace {

using Clock = std::chrono::system_clock;

constexpr int kBlock = 60;          // frames of one still or sweeping block
constexpr int kCaptureEvery = 10;   // frames between captures
constexpr int kScriptFrames = 40000;

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

double modified(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) return -1;
  return double(s.st_mtim.tv_sec) + s.st_mtim.tv_nsec * 1e-9;
}

std::string leftEye(const std::string& folder, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%06d-left.png", frame);
  return folder + name;
}

// A memory figure of a process in MiB ("VmRSS:", "VmHWM:"), 0 when it cannot be read.
double statusMiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0;
}

// n point parts in rows of 100 on the plate, 0.02 apart.
std::string partsText(int n) {
  std::ostringstream parts;
  for (int k = 0; k < n; ++k)
    parts << "          p" << k << " { type = Part, part = point, name = \"PointPart " << k + 1 << "\", position = ["
          << -0.99 + 0.02 * (k % 100) << ", " << -0.79 + 0.02 * ((k / 100) % 80) << ", " << 0.01 * (k / 8000)
          << "], size = 0.01 }\n";
  return parts.str();
}

// The left hand holds its grip so that the right one points; its laser leaves straight ahead (-z)
// towards the model, whose centre stands at (0, 1, -2). Even blocks hold the laser off to the
// side, odd ones sweep it across the parts and back.
std::string headsetScript() {
  std::ostringstream s;
  s << "rate 0\nleft position -0.8 0.7 0\nleft press grip\nright position 2.5 2.5 -0.5\n";
  for (int block = 1; block * kBlock < kScriptFrames; ++block) {
    const int first = block * kBlock;
    if (block % 2 == 0) {
      s << "frame " << first << "\nright position 2.5 2.5 -0.5\n";
      continue;
    }
    for (int k = 0; k < kBlock; k += 2) {
      const double t = double(k < kBlock / 2 ? k : kBlock - k) / (kBlock / 2);  // 0 .. 1 .. 0
      s << "frame " << first + k << "\nright position " << -0.9 + 1.8 * t << " " << 0.8 + 0.4 * t << " -0.5\n";
    }
  }
  return s.str();
}

struct Figures {
  double firstFrame = -1, still = -1, sweep = -1, peak = 0, kept = 0, quit = -1;
};

// The mean frame time of the block starting at that frame, from its captures; -1 when missing.
double blockFrameMs(const std::string& eyes, int first) {
  const int from = first + 2 * kCaptureEvery, to = first + kBlock;
  const double a = modified(leftEye(eyes, from)), b = modified(leftEye(eyes, to));
  return a < 0 || b < 0 ? -1 : (b - a) * 1000.0 / (to - from);
}

bool showsPlate(const std::string& path) {
  QImage image;
  return image.load(QString::fromStdString(path)) && magenta(image).count > 50;
}

// One run of the program on the scene (a file, or the server's when port > 0).
Figures run(const std::string& dir, const std::string& scene, int port) {
  Figures f;
  const std::string runDir = dir + "/run";
  shell("rm -rf '" + runDir + "' && mkdir -p '" + runDir + "'");
  const std::string eyes = runDir + "/eyes";
  std::ofstream(runDir + "/vrsim.txt") << headsetScript();
  std::vector<std::string> arguments;
  if (port > 0)
    arguments = {"127.0.0.1", std::to_string(port)};
  else
    arguments = {scene};
  const Clock::time_point start = Clock::now();
  Program program(arguments, {{"XDG_CONFIG_HOME", runDir + "/settings"},
                              {"QUONIX_BASE_DIR", dir + "/base"},
                              {"QUONIX_VRSIM_SCRIPT", runDir + "/vrsim.txt"},
                              {"QUONIX_VRSIM_CAPTURE_DIR", eyes},
                              {"QUONIX_VRSIM_CAPTURE_EVERY", std::to_string(kCaptureEvery)},
                              {"QUONIX_VRSIM_CAPTURE_FRAMES", "1"}});
  if (!program.started()) return f;
  // The first capture that shows the plate (the headset's frames count from the first one the
  // scene is shown in).
  int shown = 0;
  for (int frame = 1; frame < kScriptFrames && !shown; frame = frame == 1 ? kCaptureEvery : frame + kCaptureEvery) {
    const std::string path = leftEye(eyes, frame);
    if (!waitForFile(path, program, 600)) return f;
    if (showsPlate(path)) {
      shown = frame;
      f.firstFrame = modified(path) - seconds(start);
    }
  }
  if (!shown) return f;
  // The next whole still block and the sweeping one after it.
  int still = (shown / kBlock + 1) * kBlock;
  if ((still / kBlock) % 2 == 1) still += kBlock;
  const int sweep = still + kBlock;
  if (!waitForFile(leftEye(eyes, sweep + kBlock), program, 900)) return f;
  f.still = blockFrameMs(eyes, still);
  f.sweep = blockFrameMs(eyes, sweep);
  f.peak = statusMiB(program.pid(), "VmHWM:");
  f.kept = statusMiB(program.pid(), "VmRSS:");
  const auto quit = std::chrono::steady_clock::now();
  ::kill(program.pid(), SIGTERM);
  if (program.wait()) f.quit = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-22s %11.2f %10.1f %10.1f %9.0f %9.0f %8.2f\n", name, f.firstFrame, f.still, f.sweep, f.peak, f.kept,
              f.quit);
}

}  // namespace

int main(int argc, char** argv) {
  const int parts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8000;
  const char* repeatText = std::getenv("QUONIX_PARTS_REPEATS");
  const int repeats = std::max(1, repeatText ? std::atoi(repeatText) : 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const TempDirsRemoval removal;
  useBinDirBesideBench(argv[0]);
  const std::string dir = makeTempDir();
  makeBaseWithAssets(dir + "/base");
  std::ofstream(dir + "/base/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nlaserAngle = 0\n"
                                             "toolsOffset = [0, 0, 0]\n";
  std::ofstream(dir + "/plate.sce") << plateScene();
  std::ofstream(dir + "/parts.sce") << plateScene(partsText(parts));
  std::printf("%d point parts on the plate; eyes at half resolution, unpaced headset; %d-frame blocks\n", parts,
              kBlock);
  std::printf("%-22s %11s %10s %10s %9s %9s %8s\n", "scene", "1st frame s", "still ms", "sweep ms", "peak MiB",
              "kept MiB", "quit s");
  for (int r = 0; r < repeats; ++r) {
    print("0 parts (floor)", run(dir, dir + "/plate.sce", 0));
    {
      ServerProcess server;
      std::string error;
      if (!server.start({dir + "/parts.sce"}, error)) {
        std::printf("the server did not start: %s\n", error.c_str());
        return 1;
      }
      print((std::to_string(parts) + " server parts").c_str(), run(dir, "", server.port()));
    }
    print((std::to_string(parts) + " file parts").c_str(), run(dir, dir + "/parts.sce", 0));
  }
  return 0;
}
