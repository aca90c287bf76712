// The real program against hostile or careless peers on the stand-in server: a participant that
// sends far more than can be drawn, a flood of connections and participants, and a server scene
// of thousands of parts under a sweeping laser, one of them with colons in its name.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVRStateListener.h"
#include "CVRStateUpdater.h"
#include "ProgramProcess.h"
#include "Properties.h"
#include "ServerConnection.h"
#include "ServerProcess.h"
#include "ServiceParticipant.h"
#include "TestScenes.h"

namespace {

const char* const kTitle = "Mavolin Quonix Virtual Reality";

// Resident memory of a process in kB, 0 when it cannot be read.
long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::unique_ptr<kvg::VRSharedState> sharedState(unsigned stamp) {
  auto s = std::make_unique<kvg::VRSharedState>();
  s->setTimeStamp(stamp);
  return s;
}

// n planes of origin, up, right each: a stack along z through the scene.
std::vector<double> planes(size_t n) {
  std::vector<double> v;
  for (size_t i = 0; i < n; ++i) {
    const double z = -0.5 + double(i % 100) * 0.01;
    const double plane[9] = {0.0, 0.0, z, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    v.insert(v.end(), plane, plane + 9);
  }
  return v;
}

// A client state standing beside the scene with a clip plane in hand.
std::unique_ptr<kvg::VRClientState> clientWithClipPlane() {
  auto s = std::make_unique<kvg::VRClientState>();
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double head[16] = {1, 0, 0, 0.5, 0, 1, 0, 1.6, 0, 0, 1, -1, 0, 0, 0, 1};
  s->setModel(identity);
  s->setView(head);
  s->setModelScale(1.0);
  s->setCompanionID(-1);
  const double none[9] = {kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL,
                          kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL,
                          kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL, kvg::VRClientState::NO_TOOL};
  s->setSeedPoint(none);
  s->setPlaneSection(none);
  const double clip[6] = {0.0, 0.0, 0.1, 0.0, 0.0, 1.0};
  s->setClipPlane(clip);
  return s;
}

class HostilePeerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    base = dir + "/base";
    makeBaseWithAssets(base);
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\n";
    journal = dir + "/journal.txt";
  }

  // A program of its own settings, script and eye folder (every tenth frame captured).
  std::unique_ptr<Program> startProgram(const std::string& name, int port, const std::string& script) {
    return std::make_unique<Program>(std::vector<std::string>{"127.0.0.1", std::to_string(port)},
                                     namedHeadsetEnvironment(dir, base, name, script));
  }
  std::string eyes(const std::string& name) const { return dir + "/eyes-" + name; }

  // Journal lines of one name: their arguments.
  std::vector<Properties> journalLines(const std::string& name) const {
    std::vector<Properties> out;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
      const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos || line.substr(a + 1, b - a - 1) != name) continue;
      Properties arguments;
      Properties::fromText(line.substr(b + 1), arguments);
      out.push_back(arguments);
    }
    return out;
  }

  void quitCleanly(Program& program) {
    const std::string window = program.waitForWindow(std::string("^") + kTitle);
    ASSERT_FALSE(window.empty());
    Program::settle();
    Program::keys(window, "ctrl+q");
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
  }

  std::string dir, base, journal;
};

}  // namespace

// A participant sends shared states with 20,000 plane sections, 2,000 iso values and 20 clip
// planes, and a client state with a clip plane while the shared ones fill the limit, then a
// plain state. The program refuses what it cannot draw with one line each, keeps drawing, and
// its memory stays within 1.5 times what it was. (bench_program_peers gives the frame rate
// before and after.)
TEST_F(HostilePeerProgram, OversizedStatesAreRefusedAndTheViewKeepsDrawing) {
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Orbit:3", "--journal", journal}, error)) << error;
  auto program = startProgram("p", server.port(), "rate 60\nleft position -0.3 1.2 -0.3\nright position 0.3 1.2 -0.3\n");
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(waitUntil([&] { return journalLines(":collab-receiver").size() >= 1 && leftEyeCount(eyes("p")) >= 3; },
                        90))
      << program->err();
  // A hundred frames on: past the start-up's own work.
  ASSERT_FALSE(leftEyeAfterNow(eyes("p"), *program, 10, 120).empty()) << program->err();
  const long memoryBefore = residentKb(program->pid());
  ASSERT_GT(memoryBefore, 0);

  ServiceParticipant hostile;
  ASSERT_TRUE(hostile.join(server.port(), 777, "SceneCanvas_1"));
  const std::string from = " from " + std::to_string(hostile.ts());
  auto sections = sharedState(1000);
  sections->setPlaneSections(planes(20000));
  hostile.send(std::move(sections));
  ASSERT_TRUE(waitUntil([&] { return countOf(program->err(), "refused 19984 plane sections") >= 1; }, 60))
      << program->err();
  auto iso = sharedState(2000);
  iso->setIsoValues(std::vector<kvg::VRSharedState::IsoValue>(2000, {"pressure", 0.5}));
  hostile.send(std::move(iso));
  ASSERT_TRUE(waitUntil([&] { return countOf(program->err(), "refused 1984 iso values") >= 1; }, 60))
      << program->err();
  auto clips = sharedState(3000);
  clips->setClipPlanes(planes(20));
  hostile.send(std::move(clips));
  ASSERT_TRUE(waitUntil([&] { return countOf(program->err(), "refused 14 clip planes") >= 1; }, 60))
      << program->err();
  // Six kept clip planes fill the limit: the participant's own plane is refused.
  hostile.send(clientWithClipPlane());
  EXPECT_TRUE(waitUntil(
      [&] { return countOf(program->err(), "Refused 1 clip planes of other participants beyond the limit") >= 1; }, 60))
      << program->err();
  hostile.send(sharedState(4000));
  ASSERT_TRUE(waitUntil([&] { return countOf(program->err(), "Shared scene 4000" + from + " applied") >= 1; }, 60))
      << program->err();
  // Each refusal was one line, however often the state was applied.
  EXPECT_EQ(countOf(program->err(), "refused 19984 plane sections"), 1) << program->err();
  EXPECT_EQ(countOf(program->err(), "refused 1984 iso values"), 1) << program->err();

  // A hundred frames more are drawn.
  EXPECT_FALSE(leftEyeAfterNow(eyes("p"), *program, 10, 120).empty()) << program->err();
  const long memoryAfter = residentKb(program->pid());
  std::cout << "resident " << memoryBefore / 1024 << " -> " << memoryAfter / 1024 << " MB" << std::endl;
  EXPECT_LE(double(memoryAfter), double(memoryBefore) * 1.5);
  quitCleanly(*program);
}

// Two programs see each other; then a crowd arrives: more raw connections than the server keeps,
// a hundred and fifty participants joining the programs' scene without ever reading, and one
// flooding it with states. The server stays up, the crowd is refused or dropped, and once it
// has gone a program that joins anew is seen by the other.
TEST_F(HostilePeerProgram, AFloodLeavesTheServiceRunningAndAvatarsSeen) {
  // The server's time-out drops silent participants. Under ThreadSanitizer this process joins them
  // so slowly that the first ones were dropped before a scene ever held 64: the time-out stretches
  // with the waits' deadlines.
  const int timeoutMs = 3000 * kDeadlineScale;
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Orbit:3", "--journal", journal, "--timeout", std::to_string(timeoutMs)}, error))
      << error;
  auto b = startProgram("b", server.port(), "rate 60\nleft position -0.3 1.2 -0.3\nright position 0.3 1.2 -0.3\n");
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(waitUntil([&] { return journalLines(":collab-join").size() >= 1; }, 90)) << b->err();
  auto a = startProgram("a", server.port(), "rate 60\nhead position 0.4 1.6 -0.9\nhead rotation 180 0 0\n");
  ASSERT_TRUE(a->started());
  ASSERT_TRUE(waitUntil([&] { return countOf(b->err(), " joined, colour ") >= 1; }, 90)) << b->err();

  // Raw connections that never greet.
  std::vector<int> sockets;
  for (int i = 0; i < 1500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) sockets.push_back(fd);
    else if (fd >= 0) ::close(fd);
    // In bursts the server can take, so that they reach it rather than the listen queue.
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Wait for the greeting time-out to free the server's threads again.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs + 1000));
  for (int fd : sockets) ::close(fd);

  // Silent participants: connected, never reading.
  struct Silent {
    CVRStateUpdater sender;
    CVRStateListener receiver;
  };
  std::vector<std::unique_ptr<Silent>> crowd;
  ServiceParticipant talker;
  ASSERT_TRUE(talker.join(server.port(), 900, "SceneCanvas_1"));
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::vector<double> seeds(30000, 0.25);
    for (unsigned stamp = 100000; flooding; stamp += 1000) {
      auto s = sharedState(stamp);
      s->setSeedPoints(seeds);
      talker.send(std::move(s));
      talker.send(clientWithClipPlane());
    }
  });
  for (int i = 0; i < 150; ++i) {
    auto s = std::make_unique<Silent>();
    s->sender.setSceneKey("SceneCanvas_1");
    if (s->sender.connect(talker.connection, 2000 + i)) s->receiver.connect(talker.connection, 2000 + i);
    crowd.push_back(std::move(s));
  }
  EXPECT_TRUE(waitUntil([&] { return !journalLines(":collab-refused").empty(); }, 30));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  flooding = false;
  flood.join();
  crowd.clear();
  EXPECT_TRUE(server.isRunning()) << server.output();

  // A leaves; started again, it joins and each sees the other.
  a->signal(SIGKILL);
  a->wait();
  const int joinedBefore = countOf(b->err(), " joined, colour ");
  auto again = startProgram("a2", server.port(), "rate 60\nhead position 0.4 1.6 -0.9\nhead rotation 180 0 0\n");
  ASSERT_TRUE(again->started());
  EXPECT_TRUE(waitUntil([&] { return countOf(b->err(), " joined, colour ") > joinedBefore; }, 90)) << b->err();
  EXPECT_TRUE(waitUntil([&] { return countOf(again->err(), " joined, colour ") >= 1; }, 90)) << again->err();
  EXPECT_EQ(again->err().find("refused this participant"), std::string::npos) << again->err();
  EXPECT_TRUE(server.isRunning()) << server.output();
  again->signal(SIGKILL);
  again->wait();
  quitCleanly(*b);
}

// A server scene of 2,000 point parts on the magenta plate (the software renderer draws each part on its
// own, so more would only measure its draw calls), and before them one large part whose name has
// colons. The laser sweeps across the parts and comes to rest on the large one: the view keeps
// drawing all the while, the server highlights the part by exactly its name, and Quit ends the
// program.
TEST_F(HostilePeerProgram, ThousandsOfPartsArePickedWhileTheLaserSweeps) {
  const std::string unusual = "PointPart Wing:3: a:b";
  std::ostringstream parts;
  int n = 0;
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 50; ++i, ++n)
      parts << "          p" << n << " { type = Part, part = point, name = \"PointPart " << n + 1
            << "\", position = [" << -0.98 + 0.04 * i << ", " << -0.78 + 0.04 * j << ", 0], size = 0.03 }\n";
  parts << "          wing { type = Part, part = point, name = \"" << unusual
        << "\", position = [0, 0, 0.3], size = 0.2 }\n";
  std::ofstream(dir + "/parts.txt") << plateScene(parts.str());
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({dir + "/parts.txt", "--journal", journal}, error)) << error;
  // The left hand holds its grip so that the right one points; the laser leaves the controller
  // straight ahead (-z) towards the model, whose centre stands at (0, 1, -2). The laser sweeps
  // across the parts from frame 40 on, then rests on the large part at the centre.
  std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nlaserAngle = 0\n"
                                         "toolsOffset = [0, 0, 0]\n";
  std::ostringstream script;
  script << "rate 60\nleft position -0.8 0.7 0\nleft press grip\nright position -0.9 0.8 -0.5\n";
  for (int k = 0; k <= 60; ++k)
    script << "frame " << 40 + 2 * k << "\nright position " << -0.9 + 0.03 * k << " " << 0.8 + 0.005 * k
           << " -0.5\n";
  script << "frame 170\nright position 0 1 -0.5\n";
  auto program = startProgram("p", server.port(), script.str());
  ASSERT_TRUE(program->started());

  const auto highlighted = [&](const std::string& name) {
    for (const Properties& h : journalLines("HighlightParts")) {
      std::vector<std::string> names;
      if (h.get("Parts", names) && names == std::vector<std::string>{name}) return true;
    }
    return false;
  };
  // Frames keep coming through the sweep and after it.
  EXPECT_TRUE(waitUntil([&] { return leftEyeCount(eyes("p")) >= 20 || program->poll(); }, 300)) << program->err();
  EXPECT_TRUE(waitUntil([&] { return highlighted(unusual) || program->poll(); }, 120)) << program->err();
  int gridHighlights = 0;
  for (const Properties& h : journalLines("HighlightParts")) {
    std::vector<std::string> names;
    if (h.get("Parts", names) && names.size() == 1 && names[0] != unusual && !names[0].empty()) ++gridHighlights;
  }
  EXPECT_GT(gridHighlights, 0);
  const int shown = leftEyeCount(eyes("p"));
  EXPECT_TRUE(waitUntil([&] { return leftEyeCount(eyes("p")) >= shown + 5 || program->poll(); }, 60));

  const std::string window = program->waitForWindow(std::string("^") + kTitle);
  ASSERT_FALSE(window.empty());
  Program::settle();
  const auto quit = std::chrono::steady_clock::now();
  Program::keys(window, "ctrl+q");
  ASSERT_TRUE(program->wait());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
  std::cout << "quit took " << seconds << " s" << std::endl;
  EXPECT_TRUE(program->exitedNormally()) << program->err();
}

// A server scene of 8,000 point parts: Quit ends the program by itself and cleanly, once the
// parts are drawn. (It used to take 45 s, then 3.3 s: the parts were taken apart one by one,
// each searched for in the renderer's list, and frames were drawn after Quit; bench_program_peers
// gives how long it takes against a frame's time.)
TEST_F(HostilePeerProgram, QuitEndsTheProgramWithEightThousandParts) {
  if (kSanitizedBuild) GTEST_SKIP() << "eight thousand parts at a sanitizer's pace: the sweep's Quit checks the end there";
  std::ostringstream parts;
  for (int n = 0; n < 8000; ++n)
    parts << "          p" << n << " { type = Part, part = point, name = \"PointPart " << n + 1 << "\", position = ["
          << -0.99 + 0.02 * (n % 100) << ", " << -0.79 + 0.02 * (n / 100) << ", 0], size = 0.01 }\n";
  std::ofstream(dir + "/parts.txt") << plateScene(parts.str());
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({dir + "/parts.txt", "--journal", journal}, error)) << error;
  auto program = startProgram("p", server.port(), "rate 60\n");
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(eyes("p") + "/frame-000030-left.png") || program->poll(); },
                        300))
      << program->err();
  ASSERT_FALSE(program->poll()) << program->err();

  const std::string window = program->waitForWindow(std::string("^") + kTitle);
  ASSERT_FALSE(window.empty());
  Program::settle();
  Program::focus(window);
  const auto quit = std::chrono::steady_clock::now();
  Program::keys(window, "ctrl+q");
  ASSERT_TRUE(program->wait());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
  std::cout << "quit took " << seconds << " s" << std::endl;
  EXPECT_TRUE(program->exitedNormally()) << program->err();
  EXPECT_EQ(program->exitCode(), 0) << program->err();
}
