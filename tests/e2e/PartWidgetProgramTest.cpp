// The part widgets end to end: the real program on the simulated headset against the stand-in
// server's scene with one part of each kind. The right controller's laser picks a part (the left
// one holds its grip, so the right one points), the server highlights it and the headset shows
// its widget; the pad deletes and copies parts, the trigger drags them.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <map>
#include <set>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProgramProcess.h"
#include "Properties.h"
#include "ServerConnection.h"
#include "ServerNotification.h"
#include "ServerProcess.h"
#include "TestScenes.h"

namespace {

struct Command {
  std::string connection;
  std::string name;
  Properties arguments;
};

std::vector<Command> readJournal(const std::string& path) {
  std::vector<Command> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    Command c;
    c.connection = line.substr(0, a);
    c.name = line.substr(a + 1, b - a - 1);
    Properties::fromText(line.substr(b + 1), c.arguments);
    out.push_back(c);
  }
  return out;
}

// A pixel in the widget highlight colour (0.79, 0.14, 0.57), lit: red well above green, blue
// between them.
bool isHighlightColoured(QRgb p) {
  return qRed(p) > 90 && qRed(p) > 2 * qGreen(p) + 20 && qBlue(p) > qGreen(p) + 25 && qRed(p) > qBlue(p);
}

int highlightPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (isHighlightColoured(image.pixel(x, y))) ++count;
  return count;
}

// The largest 4-connected region of pixels of a colour: its size, mean x and bounding box
// (empty without any).
struct Region {
  int count = 0;
  double meanX = -1.0;
  QRect box;
};

template <typename Coloured>
Region largestRegion(const QImage& image, Coloured coloured) {
  const int w = image.width(), h = image.height();
  std::vector<char> seen(size_t(w) * size_t(h), 0);
  std::vector<std::pair<int, int>> stack;
  Region best;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (seen[size_t(y) * w + x] || !coloured(image.pixel(x, y))) continue;
      seen[size_t(y) * w + x] = 1;
      stack.assign(1, {x, y});
      double sum = 0.0;
      int count = 0;
      QRect box(x, y, 1, 1);
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        sum += cx;
        ++count;
        box |= QRect(cx, cy, 1, 1);
        const int next[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (const auto& n : next) {
          if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
          char& mark = seen[size_t(n[1]) * w + n[0]];
          if (mark || !coloured(image.pixel(n[0], n[1]))) continue;
          mark = 1;
          stack.push_back({n[0], n[1]});
        }
      }
      if (count > best.count) best = {count, sum / count, box};
    }
  return best;
}

// The mean x of the widget: the largest region of highlight-coloured pixels, -1 without any.
// The pointing laser and its distance disc take the widget colours too while a widget is
// active; they are thin or small and apart from the widget, so they are left out.
double highlightCentreX(const QImage& image) { return largestRegion(image, isHighlightColoured).meanX; }

class PartWidgetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    base = dir + "/base";
    binDir = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
    makeBaseWithAssets(base);
    // The laser leaves the controller straight ahead from its origin.
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nlaserAngle = 0\n"
                                           "toolsOffset = [0, 0, 0]\n";
    captures = dir + "/eyes";
    journal = dir + "/journal.txt";
  }

  std::map<std::string, std::string> environment(const std::string& frames) const {
    return headsetEnvironment(dir, base, captures, frames);
  }
  std::string eyeFile(int frame, const char* side) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, side);
    return captures + name;
  }
  QImage eye(int frame, const char* side) const { return QImage(QString::fromStdString(eyeFile(frame, side))); }

  // The commands of that name in the journal, waiting up to the time for at least `count`.
  std::vector<Command> waitFor(const std::string& name, size_t count, Program& program, int seconds = 30) {
    std::vector<Command> found;
    for (int i = 0; i < seconds * 10; ++i) {
      found.clear();
      for (const Command& c : readJournal(journal))
        if (c.name == name) found.push_back(c);
      if (found.size() >= count || program.poll()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found;
  }

  // A script line that keeps the headset's frames coming, uncounted, until the test has seen the
  // pick (releasePick): the program picks on its own frames, however late a loaded machine lets it.
  std::string holdForPick(int frame, const std::string& name) const {
    return "frame " + std::to_string(frame) + "\nhold-file \"" + dir + "/" + name + "\"\n";
  }
  // Waits until the journal shows the server asked to highlight exactly that part, after `after`
  // such requests for it, and (with `widget`) until the program's window shows the pick's widget,
  // which the script's next steps point into or drag; then releases the hold of that name. False
  // when the program ended or time ran out.
  bool releasePick(const std::string& part, const std::string& name, Program& program, size_t after = 0,
                   bool widget = true) {
    const auto highlights = [&] {
      size_t n = 0;
      for (const Command& c : readJournal(journal)) {
        std::vector<std::string> names;
        n += c.name == "HighlightParts" && c.arguments.get("Parts", names) && names == std::vector<std::string>{part};
      }
      return n;
    };
    if (!waitUntil([&] { return highlights() > after || program.poll(); }, 150) || program.poll()) return false;
    if (widget && (!waitUntil([&] { return widgetInWindow(program) || program.poll(); }, 150) || program.poll()))
      return false;
    std::ofstream(dir + "/" + name) << "go\n";
    return true;
  }
  // Whether the program's window, which mirrors the left eye, shows a part's widget: as many
  // highlight-coloured pixels for its size as an eye image showing the point part's widget.
  bool widgetInWindow(const Program& program) const {
    const std::string window = program.waitForWindow("^Mavolin Quonix Virtual Reality");
    if (window.empty()) return false;
    const std::string shot = dir + "/window-" + std::to_string(program.pid()) + ".png";
    shell("import -window " + window + " '" + shot + "'");
    const QImage image(QString::fromStdString(shot));
    return !image.isNull() && highlightPixels(image) * (320.0 * 360.0) / (double(image.width()) * image.height()) > 100;
  }

  // The drawables of the server's first scene as a new viewer receives it now; empty when it
  // cannot be had.
  static Properties serverDrawables(int port) {
    ServerConnection viewer;
    Properties reply, open;
    if (!viewer.createCommandSocket("127.0.0.1", port, reply) || !viewer.createNotifySocket("127.0.0.1", port))
      return Properties();
    open.set("ViewObject", "SceneCanvas_1");
    ServerNotification scene;
    if (!viewer.sendCommand("ViewObject.openView", open, reply) || !viewer.notifications().waitPop(scene, 5000))
      return Properties();
    return scene.data.getProperties(ServerNotification::KEY_RECORD).getProperties("FrameContent").getProperties(
        "drawables");
  }

  std::string binDir, dir, base, captures, journal;
};

}  // namespace

// One session, one timeline of the simulated headset (frame numbers count from the frame after
// the first the scene is shown in; the headset holds until each pick is seen): pick, copy three
// ways, delete, then pick, drag and delete a point part.
TEST_F(PartWidgetProgram, PickCopyDeleteAndDragParts) {
  // The model's placement maps room x = -0.5346 m to the plane section's left edge and
  // (-0.9069, 1.4654) to the point part's centre; the laser leaves the controller along -z.
  std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                       "left position -0.8 0.7 0\nleft press grip\n"
                                       "right position -0.5346 1.0 -0.5\n"
                                    << holdForPick(1, "section")
                                    // Inside the highlighted section's widget, in front of the square.
                                    << "frame 30\nright position -0.3484 1.0 -0.5\n"
                                       "frame 40\nright axis 0 0 -0.9\nright press pad\n"  // South
                                       "frame 45\nright release pad\nright axis 0 0 0\n"
                                       "frame 60\nright axis 0 0.9 0\nright press pad\n"  // East
                                       "frame 65\nright release pad\nright axis 0 0 0\n"
                                       "frame 80\nright axis 0 0 0.9\nright press pad\n"  // North
                                       "frame 85\nright release pad\nright axis 0 0 0\n"
                                       "frame 100\nright axis 0 -0.9 0\nright press pad\n"  // West
                                       "frame 105\nright release pad\nright axis 0 0 0\n"
                                       "frame 130\nright position -0.9069 1.4654 -0.5\n"
                                    << holdForPick(131, "point")
                                    << "frame 160\nright press trigger\n"
                                       "frame 170\nright position -0.8569 1.4654 -0.5\n"
                                       "frame 180\nright position -0.8069 1.4654 -0.5\n"
                                       "frame 190\nright release trigger\n"
                                       "frame 215\nright axis 0 -0.9 0\nright press pad\n"
                                       "frame 220\nright release pad\nright axis 0 0 0\n";
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal}, error)) << error;
  auto env = environment("25,125,155,185,210,240");
  env["QUONIX_VRSIM_EXIT_AFTER"] = "240";
  Program program({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(releasePick("PlaneSection 1", "section", program)) << program.err();
  ASSERT_TRUE(releasePick("PointPart 1", "point", program)) << program.err();
  ASSERT_TRUE(waitForFile(eyeFile(240, "right"), program, 150)) << program.err();
  ASSERT_TRUE(program.wait()) << program.err();
  const std::vector<Command> all = readJournal(journal);
  auto named = [&](const std::string& name) {
    std::vector<Command> out;
    for (const Command& c : all)
      if (c.name == name) out.push_back(c);
    return out;
  };

  // The pick: the server highlights the section, and its widget shows in both eyes.
  const std::vector<Command> highlights = named("HighlightParts");
  ASSERT_FALSE(highlights.empty()) << program.err();
  const Properties& h = highlights.front().arguments;
  std::vector<std::string> parts;
  ASSERT_TRUE(h.get("Parts", parts));
  EXPECT_EQ(parts, std::vector<std::string>{"PlaneSection 1"});
  EXPECT_EQ(h.getString("Scene"), "Parts");
  EXPECT_EQ(h.typeOf("CaptionsEnabled"), Properties::Type::Bool);
  EXPECT_FALSE(h.getBool("CaptionsEnabled"));
  EXPECT_TRUE(h.getBool("HighlightingEnabled"));
  EXPECT_EQ(h.getInt("MaximumCaptions"), 0);
  for (const char* side : {"left", "right"}) EXPECT_GT(highlightPixels(eye(25, side)), 1000) << side;

  // South, East and North copy the section: at the controller, in place, at the laser's hit on
  // the square behind it.
  const std::vector<Command> clones = named("ClonePlaneSection");
  ASSERT_EQ(clones.size(), 3u);
  std::vector<double> origins[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Properties& a = clones[i].arguments;
    EXPECT_EQ(a.getString("Scene"), "Parts");
    EXPECT_EQ(a.getString("PlaneSection"), "PlaneSection 1");
    std::vector<double> orientation;
    ASSERT_TRUE(a.get("Origin", origins[i]));
    ASSERT_TRUE(a.get("Orientation", orientation));
    ASSERT_EQ(origins[i].size(), 3u);
    EXPECT_EQ(orientation, (std::vector<double>{0.0, 0.0, 1.0}));
  }
  EXPECT_GT(origins[0][2], 1.0);              // a hand's length before the controller (z 1.64)
  EXPECT_NEAR(origins[1][2], 0.3, 1e-9);      // the section's own place
  EXPECT_NEAR(origins[2][2], 0.0, 0.02);      // on the square
  EXPECT_NEAR(origins[2][0], -0.2, 0.01);

  // West deletes it; the widget and the proxy discs are gone from the frames after.
  const std::vector<Command> sectionDeletes = named("DeletePlaneSection");
  ASSERT_EQ(sectionDeletes.size(), 1u);
  EXPECT_EQ(sectionDeletes[0].arguments.getString("Part"), "PlaneSection 1");
  EXPECT_EQ(sectionDeletes[0].arguments.getString("Scene"), "Parts");
  for (const char* side : {"left", "right"}) EXPECT_LT(highlightPixels(eye(125, side)), 20) << side;

  // The point part: picked, dragged 0.1 m to the right (in the model's units), then deleted.
  bool pointHighlighted = false;
  for (const Command& c : highlights) {
    std::vector<std::string> names;
    c.arguments.get("Parts", names);
    pointHighlighted = pointHighlighted || names == std::vector<std::string>{"PointPart 1"};
  }
  EXPECT_TRUE(pointHighlighted);
  std::vector<Command> moves;
  for (const Command& c : named("NotifyZeltSceneGraphNode"))
    if (c.arguments.getString("Part") == "PointPart 1") moves.push_back(c);
  ASSERT_FALSE(moves.empty());
  std::vector<double> position;
  ASSERT_TRUE(moves.back().arguments.get("Position", position));
  ASSERT_EQ(position.size(), 3u);
  EXPECT_NEAR(position[0], -0.8 + 0.1 * 1.0743, 0.02);
  EXPECT_NEAR(position[1], 0.5, 0.02);
  EXPECT_NEAR(position[2], 0.0, 0.02);
  // In the headset the widget follows the laser to the right while the trigger is held, and
  // stays there.
  for (const char* side : {"left", "right"}) {
    const double before = highlightCentreX(eye(155, side));
    for (int frame : {185, 210}) {
      const double after = highlightCentreX(eye(frame, side));
      EXPECT_GT(after - before, 5.0) << side << " frame " << frame << ": " << before << " -> " << after;
    }
  }
  const std::vector<Command> pointDeletes = named("DeletePointPart");
  ASSERT_EQ(pointDeletes.size(), 1u);
  EXPECT_EQ(pointDeletes[0].arguments.getString("Part"), "PointPart 1");
  for (const char* side : {"left", "right"}) EXPECT_LT(highlightPixels(eye(240, side)), 20) << side;

  // The highlight is asked for once per change of the pick (not again at each buffer swap), and
  // never for a part after its deletion was asked for.
  std::set<std::string> deleted;
  std::vector<std::string> previous;
  for (const Command& c : all) {
    if (c.name == "DeletePlaneSection" || c.name == "DeletePointPart") deleted.insert(c.arguments.getString("Part"));
    if (c.name != "HighlightParts") continue;
    std::vector<std::string> names;
    c.arguments.get("Parts", names);
    EXPECT_NE(names, previous) << "the same highlight asked for twice in a row";
    for (const std::string& name : names) EXPECT_EQ(deleted.count(name), 0u) << name << " highlighted after its deletion";
    previous = names;
  }

  EXPECT_TRUE(program.exitedNormally()) << program.err();

  // The server's scene now: three new sections; the first section and the point part gone.
  const Properties drawables = serverDrawables(server.port());
  for (const char* name : {"PlaneSection 2", "PlaneSection 3", "PlaneSection 4", "LinePart 1", "PlaneProbePart 1"})
    EXPECT_TRUE(drawables.hasName(name)) << name;
  EXPECT_FALSE(drawables.hasName("PlaneSection 1"));
  EXPECT_FALSE(drawables.hasName("PointPart 1"));
}

// The message panel in an eye image: its plate (0.08 0.08 0.1, unlit, a shade bluer than the
// controllers' black), the largest region of its colour, in which the letters are holes; and the
// pixels of its letters (amber, 1.0 0.8 0.2, unlit) inside the plate's bounds. Other amber things
// in the view (the updating overlay, a plane section's own face where no widget covers it) lie
// farther than the plate, so never inside it. Without a plate, an empty one.
struct MessagePanel {
  QRect plate;
  int letters = 0;
};

MessagePanel messagePanel(const QImage& image) {
  MessagePanel panel;
  panel.plate = largestRegion(image, [](QRgb p) {
                  return std::abs(qRed(p) - 20) <= 4 && std::abs(qGreen(p) - 20) <= 4 && qBlue(p) - qRed(p) >= 3 &&
                         qBlue(p) - qRed(p) <= 9;
                }).box;
  for (int y = panel.plate.top(); y <= panel.plate.bottom(); ++y)
    for (int x = panel.plate.left(); x <= panel.plate.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 200 && qGreen(p) > 140 && qGreen(p) < 230 && qBlue(p) < 110) ++panel.letters;
    }
  return panel;
}

// The server refuses the deletion of the picked section: the program says why in the log and in
// the headset, the section's widget is back at once (the server sends no new scene), and the
// section is highlighted again when the laser comes back to it.
TEST_F(PartWidgetProgram, ARefusedDeletionIsSaidAndThePartStaysPickable) {
  std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                       "left position -0.8 0.7 0\nleft press grip\n"
                                       "right position -0.5346 1.0 -0.5\n"
                                    << holdForPick(1, "picked")
                                    << "frame 30\nright position -0.3484 1.0 -0.5\n"
                                       "frame 40\nright axis 0 -0.9 0\nright press pad\n"  // West
                                       "frame 45\nright release pad\nright axis 0 0 0\n"
                                       "frame 50\nwait-file \"" + dir + "/refused\"\n"
                                       "frame 75\nwait-file \"" + dir + "/seen\"\n"
                                       // Off every part, then back on the section's edge.
                                       "frame 80\nright position -0.5346 3.0 -0.5\n"
                                       "frame 100\nright position -0.5346 1.0 -0.5\n"
                                    << holdForPick(101, "picked-again");
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal, "--fault", "refuse=DeletePlaneSection"}, error))
      << error;
  auto env = environment("35,70,160");
  env["QUONIX_VRSIM_EXIT_AFTER"] = "160";
  Program program({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(releasePick("PlaneSection 1", "picked", program)) << program.err();
  const std::string said = "Error: The server refused DeletePlaneSection: the server refused DeletePlaneSection";
  ASSERT_TRUE(waitUntil([&] { return program.err().find(said) != std::string::npos || program.poll(); }, 150))
      << program.err();
  ASSERT_NE(program.err().find(said), std::string::npos) << program.err();
  std::ofstream(dir + "/refused") << "go\n";
  ASSERT_TRUE(waitForFile(eyeFile(70, "left"), program, 150)) << program.err();
  // Up to here the server was asked for nothing after the deletion: it sent no new scene.
  size_t deletes = 0, afterDelete = 0;
  for (const Command& c : readJournal(journal)) {
    if (c.name == "DeletePlaneSection") ++deletes;
    else if (deletes && c.name.compare(0, 1, ":") != 0) ++afterDelete;
  }
  EXPECT_EQ(deletes, 1u);
  EXPECT_EQ(afterDelete, 0u);
  std::ofstream(dir + "/seen") << "go\n";
  EXPECT_TRUE(releasePick("PlaneSection 1", "picked-again", program, 1, false))
      << "the section was not picked again\n" << program.err();
  ASSERT_TRUE(waitForFile(eyeFile(160, "right"), program, 150)) << program.err();
  ASSERT_TRUE(program.wait()) << program.err();

  for (const char* side : {"left", "right"}) {
    SCOPED_TRACE(side);
    // Before the press: the widget, no message. After the refusal: the widget again, in the same
    // place, and the reason below the middle of the view.
    const QImage before = eye(35, side), after = eye(70, side);
    EXPECT_GT(highlightPixels(before), 1000);
    EXPECT_GT(highlightPixels(after), 1000) << "the widget did not come back";
    EXPECT_NEAR(highlightCentreX(after), highlightCentreX(before), 3.0);
    EXPECT_LT(messagePanel(before).letters, 20);
    EXPECT_GT(messagePanel(after).letters, 80) << "the reason is not shown in the headset";
  }

  size_t highlightsAfter = 0;
  deletes = 0;
  for (const Command& c : readJournal(journal)) {
    if (c.name == "DeletePlaneSection") ++deletes;
    std::vector<std::string> names;
    if (deletes && c.name == "HighlightParts" && c.arguments.get("Parts", names) &&
        names == std::vector<std::string>{"PlaneSection 1"})
      ++highlightsAfter;
  }
  EXPECT_EQ(deletes, 1u);
  EXPECT_GE(highlightsAfter, 1u) << "the section was not picked again";
  EXPECT_TRUE(program.exitedNormally()) << program.err();
}

// A refusal's reason in another language keeps its letters in the headset. The panel of a reason
// with umlauts is compared with the panel of the same reason without their dots: each letter
// takes the same room, so the umlauts' panel has the same letters and the dots more (an
// ASCII-only rendering left the umlauts out, far fewer). Both are drawn at the eye's full size.
TEST_F(PartWidgetProgram, ARefusalReasonKeepsItsLettersInTheHeadset) {
  // The "Updating..." overlay is drawn in the message's colours; a slow preparation of the other
  // buffer (a loaded machine) would put it in the capture beside the letters. It stays away.
  std::ofstream(base + "/config.ini") << "resolutionFactor = 1.0\nuseFog = false\nlaserAngle = 0\n"
                                         "toolsOffset = [0, 0, 0]\nupdateScreenTreshold = 1000000\n";
  const std::string umlauts =
      "W\xC3\xA4rme\xC3\xBC" "berg\xC3\xA4nge: \xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC "
      "\xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC";
  const std::string dotless = "Warmeubergange: AOU aou AOU aou";
  std::map<std::string, MessagePanel> panels;
  for (const std::string& reason : {umlauts, dotless}) {
    SCOPED_TRACE(reason);
    shell("rm -rf '" + captures + "' '" + dir + "/refused' '" + dir + "/picked' '" + journal + "'");
    std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                         "left position -0.8 0.7 0\nleft press grip\n"
                                         "right position -0.5346 1.0 -0.5\n"
                                      << holdForPick(1, "picked")
                                      << "frame 30\nright position -0.3484 1.0 -0.5\n"
                                         "frame 40\nright axis 0 -0.9 0\nright press pad\n"  // West: delete
                                         "frame 45\nright release pad\nright axis 0 0 0\n"
                                         "frame 50\nwait-file \"" + dir + "/refused\"\n";
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal, "--fault", "refuse=DeletePlaneSection",
                              "--refusal", reason},
                             error))
        << error;
    auto env = environment("70");
    env["QUONIX_VRSIM_EXIT_AFTER"] = "70";
    Program program({"127.0.0.1", std::to_string(server.port())}, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(releasePick("PlaneSection 1", "picked", program)) << program.err();
    const std::string said = "Error: The server refused DeletePlaneSection: " + reason + "\n";
    ASSERT_TRUE(waitUntil([&] { return program.err().find(said) != std::string::npos || program.poll(); }, 150))
        << program.err();
    // A program that never picked the section deletes nothing and runs on once the headset stops
    // waiting: its capture has neither widget nor message.
    ASSERT_NE(program.err().find(said), std::string::npos) << "no refusal: the section was not picked\n"
                                                           << program.err();
    std::ofstream(dir + "/refused") << "go\n";
    ASSERT_TRUE(waitForFile(eyeFile(70, "right"), program, 150)) << program.err();
    ASSERT_TRUE(program.wait()) << program.err();
    const QImage seen = eye(70, "left");
    panels[reason] = messagePanel(seen);
    EXPECT_FALSE(panels[reason].plate.isEmpty()) << "no message panel in the capture";
    EXPECT_GT(highlightPixels(seen), 1000) << "the widget did not come back";
  }
  const MessagePanel &withDots = panels[umlauts], &without = panels[dotless];
  std::cout << "message pixels: umlauts " << withDots.letters << ", dotless " << without.letters << "; plates "
            << withDots.plate.width() << "x" << withDots.plate.height() << ", " << without.plate.width() << "x"
            << without.plate.height() << std::endl;
  EXPECT_GT(without.letters, 300);
  // The same letters take the same room.
  EXPECT_NEAR(withDots.plate.width(), without.plate.width(), 4);
  EXPECT_NEAR(withDots.plate.height(), without.plate.height(), 2);
  EXPECT_GT(withDots.letters, without.letters) << "letters are missing";
  EXPECT_LT(withDots.letters, without.letters + 120) << "more than dots: replacement characters?";
}

// Two users on one server scene, A pointing into the plane section and B at the point part:
// each sees the widget of their own pick (not the other's) in every capture of a span of more
// than two seconds, and the server is asked for each user's highlight once.
TEST_F(PartWidgetProgram, TwoUsersEachSeeTheirOwnPartsWidgetSteadily) {
  const std::string hold = "left position -0.8 0.7 0\nleft press grip\n";
  const std::string gate = holdForPick(50, "go");
  // A picks the section at its edge, then points into its widget (which keeps the pick); B
  // points at the point part from the start. The span: frames 110 to 260, 2.5 s at 60 a second.
  std::ofstream(dir + "/a.txt") << "rate 60\n" << hold << "right position -0.5346 1.0 -0.5\n"
                                << holdForPick(1, "picked-a") << "frame 30\nright position -0.3484 1.0 -0.5\n"
                                << gate;
  std::ofstream(dir + "/b.txt") << "rate 60\n" << hold << "right position -0.9069 1.4654 -0.5\n" << gate;
  std::string frames;
  std::vector<int> span;
  for (int f = 110; f <= 260; f += 10) {
    span.push_back(f);
    frames += (frames.empty() ? "" : ",") + std::to_string(f);
  }
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal}, error)) << error;
  auto run = [&](const std::string& name) {
    auto env = headsetEnvironment(dir, base, dir + "/eyes-" + name, frames);
    env["XDG_CONFIG_HOME"] = dir + "/settings-" + name;
    env["QUONIX_VRSIM_SCRIPT"] = dir + "/" + name + ".txt";
    env["QUONIX_VRSIM_EXIT_AFTER"] = "270";
    return env;
  };
  Program a({"127.0.0.1", std::to_string(server.port())}, run("a"));
  Program b({"127.0.0.1", std::to_string(server.port())}, run("b"));
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());
  ASSERT_TRUE(releasePick("PlaneSection 1", "picked-a", a)) << a.err();

  // The span begins once both picks have reached the server.
  auto highlightsOf = [&](const std::string& part) {
    std::set<std::string> connections;
    for (const Command& c : readJournal(journal)) {
      std::vector<std::string> names;
      if (c.name == "HighlightParts" && c.arguments.get("Parts", names) && names == std::vector<std::string>{part})
        connections.insert(c.connection);
    }
    return connections;
  };
  ASSERT_TRUE(waitUntil([&] { return !highlightsOf("PlaneSection 1").empty() && !highlightsOf("PointPart 1").empty(); },
                        120))
      << a.err() << b.err();
  const std::string connectionA = *highlightsOf("PlaneSection 1").begin();
  const std::string connectionB = *highlightsOf("PointPart 1").begin();
  ASSERT_NE(connectionA, connectionB);
  std::ofstream(dir + "/go") << "go\n";
  for (Program* p : {&a, &b}) {
    ASSERT_TRUE(waitForFile(dir + (p == &a ? "/eyes-a" : "/eyes-b") + "/frame-000260-right.png", *p, 150)) << p->err();
    ASSERT_TRUE(p->wait()) << p->err();
    EXPECT_TRUE(p->exitedNormally()) << p->err();
  }

  // Each capture of the span shows the user's own widget, in the same place throughout: the
  // section's square at A, the point part's sphere at B, which lie far apart.
  auto eyeOf = [&](const std::string& name, int frame, const char* side) {
    char file[64];
    std::snprintf(file, sizeof file, "/frame-%06d-%s.png", frame, side);
    return QImage(QString::fromStdString(dir + "/eyes-" + name + file));
  };
  for (const char* side : {"left", "right"}) {
    const double firstA = highlightCentreX(eyeOf("a", span.front(), side));
    const double firstB = highlightCentreX(eyeOf("b", span.front(), side));
    EXPECT_GT(std::abs(firstA - firstB), 40.0) << side << ": the widgets seen at A and at B lie together";
    for (int frame : span) {
      SCOPED_TRACE(std::string(side) + " frame " + std::to_string(frame));
      const QImage atA = eyeOf("a", frame, side), atB = eyeOf("b", frame, side);
      ASSERT_FALSE(atA.isNull());
      ASSERT_FALSE(atB.isNull());
      EXPECT_GT(highlightPixels(atA), 1000);
      EXPECT_GT(highlightPixels(atB), 100);
      EXPECT_NEAR(highlightCentreX(atA), firstA, 3.0);
      EXPECT_NEAR(highlightCentreX(atB), firstB, 3.0);
    }
  }

  // One highlight per pick change: each user changed the pick once, so the server was asked
  // once by each, and for nothing else while both held their picks.
  std::map<std::string, std::vector<std::vector<std::string>>> asked;
  for (const Command& c : readJournal(journal)) {
    std::vector<std::string> names;
    if (c.name == "HighlightParts" && c.arguments.get("Parts", names)) asked[c.connection].push_back(names);
  }
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[connectionA], std::vector<std::vector<std::string>>{{"PlaneSection 1"}});
  EXPECT_EQ(asked[connectionB], std::vector<std::vector<std::string>>{{"PointPart 1"}});
}

// Two users drag the same point part at once, A to the right and B to the left, 0.02 m every 10
// frames six times; A lets go first, then B. Each one's moves reaching the server are positions
// of their own drag only (never the other's, never a step back to where the drag began), each
// widget follows its own hand, and the part stands where B's last move put it: B's widget stays
// there, and A, pointing there, picks it and sees its widget in the same place.
TEST_F(PartWidgetProgram, TwoUsersDraggingOnePartSendOnlyTheirOwnMovesAndSeeTheLast) {
  // B points above everything until A's pick is seen, so that the first highlight is A's. The
  // windows of the two programs may cover each other: only the journal and the eye captures are
  // looked at.
  const auto script = [&](const char* name, double step) {
    std::ostringstream s;
    s << "rate 60\nleft position -0.8 0.7 0\nleft press grip\n";
    if (step < 0) s << "right position 0.5 3.0 -0.5\n" << holdForPick(1, "aim-b") << "frame 2\n";
    s << "right position -0.9069 1.4654 -0.5\n"
      // Both drags are under way before either hand moves.
      << "frame 40\nright press trigger\n" << holdForPick(41, "dragging");
    for (int k = 1; k <= 6; ++k)
      s << "frame " << 40 + 10 * k << "\nright position " << -0.9069 + step * k << " 1.4654 -0.5\n";
    // A lets go first and points away, which drops its pick once its last move has gone to the
    // server (a highlight waits for an empty queue); once B has let go too, A points where B
    // dropped the part.
    if (step > 0)
      s << "frame 110\nright release trigger\nframe 112\nright position 0.5 3.0 -0.5\n"
        << holdForPick(113, "moved-a") << "frame 114\nright position " << -0.9069 - 6 * step << " 1.4654 -0.5\n";
    else
      s << holdForPick(110, "release-b") << "frame 111\nright release trigger\n";
    std::ofstream(dir + "/" + name + ".txt") << s.str();
  };
  script("a", 0.02);
  script("b", -0.02);
  const std::vector<int> during = {45, 55, 65, 75, 85, 95, 105};
  const int lastA = 600, lastB = 130;
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal}, error)) << error;
  auto run = [&](const std::string& name, int last) {
    auto env = headsetEnvironment(dir, base, dir + "/eyes-" + name, "45,55,65,75,85,95,105");
    env["QUONIX_VRSIM_CAPTURE_EVERY"] = "10";
    env["XDG_CONFIG_HOME"] = dir + "/settings-" + name;
    env["QUONIX_VRSIM_SCRIPT"] = dir + "/" + name + ".txt";
    env["QUONIX_VRSIM_EXIT_AFTER"] = std::to_string(last);
    return env;
  };
  auto eyeOf = [&](const std::string& name, int frame, const char* side) {
    char file[64];
    std::snprintf(file, sizeof file, "/frame-%06d-%s.png", frame, side);
    return dir + "/eyes-" + name + file;
  };
  const auto imageX = [&](const std::string& file) { return highlightCentreX(QImage(QString::fromStdString(file))); };
  Program a({"127.0.0.1", std::to_string(server.port())}, run("a", lastA));
  Program b({"127.0.0.1", std::to_string(server.port())}, run("b", lastB));
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());

  const auto highlighters = [&](const std::string& part) {
    std::vector<std::string> out;
    for (const Command& c : readJournal(journal)) {
      std::vector<std::string> names;
      if (c.name == "HighlightParts" && c.arguments.get("Parts", names) && names == std::vector<std::string>{part} &&
          std::find(out.begin(), out.end(), c.connection) == out.end())
        out.push_back(c.connection);
    }
    return out;
  };
  ASSERT_TRUE(waitUntil([&] { return !highlighters("PointPart 1").empty() || a.poll(); }, 150)) << a.err();
  std::ofstream(dir + "/aim-b") << "go\n";
  ASSERT_TRUE(waitUntil([&] { return highlighters("PointPart 1").size() == 2 || b.poll(); }, 150)) << b.err();
  const std::string connectionA = highlighters("PointPart 1")[0], connectionB = highlighters("PointPart 1")[1];

  // The moves of PointPart 1 by connection, in the order the server took them.
  const auto moves = [&] {
    std::vector<std::pair<std::string, double>> out;
    for (const Command& c : readJournal(journal)) {
      std::vector<double> position;
      if (c.name == "NotifyZeltSceneGraphNode" && c.arguments.getString("Part") == "PointPart 1" &&
          c.arguments.get("Position", position) && position.size() == 3)
        out.push_back({c.connection, position[0]});
    }
    return out;
  };
  const auto movers = [&] {
    std::set<std::string> out;
    for (const auto& m : moves()) out.insert(m.first);
    return out;
  };
  // Both drags have begun (each sends the part where it is at once, as soon as its widget shows)
  // before either hand moves.
  ASSERT_TRUE(waitUntil([&] { return movers().size() == 2 || a.poll() || b.poll(); }, 150)) << a.err() << b.err();
  const double start = moves().front().second;
  std::ofstream(dir + "/dragging") << "go\n";

  // The drags' ends: six steps of 0.02 m each, in the model's units.
  const double reach = 0.12 * 1.0743;
  const auto lastOf = [&](const std::string& connection) {
    double last = start;
    for (const auto& m : moves())
      if (m.first == connection) last = m.second;
    return last;
  };
  // A's drag ends at its hand's place, and its pick is dropped after its last move; then B's drag
  // ends, last.
  const auto droppedByA = [&] {
    for (const Command& c : readJournal(journal)) {
      std::vector<std::string> names;
      if (c.connection == connectionA && c.name == "HighlightParts" && c.arguments.get("Parts", names) &&
          names == std::vector<std::string>{""})
        return true;
    }
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return droppedByA() || a.poll(); }, 150)) << a.err();
  EXPECT_NEAR(lastOf(connectionA), start + reach, 0.01) << "A's drag did not end at its hand's place";
  std::ofstream(dir + "/release-b") << "go\n";
  ASSERT_TRUE(waitForFile(eyeOf("b", lastB, "right"), b, 150)) << b.err();
  ASSERT_TRUE(b.wait()) << b.err();
  EXPECT_TRUE(b.exitedNormally()) << b.err();
  const auto all = moves();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().first, connectionB);
  std::ofstream(dir + "/moved-a") << "go\n";

  // Each user's moves are points of their own drag: from the start on their own side only, and
  // never a step back.
  for (const std::string& connection : {connectionA, connectionB}) {
    const double side = connection == connectionA ? 1.0 : -1.0;
    SCOPED_TRACE(connection == connectionA ? "A" : "B");
    double previous = start;
    int count = 0;
    for (const auto& m : all) {
      if (m.first != connection) continue;
      ++count;
      const double along = (m.second - start) * side;
      EXPECT_GT(along, -1e-6) << "a move to the other user's side: " << m.second;
      EXPECT_LT(along, reach + 0.01) << m.second;
      EXPECT_GT((m.second - previous) * side, -1e-6) << "a move back: " << previous << " -> " << m.second;
      previous = m.second;
    }
    EXPECT_GT(count, 1);
    EXPECT_NEAR(lastOf(connection), start + side * reach, 0.01);
  }

  // In the headsets, during the drags, each widget follows its own hand, step by step, never back.
  for (const char* side : {"left", "right"}) {
    SCOPED_TRACE(side);
    for (const std::string name : {"a", "b"}) {
      const double sign = name == "a" ? 1.0 : -1.0;
      double previous = imageX(eyeOf(name, during.front(), side));
      ASSERT_GT(previous, 0.0) << name << ": no widget as the drag began";
      const double first = previous;
      for (size_t i = 1; i < during.size(); ++i) {
        const double x = imageX(eyeOf(name, during[i], side));
        EXPECT_GT((x - previous) * sign, -2.0) << name << " frame " << during[i] << ": " << previous << " -> " << x;
        previous = x;
      }
      EXPECT_GT((previous - first) * sign, 4.0) << name << ": the widget did not follow the drag";
    }
  }
  // B's widget stays where B dropped the part; A, pointing there, comes to see the part's widget
  // in the same place (once the server's scene and A's pick have come), and it stays there.
  const double startX = imageX(eyeOf("b", during.front(), "left"));
  const double dropped = imageX(eyeOf("b", lastB, "left"));
  EXPECT_LT(dropped - startX, -4.0);
  EXPECT_NEAR(imageX(eyeOf("b", 120, "left")), dropped, 1.0);
  int seen = 0;
  for (int frame = 120; frame <= lastA; frame += 10) {
    ASSERT_TRUE(waitForFile(eyeOf("a", frame, "right"), a, 150)) << a.err();
    const double x = imageX(eyeOf("a", frame, "left"));
    if (seen == 0 && std::abs(x - dropped) >= 2.0) continue;
    EXPECT_NEAR(x, dropped, 2.0) << "A, frame " << frame;
    EXPECT_NEAR(imageX(eyeOf("a", frame, "right")), imageX(eyeOf("b", lastB, "right")), 2.0) << "A, frame " << frame;
    ++seen;
  }
  EXPECT_GE(seen, 3) << "A never saw the part where B dropped it";
  ASSERT_TRUE(a.wait()) << a.err();
  EXPECT_TRUE(a.exitedNormally()) << a.err();
}

// Plane-section copies whose section the server's scene does not show yet (its updates held): a
// disc in the widget highlight colour stands at the copy's spot, ahead of the controller, until
// the section comes. A copy the server refuses gets no section: its disc goes once the refusal
// is taken, and the refusal is said.
TEST_F(PartWidgetProgram, APlaneSectionCopyOnItsWayShowsADiscAndARefusedOneLosesIt) {
  std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                       "left position -0.8 0.7 0\nleft press grip\n"
                                       "right position -0.5346 1.0 -0.5\n"
                                    << holdForPick(1, "section")
                                    // Inside the highlighted section's widget, in front of the square.
                                    << "frame 30\nright position -0.3484 1.0 -0.5\n"
                                       "frame 40\nright axis 0 0 -0.9\nright press pad\n"  // South: refused
                                       "frame 45\nright release pad\nright axis 0 0 0\n"
                                    << holdForPick(46, "refused")
                                    << "frame 70\nright axis 0 0 -0.9\nright press pad\n"  // South: on its way
                                       "frame 75\nright release pad\nright axis 0 0 0\n";
  ServerProcess server;
  std::string error;
  // The first copy is refused; every scene update after the pick's (one to each render buffer's
  // viewer) is held past the test's end.
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal, "--stall", "600000", "--fault",
                            "stall=SceneGraphExportImport.sceneUpdate@3", "--fault", "refuse=ClonePlaneSection#1"},
                           error))
      << error;
  auto env = environment("35,60,90,120");
  env["QUONIX_VRSIM_EXIT_AFTER"] = "120";
  Program program({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(releasePick("PlaneSection 1", "section", program)) << program.err();
  const std::string said = "Error: The server refused ClonePlaneSection";
  ASSERT_TRUE(waitUntil([&] { return program.err().find(said) != std::string::npos || program.poll(); }, 60))
      << program.err();
  std::ofstream(dir + "/refused") << "go\n";
  ASSERT_TRUE(waitForFile(eyeFile(120, "right"), program, 150)) << program.err();
  ASSERT_TRUE(program.wait()) << program.err();
  EXPECT_TRUE(program.exitedNormally()) << program.err();
  // Two copies asked for, neither shown by the server's scene.
  EXPECT_EQ(waitFor("ClonePlaneSection", 2, program).size(), 2u);

  // Pixels in the highlight colour that were not before the first copy (the hand keeps still):
  // the largest such region.
  const auto added = [&](int frame, const char* side) {
    const QImage before = eye(35, side), now = eye(frame, side);
    if (now.isNull() || before.size() != now.size()) return Region();
    QImage mask(now.size(), QImage::Format_RGB32);
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x) {
        const bool appeared = isHighlightColoured(now.pixel(x, y)) && !isHighlightColoured(before.pixel(x, y));
        mask.setPixel(x, y, appeared ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      }
    return largestRegion(mask, [](QRgb p) { return qRed(p) == 255; });
  };
  for (const char* side : {"left", "right"}) {
    SCOPED_TRACE(side);
    ASSERT_GT(highlightPixels(eye(35, side)), 1000) << "no section widget";
    // After the refusal: nothing of the refused copy is left.
    EXPECT_LT(added(60, side).count, 30);
    // The copy on its way: a disc ahead of the controller, in every frame until its section comes.
    for (int frame : {90, 120}) {
      const Region disc = added(frame, side);
      EXPECT_GT(disc.count, 300) << frame;
      EXPECT_GT(disc.box.width(), 15) << frame;
      EXPECT_GT(disc.box.height(), 15) << frame;
    }
  }
}

// The server refuses the move of a dragged point part: once the drag is over, the widget goes
// back over the part where the server has it, within a few frames, and stays there.
TEST_F(PartWidgetProgram, ARefusedMoveBringsTheWidgetBackOverThePart) {
  // Moves go to the server only at the end of a drag: one move, one refusal.
  std::ofstream(base + "/config.ini", std::ios::app) << "widgetUpdateFrequency = 0\n";
  std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                       "left position -0.8 0.7 0\nleft press grip\n"
                                       "right position -0.9069 1.4654 -0.5\n"
                                    << holdForPick(40, "picked")
                                    << "frame 62\nright press trigger\n"
                                       "frame 70\nright position -0.8569 1.4654 -0.5\n"
                                       "frame 76\nright position -0.8069 1.4654 -0.5\n"
                                       "frame 80\nright release trigger\n"
                                       "frame 84\nwait-file \"" + dir + "/refused\"\n"
                                       // Back on the part: the widget there keeps the pick.
                                       "frame 85\nright position -0.9069 1.4654 -0.5\n";
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal, "--fault", "refuse=NotifyZeltSceneGraphNode"},
                           error))
      << error;
  auto env = environment("60,78,82,88,120");
  env["QUONIX_VRSIM_EXIT_AFTER"] = "120";
  Program program({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(releasePick("PointPart 1", "picked", program)) << program.err();
  // The drag is over (the capture after its end is there) and the server refused its move.
  ASSERT_TRUE(waitForFile(eyeFile(82, "left"), program, 150)) << program.err();
  ASSERT_EQ(waitFor("NotifyZeltSceneGraphNode", 1, program).size(), 1u) << program.err();
  const std::string said = "Error: The server refused NotifyZeltSceneGraphNode";
  ASSERT_TRUE(waitUntil([&] { return program.err().find(said) != std::string::npos || program.poll(); }, 30))
      << program.err();
  std::ofstream(dir + "/refused") << "go\n";
  ASSERT_TRUE(waitForFile(eyeFile(120, "right"), program, 150)) << program.err();
  ASSERT_TRUE(program.wait()) << program.err();
  EXPECT_TRUE(program.exitedNormally()) << program.err();

  for (const char* side : {"left", "right"}) {
    SCOPED_TRACE(side);
    const double before = highlightCentreX(eye(60, side));
    ASSERT_GT(before, 0.0) << "no widget before the drag";
    EXPECT_GT(highlightCentreX(eye(78, side)) - before, 5.0) << "the widget did not follow the drag";
    // Four frames after the refusal was taken, and long after.
    for (int frame : {88, 120}) {
      EXPECT_GT(highlightPixels(eye(frame, side)), 100) << frame;
      EXPECT_NEAR(highlightCentreX(eye(frame, side)), before, 3.0) << frame;
    }
  }
  int moves = 0;
  for (const Command& c : readJournal(journal)) moves += c.name == "NotifyZeltSceneGraphNode";
  EXPECT_EQ(moves, 1);
}

// Another user deletes the part that B has selected, then copies a part: B's selection goes with
// the part, and B's later West press deletes nothing (the server names the copy anew, too). The
// test's own connection is the other user.
TEST_F(PartWidgetProgram, AnotherUsersDeletionEndsTheSelectionAndALaterPressDeletesNothing) {
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({"--scene", "Parts:1", "--journal", journal}, error)) << error;
  ServerConnection other;
  Properties reply;
  ASSERT_TRUE(other.createCommandSocket("127.0.0.1", server.port(), reply));
  auto command = [&](const std::string& name, const std::vector<std::pair<const char*, std::vector<double>>>& geometry,
                     const std::string& key, const std::string& part) {
    Properties args, answer;
    args.set("Scene", "Parts");
    args.set(key, part);
    for (const auto& entry : geometry) args.set(entry.first, entry.second);
    EXPECT_TRUE(other.sendCommand(name, args, answer));
    EXPECT_FALSE(answer.hasName("Error")) << name << " " << part;
    return answer.hasName("Part") ? answer.getString("Part") : std::string();
  };

  // B points above everything until the other user's section is there (the model's placement,
  // taken when the scene opens, maps room x -1.3723 m to its left edge); B then picks it, its headset
  // holding until the test has seen the pick. West waits for the last go.
  const auto gate = [&](int frame, const char* name) {
    return "frame " + std::to_string(frame) + "\nwait-file \"" + dir + "/" + name + "\"\n";
  };
  std::ofstream(dir + "/vrsim.txt") << "rate 60\n"
                                       "left position -0.8 0.7 0\nleft press grip\n"
                                       "right position 0.5 3.0 -0.5\n"
                                    << gate(30, "placed") << "frame 31\nright position -1.3723 1.0 -0.5\n"
                                    << holdForPick(60, "picked") << gate(150, "go")
                                    << "frame 160\nright axis 0 -0.9 0\nright press pad\n"  // West
                                       "frame 165\nright release pad\nright axis 0 0 0\n";
  auto env = environment("20,190");
  env["QUONIX_VRSIM_EXIT_AFTER"] = "190";
  Program b({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(b.started());
  ASSERT_TRUE(waitForFile(eyeFile(20, "left"), b, 150)) << b.err();
  // The other user's section, left of everything else, nothing behind it.
  const std::string section = command("ClonePlaneSection", {{"Origin", {-0.9, 0.0, 0.6}}, {"Orientation", {0.0, 0.0, 1.0}}},
                                      "PlaneSection", "PlaneSection 1");
  ASSERT_EQ(section, "PlaneSection 2");
  std::ofstream(dir + "/placed") << "go\n";
  std::string connectionB;
  ASSERT_TRUE(waitUntil([&] {
    for (const Command& c : readJournal(journal)) {
      std::vector<std::string> names;
      if (c.name == "HighlightParts" && c.arguments.get("Parts", names) && names == std::vector<std::string>{section})
        connectionB = c.connection;
    }
    return !connectionB.empty() || b.poll();
  }, 120)) << b.err();
  ASSERT_FALSE(connectionB.empty()) << b.err();

  // The other user deletes it and copies the first section elsewhere.
  command("DeletePlaneSection", {}, "Part", section);
  std::ofstream(dir + "/picked") << "go\n";
  EXPECT_TRUE(waitUntil([&] { return b.err().find("Selected part " + section + " left the scene") != std::string::npos || b.poll(); },
                        30))
      << b.err();
  const std::string copy = command("ClonePlaneSection", {{"Origin", {0.0, 0.0, 0.6}}, {"Orientation", {0.0, 0.0, 1.0}}},
                                   "PlaneSection", "PlaneSection 1");
  EXPECT_EQ(copy, "PlaneSection 3") << "a deleted part's name was given again";
  std::ofstream(dir + "/go") << "go\n";
  ASSERT_TRUE(waitForFile(eyeFile(190, "right"), b, 150)) << b.err();
  ASSERT_TRUE(b.wait()) << b.err();
  EXPECT_TRUE(b.exitedNormally()) << b.err();

  // B named no part to delete; the other user's copy and the first section stand.
  for (const Command& c : readJournal(journal)) {
    if (c.connection != connectionB) continue;
    EXPECT_TRUE(c.name != "DeletePlaneSection" && c.name != "DeletePointPart") << c.name << " "
                                                                              << c.arguments.getString("Part");
  }
  const Properties drawables = serverDrawables(server.port());
  EXPECT_TRUE(drawables.hasName(copy));
  EXPECT_TRUE(drawables.hasName("PlaneSection 1"));
  EXPECT_FALSE(drawables.hasName(section));
}

// A server scene of 8,000 point parts on the magenta plate (drawn together in a few batches) and
// in front of them one larger part, which the laser picks: the server highlights it by its name
// and its widget shows; West deletes it, the server's scene loses it and keeps the others, and
// the widget is gone from the frames after. The headset waits for the highlight before going on,
// and for the widget before the press, so a loaded machine only makes the test slower.
TEST_F(PartWidgetProgram, OnePartAmongEightThousandIsPickedHighlightedAndDeleted) {
  std::ostringstream parts;
  for (int n = 0; n < 8000; ++n)
    parts << "          p" << n << " { type = Part, part = point, name = \"PointPart " << n + 1 << "\", position = ["
          << -0.99 + 0.02 * (n % 100) << ", " << -0.79 + 0.02 * (n / 100) << ", 0], size = 0.01 }\n";
  const std::string target = "PointPart 8001";
  parts << "          target { type = Part, part = point, name = \"" << target
        << "\", position = [0, 0, 0.3], size = 0.2 }\n";
  std::ofstream(dir + "/parts.txt") << plateScene(parts.str());
  const std::string highlighted = dir + "/highlighted", shown = dir + "/shown";
  // The left hand holds its grip so that the right one points, straight ahead (-z) at the
  // model's centre, where the target stands. The server's scene with the highlight has 80 frames
  // (at least 2.7 s) to show the widget before the headset waits for the test to see it.
  std::ofstream(dir + "/vrsim.txt") << "rate 30\nleft position -0.8 0.7 0\nleft press grip\n"
                                       "right position 0 1 -0.5\n"
                                       "frame 20\nhold-file " << highlighted << "\n"
                                       "frame 100\nwait-file " << shown << "\n"
                                       "right axis 0 -0.9 0\nright press pad\n"  // West
                                       "frame 105\nright release pad\nright axis 0 0 0\n";
  ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start({dir + "/parts.txt", "--journal", journal}, error)) << error;
  std::map<std::string, std::string> env = environment("");
  env["QUONIX_VRSIM_CAPTURE_EVERY"] = "5";
  Program program({"127.0.0.1", std::to_string(server.port())}, env);
  ASSERT_TRUE(program.started());

  // The pick: the server is asked to highlight exactly the target.
  const std::vector<Command> highlights = waitFor("HighlightParts", 1, program, 300);
  ASSERT_FALSE(highlights.empty()) << program.err();
  std::vector<std::string> names;
  ASSERT_TRUE(highlights.front().arguments.get("Parts", names));
  EXPECT_EQ(names, std::vector<std::string>{target});
  std::ofstream(highlighted) << "go\n";
  // Its widget shows in the headset.
  bool widget = false;
  for (int i = 0; i < 60 && !widget; ++i) {
    const std::string eyeImage = leftEyeAfterNow(captures, program, 1, 120);
    ASSERT_FALSE(eyeImage.empty()) << program.err();
    widget = highlightPixels(QImage(QString::fromStdString(eyeImage))) > 100;
  }
  ASSERT_TRUE(widget);
  std::ofstream(shown) << "go\n";

  // West deletes the target, and only it.
  const std::vector<Command> deletes = waitFor("DeletePointPart", 1, program, 300);
  ASSERT_EQ(deletes.size(), 1u) << program.err();
  EXPECT_EQ(deletes[0].arguments.getString("Part"), target);
  const Properties drawables = serverDrawables(server.port());
  EXPECT_FALSE(drawables.hasName(target));
  for (const char* kept : {"PointPart 1", "PointPart 4000", "PointPart 8000"}) EXPECT_TRUE(drawables.hasName(kept));
  // The widget leaves the headset with it.
  bool gone = false;
  for (int i = 0; i < 60 && !gone; ++i) {
    const std::string eyeImage = leftEyeAfterNow(captures, program, 1, 120);
    ASSERT_FALSE(eyeImage.empty()) << program.err();
    gone = highlightPixels(QImage(QString::fromStdString(eyeImage))) < 20;
  }
  EXPECT_TRUE(gone);
  // No other part was highlighted on the way.
  for (const Command& c : readJournal(journal)) {
    std::vector<std::string> named;
    if (c.name == "HighlightParts" && c.arguments.get("Parts", named) && !named.empty()) {
      EXPECT_EQ(named, std::vector<std::string>{target});
    }
  }
  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally()) << program.err();
}

// A thousand small point parts on the plate, seen close (their batches draw the finest spheres),
// then from where the user stood (after a few frames the batches draw them coarser): they still
// show, nearly as many of their pixels as just after stepping back, grey on the magenta plate.
TEST_F(PartWidgetProgram, SmallPartsStillShowAfterTheUserWalksCloseAndStepsBack) {
  std::ostringstream parts;
  for (int n = 0; n < 1000; ++n)
    parts << "          p" << n << " { type = Part, part = point, name = \"PointPart " << n + 1 << "\", position = ["
          << -0.99 + 0.02 * (n % 100) << ", " << -0.79 + 0.02 * (n / 100) << ", 0], size = 0.01 }\n";
  std::ofstream(dir + "/parts.txt") << plateScene(parts.str());
  std::ofstream(dir + "/vrsim.txt") << "rate 0\nhead position 0 1.2 -1.6\nframe 20\nhead position 0 1.6 0\n";
  Program program({dir + "/parts.txt"}, environment("21,60"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(60, "left"), program, 300)) << program.err();
  // Grey pixels within the plate's bounding box.
  const auto partPixels = [](const QImage& image) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) > 150) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    int count = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        const QRgb p = image.pixel(x, y);
        if (std::abs(qRed(p) - qGreen(p)) < 8 && std::abs(qGreen(p) - qBlue(p)) < 8) ++count;
      }
    return count;
  };
  const int fine = partPixels(eye(21, "left")), coarse = partPixels(eye(60, "left"));
  EXPECT_GT(fine, 100);
  // A coarse sphere covers a little less of its disc than the finest one, and shades it alike.
  EXPECT_GT(coarse, fine * 3 / 4) << "just after stepping back " << fine;
  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(program.wait());
}
