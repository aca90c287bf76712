// Thousands of parts in the real program, on the unpaced simulated headset, each scene beside the
// same scene without parts (its floor); every run is a program of its own and the runs alternate:
// - 8,000 point parts on the magenta plate, as the stand-in server holds them and as a scene file;
// - 8,000 parts of every kind from the server, a quarter each point parts, line parts, plane
//   sections and plane probes, in a dense grid over the plate, each kind in a tone of its own;
// - near: 8,000 point parts in a block round the plate, the scene fitted to a 1 m block just in
//   front of the user, so that the parts fill the view and none is small enough for a dot.
//
// For each run it prints: the first frame (the program's start to the first eye image showing
// the plate, normally the headset's first frame; the parts come with it), the longest time
// between two frames about it (from ten frames before that capture to thirty after), the frame
// time with the laser held still off the parts and while it sweeps across them (the server
// highlights what it points at), the peak and the kept resident memory (VmHWM, VmRSS) once both
// were measured, and Quit (SIGTERM, which the program turns into a normal quit, to the process's
// end). At the end, the median still frame of each scene against its floor's.
//
// The headset script alternates blocks of frames: the laser still, then sweeping. Every tenth
// frame is captured; the frame time of a block is the time between its captures over the frames
// between them (the first captures of a block are left out while it settles).
//
// Usage: bench_parts [PARTS (default 8000)]. QUONIX_PARTS_REPEATS (default 1) repeats the runs.
// QUONIX_PARTS_SCENES (default "point,mixed,near") picks the scenes. QUONIX_BIN_DIR names the
// folder of the program, its assets and the server (default: bin beside the bench's folder), so
// that another build's program may be measured with this bench. Needs a display (Xvfb is fine).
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
#include "VRSimulator.h"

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

// n parts of every kind in a square grid over the plate, the kinds in turn: point parts (yellow)
// half sunk into the plate, line parts (cyan) across their cell, plane sections (green) and plane
// probes (white) just in front of it, each about as large as the point parts.
std::string mixedPartsText(int n) {
  int columns = 1;
  while (columns * columns < n) ++columns;
  const double step = 1.98 / columns, half = 0.005, z = 0.005;
  std::ostringstream parts;
  for (int k = 0; k < n; ++k) {
    const double x = -0.99 + step * (k % columns + 0.5), y = -0.99 + step * (k / columns + 0.5);
    const int number = k / 4 + 1;
    parts << "          p" << k << " { type = Part, ";
    switch (k % 4) {
      case 0:
        parts << "part = point, name = \"PointPart " << number << "\", position = [" << x << ", " << y
              << ", 0], size = 0.01, base { color = [1, 1, 0] }";
        break;
      case 1:
        parts << "part = line, name = \"LinePart " << number << "\", point1 = [" << x - half << ", " << y - half
              << ", " << z << "], point2 = [" << x + half << ", " << y + half << ", " << z
              << "], base { color = [0, 1, 1] }";
        break;
      case 2:
        parts << "part = plane section, name = \"PlaneSection " << number << "\", origin = [" << x << ", " << y
              << ", " << z << "], normal = [0, 0, 1], size = 0.01, base { color = [0, 1, 0] }";
        break;
      default:
        parts << "part = plane probe, name = \"PlaneProbePart " << number << "\", origin = [" << x - half << ", "
              << y - half << ", " << z << "], point1 = [" << x + half << ", " << y - half << ", " << z
              << "], point2 = [" << x - half << ", " << y + half << ", " << z << "], base { color = [1, 1, 1] }";
    }
    parts << " }\n";
  }
  return parts.str();
}

// n point parts in a cubic grid filling the 2 x 2 x 2 block round the plate, each 0.04 across.
std::string nearPartsText(int n) {
  int side = 1;
  while (side * side * side < n) ++side;
  const double step = 2.0 / side;
  std::ostringstream parts;
  for (int k = 0; k < n; ++k)
    parts << "          p" << k << " { type = Part, part = point, name = \"PointPart " << k + 1 << "\", position = ["
          << -1 + step * (k % side + 0.5) << ", " << -1 + step * ((k / side) % side + 0.5) << ", "
          << -1 + step * (k / (side * side) + 0.5) << "], size = 0.04 }\n";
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
  double firstFrame = -1, gap = -1, still = -1, sweep = -1, peak = 0, kept = 0, quit = -1;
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

// The longest time between two submitted frames from frame `from` to frame `to` of the script.
double longestGap(const std::string& frameLog, int from, int to) {
  double gap = -1, last = -1;
  for (const vrsim::FrameLogLine& line : vrsim::readFrameLog(frameLog)) {
    if (line.frame == 0 || int(line.frame) < from) continue;
    if (int(line.frame) > to) break;
    if (last >= 0) gap = std::max(gap, line.seconds - last);
    last = line.seconds;
  }
  return gap;
}

// One run of the program on the scene (a file, or the server's when port > 0), with the config
// and assets of base. When eyesOut is given, the last capture of the still block is copied there.
Figures run(const std::string& dir, const std::string& base, const std::string& scene, int port,
            const std::string& eyesOut) {
  Figures f;
  const std::string runDir = dir + "/run";
  shell("rm -rf '" + runDir + "' && mkdir -p '" + runDir + "'");
  const std::string eyes = runDir + "/eyes", frameLog = runDir + "/frames.log";
  std::ofstream(runDir + "/vrsim.txt") << headsetScript();
  std::vector<std::string> arguments;
  if (port > 0)
    arguments = {"127.0.0.1", std::to_string(port)};
  else
    arguments = {scene};
  const Clock::time_point start = Clock::now();
  Program program(arguments, {{"XDG_CONFIG_HOME", runDir + "/settings"},
                              {"QUONIX_BASE_DIR", base},
                              {"QUONIX_VRSIM_SCRIPT", runDir + "/vrsim.txt"},
                              {"QUONIX_VRSIM_CAPTURE_DIR", eyes},
                              {"QUONIX_VRSIM_CAPTURE_EVERY", std::to_string(kCaptureEvery)},
                              {"QUONIX_VRSIM_CAPTURE_FRAMES", "1"},
                              {"QUONIX_VRSIM_FRAME_LOG", frameLog}});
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
  f.gap = longestGap(frameLog, shown - kCaptureEvery, shown + 3 * kCaptureEvery);
  f.still = blockFrameMs(eyes, still);
  f.sweep = blockFrameMs(eyes, sweep);
  f.peak = statusMiB(program.pid(), "VmHWM:");
  f.kept = statusMiB(program.pid(), "VmRSS:");
  if (!eyesOut.empty()) shell("cp '" + leftEye(eyes, still + kBlock) + "' '" + eyesOut + "'");
  const auto quit = std::chrono::steady_clock::now();
  ::kill(program.pid(), SIGTERM);
  if (program.wait()) f.quit = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
  return f;
}

void print(const std::string& name, const Figures& f) {
  std::printf("%-24s %11.2f %8.2f %10.1f %10.1f %9.0f %9.0f %8.2f\n", name.c_str(), f.firstFrame, f.gap, f.still,
              f.sweep, f.peak, f.kept, f.quit);
}

double median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One scene of the bench: its file, whether the server serves it, the base (config) it runs with,
// and the floor it is measured against (its own name when it is a floor).
struct Case {
  std::string name, file;
  bool server;
  std::string base, floor;
  std::vector<double> still;
};

}  // namespace

int main(int argc, char** argv) {
  const int parts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8000;
  const char* repeatText = std::getenv("QUONIX_PARTS_REPEATS");
  const int repeats = std::max(1, repeatText ? std::atoi(repeatText) : 1);
  const char* scenesText = std::getenv("QUONIX_PARTS_SCENES");
  const std::string scenes = scenesText && *scenesText ? scenesText : "point,mixed,near";
  const auto wanted = [&](const std::string& name) { return ("," + scenes + ",").find("," + name + ",") != std::string::npos; };
  const char* eyesText = std::getenv("QUONIX_PARTS_EYES");
  const std::string eyesOut = eyesText ? eyesText : "";
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const TempDirsRemoval removal;
  useBinDirBesideBench(argv[0]);
  const std::string dir = makeTempDir();
  makeBaseWithAssets(dir + "/base");
  const std::string config = "resolutionFactor = 0.5\nuseFog = false\nlaserAngle = 0\ntoolsOffset = [0, 0, 0]\n";
  std::ofstream(dir + "/base/config.ini") << config;
  // The near scenes: the scene's largest side 1 m long, its centre 0.9 m in front of the eyes.
  makeBaseWithAssets(dir + "/near");
  std::ofstream(dir + "/near/config.ini") << config
                                          << "resetViewModelSize = 1\nresetViewModelPositionXYZ = [0, 1.6, -0.9]\n";
  std::ofstream(dir + "/plate.sce") << plateScene();
  std::ofstream(dir + "/parts.sce") << plateScene(partsText(parts));
  std::ofstream(dir + "/mixed.sce") << plateScene(mixedPartsText(parts));
  std::ofstream(dir + "/near.sce") << plateScene(nearPartsText(parts));
  const std::string n = std::to_string(parts);
  std::vector<Case> cases;
  if (wanted("point") || wanted("mixed")) cases.push_back({"0 parts (floor)", "plate.sce", false, "base", "", {}});
  if (wanted("point")) {
    cases.push_back({n + " server parts", "parts.sce", true, "base", "0 parts (floor)", {}});
    cases.push_back({n + " file parts", "parts.sce", false, "base", "0 parts (floor)", {}});
  }
  if (wanted("mixed")) cases.push_back({n + " mixed server parts", "mixed.sce", true, "base", "0 parts (floor)", {}});
  if (wanted("near")) {
    cases.push_back({"near: 0 parts (floor)", "plate.sce", false, "near", "", {}});
    cases.push_back({"near: " + n + " server parts", "near.sce", true, "near", "near: 0 parts (floor)", {}});
  }
  std::printf("%d parts; eyes at half resolution, unpaced headset; %d-frame blocks\n", parts, kBlock);
  std::printf("%-24s %11s %8s %10s %10s %9s %9s %8s\n", "scene", "1st frame s", "gap s", "still ms", "sweep ms",
              "peak MiB", "kept MiB", "quit s");
  for (int r = 0; r < repeats; ++r) {
    for (Case& c : cases) {
      const std::string eyes = eyesOut.empty() ? "" : eyesOut + "/" + c.file.substr(0, c.file.find('.')) + "-" +
                                                          c.base + (c.server ? "-server" : "") + ".png";
      Figures f;
      if (c.server) {
        ServerProcess server;
        std::string error;
        if (!server.start({dir + "/" + c.file}, error)) {
          std::printf("the server did not start: %s\n", error.c_str());
          return 1;
        }
        f = run(dir, dir + "/" + c.base, "", server.port(), eyes);
      } else {
        f = run(dir, dir + "/" + c.base, dir + "/" + c.file, 0, eyes);
      }
      c.still.push_back(f.still);
      print(c.name, f);
    }
  }
  std::printf("median still frame against its floor's (%d run%s each):\n", repeats, repeats == 1 ? "" : "s");
  for (const Case& c : cases) {
    if (c.floor.empty()) continue;
    const auto floor = std::find_if(cases.begin(), cases.end(), [&](const Case& o) { return o.name == c.floor; });
    const double a = median(c.still), b = median(floor->still);
    std::printf("  %-24s %8.1f ms against %8.1f ms: %.2fx\n", c.name.c_str(), a, b, a > 0 && b > 0 ? a / b : -1.0);
  }
  return 0;
}
