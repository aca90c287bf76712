// The real program against the real stand-in server over loopback, on the simulated headset:
// the scene picker, the chosen scene in both eyes and the title, the live simulation moving it,
// a scene with volumes drawn by both buffers,
// Disconnect closing the view on both scene connections and leaving no thread behind, the error
// box of every failure of a server opening, and a server that dies or talks nonsense in the
// middle of a session.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EyeImages.h"
#include "HeadsetFrameWalk.h"
#include "ProgramProcess.h"
#include "ServerProcess.h"
#include "TestScenes.h"

namespace {
const char* const kTitle = "Mavolin Quonix Virtual Reality";
// Quotes and a backslash in a scene name must not break the generated picker.
const char* const kOddName = "Beta \"quoted\" \\ scene";

// Pixels of the generated scene's orange square (lit, so only the hue is checked).
int orangePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 120 && qRed(p) > qGreen(p) + 40 && qGreen(p) > qBlue(p) + 40) ++count;
    }
  return count;
}

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++count;
  return count;
}

struct JournalEntry {
  std::string connection, name, arguments;
};

std::vector<JournalEntry> readJournal(const std::string& path) {
  std::vector<JournalEntry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return out;
}

// How often the server received the command.
size_t timesReceived(const std::string& journal, const std::string& name) {
  size_t n = 0;
  for (const JournalEntry& e : readJournal(journal)) n += e.name == name;
  return n;
}

std::set<std::string> connectionsThatSent(const std::vector<JournalEntry>& journal, const std::string& name) {
  std::set<std::string> out;
  for (const JournalEntry& e : journal)
    if (e.name == name) out.insert(e.connection);
  return out;
}

class ServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    base = dir + "/base";
    binDir = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
    makeBaseWithAssets(base);
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\n";
    std::ofstream(dir + "/vrsim.txt") << "rate 60\nleft position -1 1 2\nright position 1 1 2\n";
    captures = dir + "/eyes";
    journal = dir + "/journal.txt";
  }

  std::map<std::string, std::string> environment(const std::string& frames) const {
    return headsetEnvironment(dir, base, captures, frames);
  }

  void startServer(ServerProcess& server, std::vector<std::string> args) {
    // The server drops a viewer that leaves a notification unread for its time-out (10 s). A
    // sanitized program on a loaded machine reads the live sample's 3 MB updates slower than that.
    if (kSanitizedBuild && std::find(args.begin(), args.end(), "--timeout") == args.end())
      args.insert(args.end(), {"--timeout", "120000"});
    args.push_back("--journal");
    args.push_back(journal);
    std::string error;
    ASSERT_TRUE(server.start(args, error)) << error;
  }

  std::string eyeFile(int frame, const char* side) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, side);
    return captures + name;
  }
  QImage eye(int frame, const char* side) const { return QImage(QString::fromStdString(eyeFile(frame, side))); }

  // Waits for the error box and the message the program logs with it; closes the box.
  void expectErrorBox(Program& program, const std::string& text, int seconds = 60) {
    bool logged = false;
    for (int i = 0; i < seconds * 10 && !logged; ++i) {
      logged = program.err().find(text) != std::string::npos;
      if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(logged) << "expected \"" << text << "\" in:\n" << program.err();
    std::vector<std::string> boxes;
    for (int i = 0; i < 100 && boxes.empty(); ++i) {
      boxes = program.windows(std::string("^") + kTitle + "$");
      if (boxes.size() < 2) boxes.clear();
      if (boxes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(boxes.empty()) << "no error box";
    Program::settle();
    Program::keys(boxes.back(), "Return");
    for (int i = 0; i < 50 && program.windows(std::string("^") + kTitle + "$").size() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // File/Connect to 127.0.0.1 at the port, typed into the server dialog.
  static void connectThroughDialog(Program& program, const std::string& window, const std::string& port) {
    Program::settle();
    Program::keys(window, "ctrl+c");
    const std::string dialog = program.waitForWindow("server dialog$");
    ASSERT_FALSE(dialog.empty()) << "no server dialog";
    Program::settle();
    Program::keys(dialog, "ctrl+a");
    Program::type(dialog, "127.0.0.1");
    Program::keys(dialog, "Tab ctrl+a");
    Program::type(dialog, port);
    Program::keys(dialog, "Tab Return");
  }

  void quitCleanly(Program& program, const std::string& window) {
    Program::settle();
    Program::keys(window, "ctrl+q");
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
    EXPECT_EQ(program.err().find("Destroyed while thread"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("Threading model violation"), std::string::npos) << program.err();
  }

  // Quits the way named ("SIGTERM", "close": the window's close button, "ctrl+q") while a server
  // request waits, and prints how long the end took. The quit gives the request up: the program
  // ends in order, neither waiting for the request's time-out nor reporting it as a failure.
  void quitDuringARequest(Program& program, const std::string& window, const std::string& way) {
    const auto asked = std::chrono::steady_clock::now();
    if (way == "SIGTERM") program.signal(SIGTERM);
    if (way == "close") {
      ASSERT_TRUE(requestClose(window));
    }
    if (way == "ctrl+q") Program::keys(window, "ctrl+q");
    ASSERT_TRUE(program.wait()) << program.err();
    std::cout << way << " ended the program after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s" << std::endl;
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
    EXPECT_EQ(program.err().find("timed out after"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("Error"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("Destroyed while thread"), std::string::npos) << program.err();
  }

  std::string binDir, dir, base, captures, journal;
};

const std::string kMainPattern = std::string("^") + kTitle;
// The live scene's captures run to this frame (40 s at the script's 60 frames a second).
constexpr int kLastCapture = 2400;
// How long a capture may take to appear: a wait ends as soon as it does, and under the thread
// sanitizer the program reaches frame 140 only after well over 90 s.
constexpr int kCaptureWait = 600;
}  // namespace

TEST_F(ServerProgram, PickedSceneReachesBothEyesAnimatesAndDisconnects) {
  // The model 1.6 m wide: at the fixture's 0.4 m its circling sphere is a few pixels across, and
  // two of its steps differ by only 35 to 50 pixels.
  std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 1.6\n";
  ServerProcess server;
  startServer(server, {"--live", "--frame-interval", "100", "--scene", "Orbit:8", "--scene", kOddName});
  const std::string port = std::to_string(server.port());
  // A capture every 20 frames: frame 20 shows the first scene, the later ones its motion.
  std::string frames;
  for (int f = 20; f <= kLastCapture; f += 20) frames += (f > 20 ? "," : "") + std::to_string(f);
  Program program({"127.0.0.1", port}, environment(frames));
  ASSERT_TRUE(program.started());
  const std::string picker = program.waitForWindow("^Select scene$");
  ASSERT_FALSE(picker.empty()) << program.err();
  Program::settle();
  Program::keys(picker, "Return");  // the first scene is checked
  EXPECT_TRUE(program.waitForWindowGone("^Select scene$"));
  ASSERT_TRUE(waitForFile(eyeFile(140, "right"), program, kCaptureWait)) << program.err();
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(shell("xdotool getwindowname " + window), std::string(kTitle) + " - 127.0.0.1:" + port + ", Orbit");

  // The live simulation moves the model. Its scene is periodic (8 steps of 100 ms, on the
  // server's clock) and any one later capture may land on frame 20's step, so the captures are
  // looked at in turn until one differs from frame 20 in both eyes: a scene that moves shows
  // several of its steps within a few seconds, a scene that stands still never does.
  int later = 0;
  for (int next = 40; next <= kLastCapture && later == 0; next += 20) {
    ASSERT_TRUE(waitForFile(eyeFile(next, "right"), program, kCaptureWait)) << program.err();
    if (differingPixels(eye(20, "left"), eye(next, "left")) > 50 &&
        differingPixels(eye(20, "right"), eye(next, "right")) > 50)
      later = next;
  }
  ASSERT_NE(later, 0) << "no capture up to frame " << kLastCapture << " shows the model moved";
  for (const char* side : {"left", "right"}) {
    EXPECT_GT(orangePixels(eye(20, side)), 20) << side;
    EXPECT_GT(differingPixels(eye(20, side), eye(later, side)), 50) << side;
  }

  // Both scene connections opened the view; Disconnect closes it on exactly those.
  const auto opened = connectionsThatSent(readJournal(journal), "ViewObject.openView");
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(hasThread(program.pid(), "VRCommands"));
  EXPECT_TRUE(hasThread(program.pid(), "notify-reader"));
  Program::settle();
  Program::keys(window, "ctrl+d");
  std::set<std::string> closed;
  for (int i = 0; i < 100 && closed.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = connectionsThatSent(readJournal(journal), "ViewObject.closeView");
  }
  EXPECT_EQ(closed, opened);
  // All four connections went with their threads.
  for (int i = 0; i < 50 && connectionsThatSent(readJournal(journal), ":disconnect").size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(connectionsThatSent(readJournal(journal), ":disconnect").size(), 4u);
  EXPECT_FALSE(hasThread(program.pid(), "VRCommands"));
  EXPECT_FALSE(hasThread(program.pid(), "notify-reader"));
  EXPECT_EQ(shell("xdotool getwindowname " + window), kTitle);
  quitCleanly(program, window);
}

// The sample's scene has volumes. The first frame of each buffer renders them once off-stereo on
// the render thread, whose pipeline updates are frozen from its first frame on: the buffer shown
// after the first swap draws its volumes for the first time on a frozen thread.
TEST_F(ServerProgram, SceneWithVolumesShowsAfterTheSwaps) {
  ServerProcess server;
  startServer(server, {"--live", "--frame-interval", "100", binDir + "/sample_vr.sce"});
  Program program({"127.0.0.1", std::to_string(server.port())}, environment("140"));
  ASSERT_TRUE(program.started());
  const std::string picker = program.waitForWindow("^Select scene$");
  ASSERT_FALSE(picker.empty()) << program.err();
  Program::settle();
  Program::keys(picker, "Return");
  ASSERT_TRUE(waitForFile(eyeFile(140, "right"), program, kCaptureWait)) << program.err();
  // The model is shown small here; the room around it is grey.
  for (const char* side : {"left", "right"}) EXPECT_GT(colourfulPixels(eye(140, side)), 30) << side;
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  quitCleanly(program, window);
}

TEST_F(ServerProgram, SwitchSceneShowsThePickerAndClosingTheWindowClosesTheView) {
  ServerProcess server;
  // The first two replies lack the names: the program asks again, once a second.
  startServer(server, {"--scene", kOddName, "--fault", "omit=SceneGraphExportImport.getSceneNames#2"});
  const std::string port = std::to_string(server.port());
  const std::string title = std::string(kTitle) + " - 127.0.0.1:" + port + ", " + kOddName;
  Program program({"127.0.0.1", port}, environment("1"));
  ASSERT_TRUE(program.started());
  // One scene: it opens without a picker.
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  std::string shown;
  for (int i = 0; i < 300 && shown != title; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = shell("xdotool getwindowname " + window);
  }
  ASSERT_EQ(shown, title) << program.err();
  EXPECT_TRUE(program.windows("^Select scene$").empty());
  std::vector<JournalEntry> asked;
  for (const JournalEntry& e : readJournal(journal))
    if (e.name == "SceneGraphExportImport.getSceneNames") asked.push_back(e);
  EXPECT_EQ(asked.size(), 3u);

  // Switch Scene always asks, even for one scene; the name with quotes comes back as it is.
  Program::settle();
  Program::keys(window, "ctrl+s");
  const std::string picker = program.waitForWindow("^Select scene$");
  ASSERT_FALSE(picker.empty()) << program.err();
  Program::settle();
  Program::keys(picker, "Return");
  EXPECT_TRUE(program.waitForWindowGone("^Select scene$"));
  for (int i = 0; i < 300 && connectionsThatSent(readJournal(journal), "ViewObject.openView").size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(connectionsThatSent(readJournal(journal), "ViewObject.openView").size(), 4u);
  shown.clear();
  for (int i = 0; i < 300 && shown != title; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = shell("xdotool getwindowname " + window);
  }
  EXPECT_EQ(shown, title);

  // Closing the window closes the view on the scene connections of the second opening.
  Program::settle();
  ASSERT_TRUE(requestClose(window));
  ASSERT_TRUE(program.wait());
  EXPECT_EQ(program.exitCode(), 0) << program.err();
  EXPECT_EQ(program.err().find("Destroyed while thread"), std::string::npos) << program.err();
  const auto journalLines = readJournal(journal);
  EXPECT_EQ(connectionsThatSent(journalLines, "ViewObject.closeView").size(), 4u);
}

// A part that nobody highlights may say so with an empty list: the scene opens from its file and
// from the server that serves that file, and the plate is shown both times.
TEST_F(ServerProgram, APartHighlightedByNobodyOpensFromTheFileAndFromTheServer) {
  const std::string file = dir + "/nobody.sce";
  std::ofstream(file) << plateScene(
      "          probe { type = Part, part = point, name = \"PointPart 1\", position = [0.5, 0.5, 0.2],\n"
      "                  size = 0.1, highlightedBy = [] }\n");
  {
    Program program({file}, environment("60"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitForFile(eyeFile(60, "right"), program, kCaptureWait)) << program.err();
    EXPECT_GT(magenta(eye(60, "left")).count, 30) << program.err();
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(shell("xdotool getwindowname " + window), std::string(kTitle) + " - nobody");
    quitCleanly(program, window);
  }
  shell("rm -rf '" + captures + "'");
  ServerProcess server;
  startServer(server, {file});
  Program program({"127.0.0.1", std::to_string(server.port())}, environment("60"));
  ASSERT_TRUE(program.started());
  // The server's only scene opens without a picker.
  ASSERT_TRUE(waitForFile(eyeFile(60, "right"), program, kCaptureWait)) << program.err();
  EXPECT_GT(magenta(eye(60, "left")).count, 30) << program.err();
  EXPECT_EQ(program.err().find("highlightedBy"), std::string::npos) << program.err();
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(shell("xdotool getwindowname " + window),
            std::string(kTitle) + " - 127.0.0.1:" + std::to_string(server.port()) + ", Magenta plate");
  quitCleanly(program, window);
}

TEST_F(ServerProgram, EveryFailedOpeningShowsItsErrorBox) {
  struct Case {
    const char* what;
    std::vector<std::string> serverArgs;  // empty: nothing listens
    std::string text;                     // after "host: 127.0.0.1, port: <port>. " where it says so
  } cases[] = {
      {"nothing listening", {}, "Error connecting to host: 127.0.0.1, port: PORT. Cannot create command socket. "},
      {"scene key refused",
       {"--fault", "refuse=SceneGraphExportImport.getObjectKeyFromSceneName"},
       "SceneGraphExportImport.getObjectKeyFromSceneName failed.\nThe server refused "
       "SceneGraphExportImport.getObjectKeyFromSceneName. Possible version mismatch or server connection mode is "
       "not set to 'Collaboration'."},
      {"collaborative service",
       {"--fault", "refuse=StartCollaborativeVRServer"},
       "Error connecting to host: 127.0.0.1, port: PORT. Cannot create collaborative VR server. "},
      {"server dies mid-session",
       {"--live", "--frame-interval", "100", "--fault", "die=SceneGraphExportImport.sceneUpdate@6"},
       // The server may die while the opening's last step ("EnableVRMode") still waits for it,
       // or after: either way the lost connection is the box, its reason on a line of its own.
       "Connection to host: 127.0.0.1, port: PORT failed.\n"},
      {"scene list never answered",
       {"--timeout", "60000", "--fault", "silent=SceneGraphExportImport.getSceneNames"},
       "Error getting scene list from host: 127.0.0.1, port: PORT. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess server;
    int port = 0;
    if (c.serverArgs.empty()) {
      ServerProcess probe;  // a port that was free a moment ago
      startServer(probe, {"--scene", "X"});
      port = probe.port();
      probe.stop(SIGTERM);
    } else {
      std::vector<std::string> args = c.serverArgs;
      args.insert(args.end(), {"--scene", "Only:4"});
      startServer(server, args);
      port = server.port();
    }
    std::string text = c.text;
    const size_t at = text.find("PORT");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
    Program program({"127.0.0.1", std::to_string(port)}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    expectErrorBox(program, text);
    // A reason on a line of its own begins as a sentence does.
    if (text.back() == '\n') {
      const std::string err = program.err();
      const size_t reason = err.find(text) + text.size();
      ASSERT_LT(reason, err.size()) << err;
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(err[reason]))) << err;
    }
    EXPECT_EQ(shell("xdotool getwindowname " + window), kTitle);
    EXPECT_FALSE(hasThread(program.pid(), "VRCommands"));
    quitCleanly(program, window);
  }
}

// A server that trickles its reply a byte at a time, each byte in time for a single read, is
// held to one deadline for the whole reply; and a quit does not wait for it at all.
TEST_F(ServerProgram, AByteAtATimeReplyMeetsOneDeadlineAndQuitOrCloseDoesNotWaitForIt) {
  ServerProcess server;
  startServer(server, {"--timeout", "600000", "--fault", "trickle=SceneGraphExportImport.getSceneNames", "--scene",
                       "Only:4"});
  const std::string port = std::to_string(server.port());
  {
    Program program({"127.0.0.1", port}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    // The reply would take minutes at this pace, each byte in time for a read: only the request's
    // one 10 s deadline for all of it fails the opening.
    expectErrorBox(program, "Error getting scene list from host: 127.0.0.1, port: " + port + ". ");
    quitCleanly(program, window);
  }
  // SIGTERM, the window's close button and Quit (Ctrl+Q) in the middle of the trickled reply:
  // asked as soon as the server has the request, so a program that waited for the reply would end
  // only at the request's 10 s deadline, saying that it timed out. The program gives the request
  // up instead (what it says of that names no time-out), however long its own ending takes on a
  // loaded machine.
  auto asks = [&] { return timesReceived(journal, "SceneGraphExportImport.getSceneNames"); };
  for (const std::string way : {"SIGTERM", "close", "ctrl+q"}) {
    SCOPED_TRACE(way);
    const size_t asksBefore = asks();
    Program program({"127.0.0.1", port}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    Program::settle();  // the window takes keys
    for (int i = 0; i < 1200 && asks() == asksBefore && !program.poll(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(asks(), asksBefore) << program.err();
    quitDuringARequest(program, window, way);
  }
}

TEST_F(ServerProgram, ServerFaultsMidSessionLeaveTheProgramUsable) {
  struct Case {
    const char* what;
    const char* fault;
  } cases[] = {
      {"killed mid-frame", "truncate=SceneGraphExportImport.sceneUpdate@4"},
      {"malformed frame", "garbage=SceneGraphExportImport.sceneUpdate@4"},
      {"oversized frame", "oversized=SceneGraphExportImport.sceneUpdate@4"},
  };
  ServerProcess healthy;
  startServer(healthy, {"--scene", "Ball"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess faulty;
    startServer(faulty, {"--live", "--frame-interval", "150", "--scene", "Orbit:4", "--fault", c.fault});
    Program program({"127.0.0.1", std::to_string(faulty.port())}, environment("5"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    expectErrorBox(program, "Connection to host: 127.0.0.1, port: " + std::to_string(faulty.port()) + " failed.\n");
    // Still usable: File/Connect opens the healthy server's scene.
    connectThroughDialog(program, window, std::to_string(healthy.port()));
    const std::string expected = std::string(kTitle) + " - 127.0.0.1:" + std::to_string(healthy.port()) + ", Ball";
    std::string title;
    for (int i = 0; i < 300 && title != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      title = shell("xdotool getwindowname " + window);
    }
    EXPECT_EQ(title, expected) << program.err();
    quitCleanly(program, window);
  }
}

namespace {
// Waits until the main window's title holds the text (is the text, when whole); false when the
// program ended first.
bool waitForTitleWith(Program& program, const std::string& window, const std::string& text, bool whole = false,
                      int seconds = 60) {
  for (int i = 0; i < seconds * 20; ++i) {
    const std::string title = shell("xdotool getwindowname " + window);
    if (whole ? title == text : title.find(text) != std::string::npos) return true;
    if (program.poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Milliseconds from the signal until the program has ended; -1 when it did not end in a minute.
long endsAfterSignal(Program& program, int signal) {
  const auto asked = std::chrono::steady_clock::now();
  program.signal(signal);
  if (!waitUntil([&] { return program.poll(); }, 60, 10)) return -1;
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
}
}  // namespace

// A server that stalls one step of the opening (it answers, but after a minute): the window
// stays responsive while the step waits, the opening fails with its box at the step's time-out
// (not by the server's late answer), and SIGTERM in the wait ends the program.
TEST_F(ServerProgram, AStalledServerStepHoldsNeitherTheWindowNorTheExit) {
  struct Case {
    const char* step;
    std::string stalledTitle;  // in the window title while the step waits
    std::string text;             // the error box
  } cases[] = {
      {":notify-socket", " - notify server", "Error connecting to host: 127.0.0.1, port: PORT. Cannot create notification socket. "},
      {"EnableVRMode", ", Only - enabling VR mode", "Connection to host: 127.0.0.1, port: PORT failed.\nNo reply to EnableVRMode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ServerProcess server;
    startServer(server, {"--stall", "60000", "--fault", std::string("stall=") + c.step, "--scene", "Only:4"});
    const std::string port = std::to_string(server.port());
    std::string text = c.text;
    text.replace(text.find("PORT"), 4, port);
    {
      Program program({"127.0.0.1", port}, environment("1"));
      ASSERT_TRUE(program.started());
      const std::string window = program.waitForWindow(kMainPattern);
      ASSERT_FALSE(window.empty());
      ASSERT_TRUE(waitForTitleWith(program, window, c.stalledTitle)) << program.err();
      const auto stalled = std::chrono::steady_clock::now();
      // Help/About opens while the step waits.
      Program::keys(window, "F1");
      const auto asked = std::chrono::steady_clock::now();
      std::string about;
      for (int i = 0; i < 200 && about.empty(); ++i) {
        const std::vector<std::string> found = program.windows("^About ");
        if (!found.empty()) about = found.front();
        if (about.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_FALSE(about.empty()) << "no about box";
      const auto aboutAfter = std::chrono::steady_clock::now() - asked;
      std::cout << c.step << " stalled: the about box opened after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(aboutAfter).count() << " ms" << std::endl;
      // It opened while the step still waited.
      EXPECT_EQ(program.err().find(text), std::string::npos) << program.err();
      ASSERT_TRUE(requestClose(about));
      ASSERT_TRUE(program.waitForWindowGone("^About "));
      // The step's 10 s time-out ends the opening, with a box that names the missing reply; the
      // server's answer after 60 s would open the scene instead.
      expectErrorBox(program, text);
      const auto failedAfter = std::chrono::steady_clock::now() - stalled;
      std::cout << c.step << " stalled: the opening failed after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(failedAfter).count() << " ms" << std::endl;
      EXPECT_EQ(shell("xdotool getwindowname " + window), kTitle);
      quitCleanly(program, window);
    }
    {
      Program program({"127.0.0.1", port}, environment("1"));
      ASSERT_TRUE(program.started());
      const std::string window = program.waitForWindow(kMainPattern);
      ASSERT_FALSE(window.empty());
      ASSERT_TRUE(waitForTitleWith(program, window, c.stalledTitle)) << program.err();
      const long ms = endsAfterSignal(program, SIGTERM);
      std::cout << c.step << " stalled: SIGTERM ended the program after " << ms << " ms" << std::endl;
      ASSERT_GE(ms, 0) << program.err();
      // A program that waited for the step would end at its 10 s time-out with the step's failure;
      // the step the quit gave up is none.
      EXPECT_EQ(program.err().find("Error"), std::string::npos) << program.err();
      EXPECT_TRUE(program.exitedNormally()) << program.err();
      EXPECT_EQ(program.exitCode(), 0) << program.err();
    }
  }
}

// The server is lost while the main window is unmapped: the reset after the failure does not
// wait for a frame of the hidden window, and SIGTERM or the window's close end the program.
TEST_F(ServerProgram, AServerLostWhileTheWindowIsHiddenHoldsNoExit) {
  for (const std::string way : {"SIGTERM", "close"}) {
    SCOPED_TRACE(way);
    ServerProcess server;
    startServer(server, {"--live", "--frame-interval", "200", "--scene", "Orbit:4"});
    const std::string port = std::to_string(server.port());
    Program program({"127.0.0.1", port}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForTitleWith(program, window, std::string(kTitle) + " - 127.0.0.1:" + port + ", Orbit", true))
        << program.err();
    shell("xdotool windowunmap --sync " + window);
    EXPECT_TRUE(program.windows(kMainPattern).empty());
    server.stop(SIGKILL);
    // The failure is reported once the view has been reset.
    const std::string text = "Connection to host: 127.0.0.1, port: " + port + " failed.\n";
    bool logged = false;
    for (int i = 0; i < 300 && !logged; ++i) {
      logged = program.err().find(text) != std::string::npos;
      if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(logged) << program.err();
    // Its box (the only window left on screen) is closed as a user would: a window under a modal
    // box takes no close.
    std::string box;
    for (int i = 0; i < 100 && box.empty(); ++i) {
      const std::vector<std::string> boxes = program.windows(std::string("^") + kTitle + "$");
      if (!boxes.empty()) box = boxes.front();
      if (box.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(box.empty()) << "no error box";
    ASSERT_NE(box, window);
    Program::settle();
    Program::keys(box, "Return");
    ASSERT_TRUE(program.waitForWindowGone(std::string("^") + kTitle + "$"));
    long ms = -1;
    if (way == "SIGTERM") {
      ms = endsAfterSignal(program, SIGTERM);
    } else {
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_TRUE(requestClose(window));
      if (waitUntil([&] { return program.poll(); }, 60, 10))
        ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
    }
    std::cout << "window hidden, server lost: " << way << " ended the program after " << ms << " ms" << std::endl;
    ASSERT_GE(ms, 0) << program.err();
    // A program waiting for a frame of the hidden window never ends (the minute above).
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
  }
}

// The quick-start panel's dark blue-grey face (the palette's colour family) in an eye image.
int quickStartFacePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) < 60 && qGreen(p) > qRed(p) + 8 && qBlue(p) > qGreen(p) + 8 && qBlue(p) < 110) ++count;
    }
  return count;
}

// Help/Quick Start typed while a server scene opens takes effect once the scene is in place: it
// opens that scene's quick-start panel (on the left controller, held in view) instead of opening
// the sample scene over it. A run without the key is the comparison.
TEST_F(ServerProgram, QuickStartTypedDuringAnOpeningOpensThePanelOfTheOpenedScene) {
  ServerProcess server;
  // "EnableVRMode" answers after 3 s, well inside its time-out: time to type.
  startServer(server, {"--stall", "3000", "--fault", "stall=EnableVRMode", "--scene", "Only:4"});
  const std::string port = std::to_string(server.port());
  const std::string sceneTitle = std::string(kTitle) + " - 127.0.0.1:" + port + ", Only";
  std::ofstream(dir + "/vrsim.txt") << "rate 60\nleft position -0.1 1.25 -0.3\nright position 1 1 2\n";
  int faces[2] = {0, 0};
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "Ctrl+T typed" : "nothing typed");
    shell("rm -rf '" + captures + "'");
    std::map<std::string, std::string> env = environment("");
    env.erase("QUONIX_VRSIM_CAPTURE_FRAMES");
    env["QUONIX_VRSIM_CAPTURE_EVERY"] = "20";
    Program program({"127.0.0.1", port}, env);
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForTitleWith(program, window, ", Only - enabling VR mode")) << program.err();
    if (typed) Program::keys(window, "ctrl+t");
    ASSERT_TRUE(waitForTitleWith(program, window, sceneTitle, true)) << program.err();
    // The replayed key has had its effect once two more captures are written.
    std::string capture = newestLeftEye(captures);
    for (int seen = 0, i = 0; seen < 2 && i < 600; ++i) {
      const std::string now = newestLeftEye(captures);
      if (now != capture) {
        capture = now;
        ++seen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // (The runtime writes a capture under another name and renames it: the newest is whole.)
    const QImage image(QString::fromStdString(newestLeftEye(captures)));
    ASSERT_FALSE(image.isNull());
    faces[typed ? 0 : 1] = quickStartFacePixels(image);
    // No sample scene: neither its picker nor an error box came, and the scene stays.
    EXPECT_TRUE(program.windows("^Select").empty());
    EXPECT_TRUE(program.windows(std::string("^") + kTitle + "$").empty());
    EXPECT_EQ(shell("xdotool getwindowname " + window), sceneTitle);
    EXPECT_GT(orangePixels(image), 10);  // the server scene is in the eyes (the panel hides part of it)
    quitCleanly(program, window);
  }
  std::cout << "quick-start panel face pixels: typed " << faces[0] << ", not typed " << faces[1] << std::endl;
  EXPECT_GT(faces[0], 2 * faces[1] + 2000);
}

// The command line's port is read as the server dialog's is: a sign and leading blanks are
// accepted, and a number the dialog could give but no server listens on (0), like one beyond
// its range, ends in the same error box from the opening; "--help" with more words prints the
// usage.
TEST_F(ServerProgram, CommandLineAndServerDialogAgreeOnPorts) {
  ServerProcess server;
  startServer(server, {"--scene", "Only:4"});
  const std::string port = std::to_string(server.port());
  const std::string unusable = ". Cannot create command socket. The port must be a number from 1 to 65535.";
  {
    SCOPED_TRACE("a sign before the port");
    Program program({"127.0.0.1", "+" + port}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(waitForTitleWith(program, window, std::string(kTitle) + " - 127.0.0.1:" + port + ", Only", true))
        << program.err();
    quitCleanly(program, window);
  }
  for (const std::string bad : {"0", "70000"}) {
    SCOPED_TRACE(bad);
    Program program({"127.0.0.1", bad}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    expectErrorBox(program, "Error connecting to host: 127.0.0.1, port: " + bad + unusable);
    quitCleanly(program, window);
  }
  {
    SCOPED_TRACE("port 0 in the server dialog");
    Program program({}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    connectThroughDialog(program, window, "0");
    expectErrorBox(program, "Error connecting to host: 127.0.0.1, port: 0" + unusable);
    quitCleanly(program, window);
  }
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--help", port},
                                               std::vector<std::string>{"--help", "me", "please"}}) {
    Program program(words, environment("1"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait());
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.out().rfind("Usage: 1) quonixvr\n", 0), 0u) << program.out();
  }
}

// The server dialog, About and Quit during an opening leave nothing alarming on the console: no
// script error of the dialog's host box, no error for the connection that the quit closes.
TEST_F(ServerProgram, DialogAboutAndQuitDuringAnOpeningLogNoError) {
  ServerProcess server;
  startServer(server, {"--stall", "60000", "--fault", "stall=EnableVRMode", "--scene", "Only:4"});
  const std::string port = std::to_string(server.port());
  Program program({}, environment("1"));
  ASSERT_TRUE(program.started());
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  connectThroughDialog(program, window, port);
  ASSERT_TRUE(waitForTitleWith(program, window, ", Only - enabling VR mode")) << program.err();
  Program::keys(window, "F1");
  ASSERT_FALSE(program.waitForWindow("^About ").empty()) << "no about box";
  ASSERT_TRUE(requestClose(program.waitForWindow("^About ")));
  ASSERT_TRUE(program.waitForWindowGone("^About "));
  quitCleanly(program, window);
  const std::string err = program.err() + program.out();
  EXPECT_EQ(err.find("TypeError"), std::string::npos) << err;
  EXPECT_EQ(err.find("qml:"), std::string::npos) << err;
  EXPECT_EQ(err.find("was closed"), std::string::npos) << err;
  EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
}

// Switch Scene asks the server for its scene list again; a quit while that request waits on a
// server that holds its answer gives the request up: the program ends at once and in order, with
// the open scene's view closed on the server, and says nothing of a failed opening.
TEST_F(ServerProgram, QuitWhileSwitchSceneWaitsForTheSceneListEndsInOrder) {
  for (const std::string way : {"ctrl+q", "SIGTERM"}) {
    SCOPED_TRACE(way);
    std::remove(journal.c_str());
    ServerProcess server;
    startServer(server, {"--stall", "60000", "--fault", "stall=SceneGraphExportImport.getSceneNames@2", "--scene",
                         "Only:4"});
    const std::string port = std::to_string(server.port());
    Program program({"127.0.0.1", port}, environment("1"));
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kMainPattern);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForTitleWith(program, window, std::string(kTitle) + " - 127.0.0.1:" + port + ", Only", true))
        << program.err();
    Program::settle();
    Program::keys(window, "ctrl+s");
    ASSERT_TRUE(waitUntil(
        [&] { return timesReceived(journal, "SceneGraphExportImport.getSceneNames") >= 2 || program.poll(); }, 60))
        << program.err();
    ASSERT_FALSE(program.poll()) << program.err();
    quitDuringARequest(program, window, way);
    // The switch closed the open scene's view on both scene connections before it asked.
    EXPECT_EQ(connectionsThatSent(readJournal(journal), "ViewObject.closeView").size(), 2u);
  }
}

// A headset that gets no frame freezes the wearer's view: frames come from the program's first on,
// while the scene picker waits at start-up (start-up frames, before the first scene's), and keep
// coming while the Switch Scene picker waits, while the chosen scene opens and after Disconnect.
TEST_F(ServerProgram, HeadsetGetsFramesThroughThePickerAndAfterDisconnect) {
  ServerProcess server;
  startServer(server, {"--scene", "Orbit:8", "--scene", kOddName});
  const std::string port = std::to_string(server.port());
  const std::string frameLog = dir + "/frames.txt";
  std::map<std::string, std::string> env = environment("1");
  env["QUONIX_VRSIM_FRAME_LOG"] = frameLog;
  Program program({"127.0.0.1", port}, env);
  ASSERT_TRUE(program.started());
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  FrameLogSteps steps(frameLog);
  ASSERT_EQ(walkServerPickerOpeningAndDisconnect(program, window, port, kOddName, steps), "");
  program.signal(SIGTERM);
  ASSERT_TRUE(program.wait());
  EXPECT_EQ(program.exitCode(), 0) << program.err();
  // The frames of the start-up picker's wait, up to the first scene's, are start-up frames; the
  // headset counts the frames after them.
  EXPECT_GE(startUpFrameCount(frameLog), 60u);

  // A headset left waiting goes without frames for the whole of a step (seconds); a frame's own
  // time on a machine shared with the rest of the suite is the printed figure's business, not
  // this verdict's, so the bound is a second. From the program's first frame on.
  expectNoLongFrameGap(frameLog, 0, steps.text("picker"), 1.0);
}

// Help/About opened while a server opening waits closes with Return, as does one opened after
// the opening; a box still open when the opening ends follows it (the main window test checks
// that text).
TEST_F(ServerProgram, TheAboutBoxClosesWithReturnDuringAndAfterAnOpening) {
  ServerProcess server;
  startServer(server, {"--stall", "8000", "--fault", "stall=EnableVRMode", "--scene", "Only:4"});
  const std::string port = std::to_string(server.port());
  Program program({"127.0.0.1", port}, environment("1"));
  ASSERT_TRUE(program.started());
  const std::string window = program.waitForWindow(kMainPattern);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(waitForTitleWith(program, window, ", Only - enabling VR mode")) << program.err();
  for (const bool opening : {true, false}) {
    SCOPED_TRACE(opening ? "during the opening" : "after it");
    if (!opening) {
      ASSERT_TRUE(waitForTitleWith(program, window, std::string(kTitle) + " - 127.0.0.1:" + port + ", Only", true))
          << program.err();
    }
    Program::keys(window, "F1");
    const std::string about = program.waitForWindow("^About ");
    ASSERT_FALSE(about.empty()) << "no about box";
    Program::focus(about);
    Program::keys(about, "Return");
    EXPECT_TRUE(program.waitForWindowGone("^About ")) << "Return left the about box open";
  }
  quitCleanly(program, window);
}
