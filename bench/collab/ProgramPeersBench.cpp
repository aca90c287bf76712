// The real program against its peers on the stand-in server, the figures the end-to-end tests
// leave out because a loaded machine sets them:
//   - how long Quit takes with a server scene of N point parts, against the time of a frame;
//   - how soon a participant killed outright leaves the other's scene;
//   - how soon both programs say a cut shared session, and a service that stopped (SIGSTOP: its
//     connections stay open and silent);
//   - eye captures per second (every tenth frame) before and after a participant's oversized
//     shared states (20,000 plane sections, 2,000 iso values) were refused;
//   - the program's resident memory over a hundred participants coming and going, ten at a time;
//   - frames per second of an unpaced headset with 63 other participants' avatars in view (the
//     service's limit of 64 in one scene), against none before they came and after they left.
//
//   bench_program_peers [parts,... (default 2000,8000)] [sections (default all: quit,killed,cut,
//                       stopped,oversized,memory,avatars)] [busy processes per core (default 0)]
//   bench_program_peers session [minutes (default 10)] [busy processes per core (default 0)]:
//                       only the two programs on one scene, how often a loss is said (3: beside
//                       the machine oversubscribed three times over)
//
// Needs a display (Xvfb is fine), xdotool, and the program, the server and the assets beside
// the bench (build/bin, or $QUONIX_BIN_DIR).
#include <signal.h>
#include <unistd.h>

#include <vtkMatrix4x4.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusyLoad.h"
#include "CVRStateUpdater.h"
#include "ProgramProcess.h"
#include "ServerConnection.h"
#include "ServerProcess.h"
#include "ServiceParticipant.h"
#include "TestScenes.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTitle = "^Mavolin Quonix Virtual Reality";
const char* const kSceneKey = "SceneCanvas_1";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Captures per second over five seconds.
double captureRate(const std::string& folder) {
  const int before = leftEyeCount(folder);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return (leftEyeCount(folder) - before) / secondsSince(start);
}

// One bench run's folder: a base with the assets, and each program's settings, script and eyes.
struct Run {
  std::string dir = makeTempDir();
  std::string base = dir + "/base";
  Run() {
    makeBaseWithAssets(base);
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\n";
  }
  ~Run() {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
  std::string eyes(const std::string& name) const { return dir + "/eyes-" + name; }
  std::unique_ptr<Program> start(const std::string& name, int port, const std::string& script) const {
    return std::make_unique<Program>(std::vector<std::string>{"127.0.0.1", std::to_string(port)},
                                     namedHeadsetEnvironment(dir, base, name, script));
  }
};

bool joined(const Program& p) { return countOf(p.err(), " joined, colour ") >= 1; }

// A server on the shared scene "Orbit:3" (with the arguments given) and two programs, started in
// the order of their names, that met in its scene; false, said, when one of them did not come.
struct MetPair {
  ServerProcess server;
  std::unique_ptr<Program> first, second;
  bool meet(const Run& run, const std::vector<std::string>& arguments, const std::string& firstName,
            const std::string& secondName, double seconds) {
    std::vector<std::string> all = {"--scene", "Orbit:3"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string error;
    if (!server.start(all, error)) return std::printf("the server did not start: %s\n", error.c_str()), false;
    first = run.start(firstName, server.port(), "rate 60\n");
    second = run.start(secondName, server.port(), "rate 60\n");
    if (waitUntil([&] { return joined(*first) && joined(*second); }, seconds)) return true;
    std::printf("the two did not meet\n");
    return false;
  }
};

void quitWithParts(int count) {
  Run run;
  std::ostringstream parts;
  for (int n = 0; n < count; ++n)
    parts << "          p" << n << " { type = Part, part = point, name = \"PointPart " << n + 1 << "\", position = ["
          << -0.99 + 0.02 * (n % 100) << ", " << -0.79 + 0.02 * (n / 100) << ", 0], size = 0.01 }\n";
  std::ofstream(run.dir + "/parts.txt") << plateScene(parts.str());
  ServerProcess server;
  std::string error;
  if (!server.start({run.dir + "/parts.txt"}, error)) {
    std::printf("%d parts: the server did not start: %s\n", count, error.c_str());
    return;
  }
  auto program = run.start("p", server.port(), "rate 60\n");
  const std::string at20 = run.eyes("p") + "/frame-000020-left.png", at30 = run.eyes("p") + "/frame-000030-left.png";
  if (!waitUntil([&] { return std::filesystem::exists(at30) || program->poll(); }, 600) || program->poll()) {
    std::printf("%d parts: no frame 30\n", count);
    return;
  }
  const double frame = std::chrono::duration<double>(std::filesystem::last_write_time(at30) -
                                                     std::filesystem::last_write_time(at20))
                           .count() /
                       10;
  const std::string window = program->waitForWindow(kTitle);
  Program::settle();
  Program::focus(window);
  const auto quit = Clock::now();
  Program::keys(window, "ctrl+q");
  const bool ended = program->wait();
  std::printf("%5d parts: Quit took %.2f s%s; a frame %.3f s\n", count, secondsSince(quit), ended ? "" : " (killed)",
              frame);
}

void killedParticipantLeaves() {
  Run run;
  MetPair pair;
  if (!pair.meet(run, {}, "b", "a", 120)) return;
  const auto &b = pair.first, &a = pair.second;
  const std::string avatar = b->err().substr(b->err().find("Avatar "));
  const std::string leftLine = avatar.substr(0, avatar.find(" joined")) + " left\n";
  a->signal(SIGKILL);
  const auto killed = Clock::now();
  const bool gone = waitUntil([&] { return countOf(b->err(), leftLine) >= 1; }, 60, 5);
  std::printf("killed participant's avatar gone after %.3f s%s\n", secondsSince(killed), gone ? "" : " (not gone)");
}

void cutSessionSaid() {
  Run run;
  MetPair pair;
  if (!pair.meet(run, {"--fault", "sever=:collab-join@3#1"}, "a", "b", 120)) return;
  const auto &a = pair.first, &b = pair.second;
  const ServerProcess& server = pair.server;
  setenv("QUONIX_BASE_DIR", run.base.c_str(), 1);
  const auto cut = Clock::now();
  {
    // The third join cuts everyone off.
    ServerConnection connection;
    connection.setHost("127.0.0.1");
    connection.setPort(server.port());
    connection.setTimeout(5000);
    CVRStateUpdater third;
    third.setSceneKey(kSceneKey);
    third.connect(connection, 0x7e57000003LL);
  }
  const std::string lost = "Warning: Lost the shared session";
  for (const Program* p : {a.get(), b.get()}) {
    const bool said = waitUntil([&] { return p->err().find(lost) != std::string::npos; }, 60, 5);
    std::printf("cut session said by %s after %.3f s%s\n", p == a.get() ? "A" : "B", secondsSince(cut),
                said ? "" : " (not said)");
  }
}

// Two programs on one scene; the server stops (SIGSTOP) while both send every frame: how soon
// each says so, and whether both are back in the scene once it goes on.
void stoppedServiceSaid() {
  Run run;
  MetPair pair;
  if (!pair.meet(run, {}, "a", "b", 180)) return;
  const auto &a = pair.first, &b = pair.second;
  ServerProcess& server = pair.server;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string lost = "Warning: Lost the shared session";
  ::kill(server.pid(), SIGSTOP);
  const auto stopped = Clock::now();
  double saidA = -1, saidB = -1;
  waitUntil(
      [&] {
        if (saidA < 0 && a->err().find(lost) != std::string::npos) saidA = secondsSince(stopped);
        if (saidB < 0 && b->err().find(lost) != std::string::npos) saidB = secondsSince(stopped);
        return saidA >= 0 && saidB >= 0;
      },
      30, 5);
  const std::string load = loadAverageText();
  ::kill(server.pid(), SIGCONT);
  for (const Program* p : {a.get(), b.get()}) {
    const double said = p == a.get() ? saidA : saidB;
    const std::string& err = p->err();
    const size_t at = err.find(lost);
    const std::string line = at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    if (said < 0)
      std::printf("stopped service not said by %s within 30 s\n", p == a.get() ? "A" : "B");
    else
      std::printf("stopped service said by %s after %.3f s (%s): %s\n", p == a.get() ? "A" : "B", said, load.c_str(),
                  line.c_str());
  }
  const auto resumed = Clock::now();
  const bool back = waitUntil([&] { return countOf(a->err(), " joined, colour ") >= 2 && countOf(b->err(), " joined, colour ") >= 2; }, 60);
  std::printf("both back in the scene after the service went on: %s (%.1f s)\n", back ? "yes" : "no", secondsSince(resumed));
}

// Two programs on one scene for that many minutes, with no fault: how often either says it lost
// the shared session (run it beside a load: a loaded but working service must never be taken for
// a stopped one).
void sharedSessionHolds(double minutes) {
  Run run;
  MetPair pair;
  if (!pair.meet(run, {}, "a", "b", 180)) return;
  const auto &a = pair.first, &b = pair.second;
  const auto start = Clock::now();
  const int framesA = leftEyeCount(run.eyes("a")), framesB = leftEyeCount(run.eyes("b"));
  std::this_thread::sleep_for(std::chrono::duration<double>(minutes * 60.0));
  const std::string lost = "Lost the shared session";
  std::printf("two programs on one scene for %.1f min (%s): losses said by A %d, by B %d; "
              "captures (every tenth frame) A %d, B %d\n",
              secondsSince(start) / 60.0, loadAverageText().c_str(), countOf(a->err(), lost), countOf(b->err(), lost),
              leftEyeCount(run.eyes("a")) - framesA, leftEyeCount(run.eyes("b")) - framesB);
  for (const Program* p : {a.get(), b.get()})
    if (countOf(p->err(), lost)) std::printf("%s\n", p->err().c_str());
}

void paceAroundOversizedStates() {
  Run run;
  ServerProcess server;
  std::string error;
  if (!server.start({"--scene", "Orbit:3"}, error)) return (void)std::printf("the server did not start: %s\n", error.c_str());
  auto program = run.start("p", server.port(), "rate 60\n");
  if (!waitUntil([&] { return joined(*program) || leftEyeCount(run.eyes("p")) >= 20; }, 120))
    return (void)std::printf("no frames\n");
  leftEyeAfterNow(run.eyes("p"), *program, 10, 120);
  const double before = captureRate(run.eyes("p"));
  setenv("QUONIX_BASE_DIR", run.base.c_str(), 1);
  ServiceParticipant hostile;
  if (!hostile.join(server.port(), 777, kSceneKey)) return (void)std::printf("the participant did not join\n");
  auto sections = std::make_unique<kvg::VRSharedState>();
  sections->setTimeStamp(1000);
  std::vector<double> planes;
  for (int i = 0; i < 20000; ++i) {
    const double plane[9] = {0.0, 0.0, -0.5 + (i % 100) * 0.01, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    planes.insert(planes.end(), plane, plane + 9);
  }
  sections->setPlaneSections(planes);
  sections->setIsoValues(std::vector<kvg::VRSharedState::IsoValue>(2000, {"pressure", 0.5}));
  hostile.shared->queueState(std::move(sections));
  if (!waitUntil([&] { return countOf(program->err(), "refused 19984 plane sections") >= 1; }, 120))
    return (void)std::printf("the plane sections were not refused\n");
  const double after = captureRate(run.eyes("p"));
  std::printf("captures per second (every tenth frame at 60 Hz): %.2f before, %.2f with the oversized state held\n",
              before, after);
  program->signal(SIGTERM);
  program->wait();
}

long residentKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Ten rounds of ten participants who join, show themselves and leave; the first round sets up
// what the avatars share, so the growth over the other ninety is what departures leave behind.
void memoryOverParticipants() {
  Run run;
  ServerProcess server;
  std::string error;
  if (!server.start({"--scene", "Orbit:3"}, error)) return (void)std::printf("the server did not start: %s\n", error.c_str());
  auto program = run.start("p", server.port(), "rate 60\n");
  if (!waitUntil([&] { return program->err().find("Shared scene 1 published") != std::string::npos; }, 120))
    return (void)std::printf("the program did not publish its scene\n");
  setenv("QUONIX_BASE_DIR", run.base.c_str(), 1);
  long afterFirstRound = 0;
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<ServiceParticipant>> participants;
    for (int i = 0; i < 10; ++i) {
      participants.push_back(std::make_unique<ServiceParticipant>());
      if (!participants.back()->join(server.port(), 0x7e57100000LL + round * 10 + i, kSceneKey))
        return (void)std::printf("a participant did not join\n");
      participants.back()->clients->queueState(presenceState(participants.back()->clients->getConnectionIds().first));
    }
    const int count = 10 * (round + 1);
    if (!waitUntil([&] { return countOf(program->err(), " joined, colour ") >= count; }, 60))
      return (void)std::printf("round %d: the participants were not seen\n", round);
    participants.clear();
    if (!waitUntil([&] { return countOf(program->err(), " left\n") >= count; }, 60))
      return (void)std::printf("round %d: the participants did not leave\n", round);
    if (round == 0) afterFirstRound = residentKilobytes(program->pid());
  }
  const long atEnd = residentKilobytes(program->pid());
  std::printf("resident memory after 10 participants came and went %ld MiB, after 100 %ld MiB (%+ld KiB)\n",
              afterFirstRound / 1024, atEnd / 1024, atEnd - afterFirstRound);
  program->signal(SIGTERM);
  program->wait();
}

// Frames a second of the program's headset over `seconds`, from its frame log.
double frameRate(const std::string& log, double seconds) {
  const size_t before = readFrameTimes(log).size();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::vector<double> times = readFrameTimes(log);
  const double elapsed = secondsSince(start);
  return (times.size() - before) / elapsed;
}

// A participant standing `distance` before the local user's head, `right` and `up` of its line of
// sight, facing the user: the local state with its head moved there and turned round, both hands
// before its head with their lasers on and their labels, every fourth one with its box shown.
std::unique_ptr<kvg::VRClientState> avatarInView(const kvg::VRClientState& local, unsigned colour, double right,
                                                 double up, double distance, bool box) {
  auto s = std::make_unique<kvg::VRClientState>(local);
  // Head := local head x (shift) x (half turn about y).
  const double place[16] = {-1, 0, 0, right, 0, 1, 0, up, 0, 0, -1, -distance, 0, 0, 0, 1};
  double view[16];
  vtkMatrix4x4::Multiply4x4(local.getView(), place, view);
  s->setView(view);
  s->setColorID(colour);
  s->setCompanionID(-1);
  s->setBoxVis(box);
  s->setSwapLR(false);
  s->clearSeedClipAndPlaneTools();
  s->setIsoField({"", kvg::VRClientState::NO_TOOL});
  for (int left = 0; left < 2; ++left) {
    kvg::VRClientController hand;
    // A hand 30 cm below and 25 cm before the head, 20 cm to its side, tilted up towards the user.
    const double tilt = 0.5;
    const double pose[16] = {1, 0, 0, left ? -0.2 : 0.2, 0, std::cos(tilt), -std::sin(tilt), -0.3,
                             0, std::sin(tilt), std::cos(tilt), -0.25, 0, 0, 0, 1};
    vtkMatrix4x4::Multiply4x4(view, pose, hand.ControllerTrafo);
    const double angle = 20.0 * 3.14159265358979 / 180.0;
    hand.LaserProps[0] = 0.0;
    hand.LaserProps[1] = -std::sin(angle);
    hand.LaserProps[2] = -std::cos(angle);
    hand.LaserProps[9] = 1.0;
    for (int j = 0; j < 4; ++j) hand.ControllerState[j] = j;
    hand.ControllerState[6] = -1;
    hand.ControllerState[7] = 1;
    hand.ControllerState[8] = 1;
    hand.Flag1 = true;
    s->setController(hand, left != 0);
  }
  return s;
}

// The frames a second before 63 participants come, with them in view and after they left.
void framesWithAvatars() {
  Run run;
  ServerProcess server;
  std::string error;
  if (!server.start({"--scene", "Orbit:3"}, error)) return (void)std::printf("the server did not start: %s\n", error.c_str());
  const std::string log = run.dir + "/frames-p.txt";
  std::map<std::string, std::string> environment =
      namedHeadsetEnvironment(run.dir, run.base, "p", "rate 0\n", 1000000);
  environment["QUONIX_VRSIM_FRAME_LOG"] = log;
  Program program({"127.0.0.1", std::to_string(server.port())}, environment);
  if (!waitUntil([&] { return program.err().find("Shared scene 1 published") != std::string::npos; }, 120))
    return (void)std::printf("the program did not publish its scene\n");
  setenv("QUONIX_BASE_DIR", run.base.c_str(), 1);
  constexpr int kCount = 63;
  std::vector<std::unique_ptr<ServiceParticipant>> participants;
  for (int i = 0; i < kCount; ++i) {
    participants.push_back(std::make_unique<ServiceParticipant>());
    if (!participants.back()->join(server.port(), 0x7e57200000LL + i, kSceneKey))
      return (void)std::printf("a participant did not join\n");
  }
  // The local user's state, as the others receive it.
  std::vector<kvg::VRClientState> states;
  if (!waitUntil(
          [&] {
            participants[0]->listener->getClientStates(states);
            return !states.empty();
          },
          60))
    return (void)std::printf("the program's state did not come\n");
  const kvg::VRClientState local = states.front();
  // Warm, then the figure without avatars.
  frameRate(log, 3.0);
  const double before = frameRate(log, 10.0);
  const long memoryBefore = residentKilobytes(program.pid());
  for (int i = 0; i < kCount; ++i) {
    // Nine columns of seven, 2.5 to 3.3 m away.
    const int column = i % 9, row = i / 9;
    participants[i]->clients->queueState(avatarInView(local, unsigned(participants[i]->clients->getConnectionIds().first),
                                                      (column - 4) * 0.4, (row - 3) * 0.3, 2.5 + 0.4 * (i % 3),
                                                      i % 4 == 0));
  }
  if (!waitUntil([&] { return countOf(program.err(), " joined, colour ") >= kCount; }, 120))
    return (void)std::printf("the participants were not seen\n");
  frameRate(log, 3.0);
  const double with = frameRate(log, 10.0);
  const long memoryWith = residentKilobytes(program.pid());
  // As people stand: every head and hand moves a little, each participant sending 30 states a
  // second.
  std::atomic<bool> moving{true};
  std::thread mover([&] {
    for (int step = 0; moving; ++step) {
      for (int i = 0; i < kCount; ++i) {
        const int column = i % 9, row = i / 9;
        const double sway = 0.03 * std::sin(0.2 * step + i);
        participants[i]->clients->queueState(avatarInView(local, unsigned(participants[i]->clients->getConnectionIds().first),
                                                          (column - 4) * 0.4 + sway, (row - 3) * 0.3, 2.5 + 0.4 * (i % 3),
                                                          i % 4 == 0));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });
  frameRate(log, 3.0);
  const double withMoving = frameRate(log, 10.0);
  moving = false;
  mover.join();
  participants.clear();
  if (!waitUntil([&] { return countOf(program.err(), " left\n") >= kCount; }, 120))
    return (void)std::printf("the participants did not leave\n");
  frameRate(log, 3.0);
  const double after = frameRate(log, 10.0);
  const long memoryAfter = residentKilobytes(program.pid());
  std::printf("frames per second (unpaced headset): %.2f alone, %.2f with %d avatars in view (%.2fx), %.2f after they left\n",
              before, with, kCount, with > 0 ? before / with : 0.0, after);
  std::printf("frames per second with the %d avatars moving: %.2f (%.2fx)\n", kCount, withMoving,
              withMoving > 0 ? before / withMoving : 0.0);
  std::printf("resident memory: %ld MiB alone, %ld MiB with them, %ld MiB after they left\n", memoryBefore / 1024,
              memoryWith / 1024, memoryAfter / 1024);
  program.signal(SIGTERM);
  program.wait();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const TempDirsRemoval removal;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_program_peers needs a display (run it under xvfb-run)\n");
    return 1;
  }
  if (!std::getenv("QUONIX_BIN_DIR")) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    setenv("QUONIX_BIN_DIR", (self.substr(0, self.find_last_of('/')) + "/../bin").c_str(), 1);
  }
  if (argc > 1 && std::string(argv[1]) == "session") {
    const BusyLoad load(argc > 3 ? std::max(0, std::atoi(argv[3])) : 0);
    std::printf("%zu busy processes beside the bench\n", load.pids.size());
    sharedSessionHolds(argc > 2 ? std::max(0.1, std::atof(argv[2])) : 10.0);
    return 0;
  }
  std::vector<int> counts = {2000, 8000};
  if (argc > 1) {
    counts.clear();
    std::istringstream in(argv[1]);
    for (std::string item; std::getline(in, item, ',');)
      if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  }
  const std::string sections = argc > 2 ? argv[2] : "quit,killed,cut,stopped,oversized,memory,avatars";
  const BusyLoad load(argc > 3 ? std::max(0, std::atoi(argv[3])) : 0);
  if (!load.pids.empty()) std::printf("%zu busy processes beside the bench\n", load.pids.size());
  const auto wanted = [&](const char* name) { return ("," + sections + ",").find("," + std::string(name) + ",") != std::string::npos; };
  if (wanted("quit"))
    for (int count : counts) quitWithParts(count);
  if (wanted("killed")) killedParticipantLeaves();
  if (wanted("cut")) cutSessionSaid();
  if (wanted("stopped")) stoppedServiceSaid();
  if (wanted("oversized")) paceAroundOversizedStates();
  if (wanted("memory")) memoryOverParticipants();
  if (wanted("avatars")) framesWithAvatars();
  return 0;
}
