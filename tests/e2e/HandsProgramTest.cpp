// What the headset user meets with the hands, through the real program on the simulated headset:
// a controller that comes back with its trigger held leaves the model where it was, the pad's
// North pulls the model nearer and South pushes it away, Reset View on a freshly opened volume
// scene gives the start-up view, a palette whose images are not ready is neither drawn nor
// worked, the tool icons hide neither the palette nor the quick-start page, and the sample's
// wake cut shows its colours seen at a slant.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "ControllerAim.h"
#include "EyeImages.h"
#include "ProgramProcess.h"
#include "TestScenes.h"

namespace {

std::string binDir() { return std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin"; }

int countPixels(const QImage& image, const std::function<bool(int, int, int)>& match) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (match(qRed(p), qGreen(p), qBlue(p))) ++count;
    }
  return count;
}

// The HUD's red border ("hudBorderSize").
bool hudRed(int r, int g, int b) { return r > 180 && g < 60 && b < 60; }
// A blank white sheet: nothing else in these scenes is this bright and colourless.
bool white(int r, int g, int b) { return r > 240 && g > 240 && b > 240; }
// The palette's dark blue-grey panel and button faces.
bool paletteFace(int r, int g, int b) { return r < 60 && g > r + 8 && b > g + 8 && b < 110; }
// The coolwarm map's neutral middle, unshaded: the sample's undisturbed air on the wake cut.
bool coolwarmMiddle(int r, int g, int b) {
  return r > 210 && r < 232 && std::abs(r - g) < 8 && std::abs(r - b) < 8;
}
// The coolwarm map's pale blue: the suction in the wake.
bool paleBlue(int r, int, int b) { return r > 150 && b >= r + 15; }

// The volume box's colour ("volumeBoundsRGB", lit): dark cyan, nothing else in these scenes.
bool volumeBox(int r, int g, int b) { return r < 60 && g > r + 30 && b > g + 15; }

// The pixels of the volume box in an eye image and the rectangle round them.
struct Box {
  int count = 0;
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
Box boxOutline(const QImage& image) {
  Box box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (!volumeBox(qRed(p), qGreen(p), qBlue(p))) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  return box;
}

class HandsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    scene = dir + "/plate.sce";
    std::ofstream(scene) << plateScene();  // 0.4 m wide where the view reset puts it
    base = dir + "/base";
    makeBaseWithAssets(base);
    // No delay for the two-trigger reset: the gesture needs no waiting on the clock.
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\n"
                                        << "bothTriggersPressedDelay = 0\nhudBorderSize = 10\n";
    captures = dir + "/eyes";
  }

  std::map<std::string, std::string> environment(const std::string& script, const std::string& frames) const {
    std::ofstream(dir + "/vrsim.txt") << script;
    return headsetEnvironment(dir, base, captures, frames);
  }

  std::string eyeFile(int frame, const char* side = "left") const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, side);
    return captures + name;
  }
  QImage eye(int frame, const char* side = "left") const { return QImage(QString::fromStdString(eyeFile(frame, side))); }

  static void endCleanly(Program& program) {
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
  }

  std::string dir, scene, base, captures;
};

const char* const kHands = "rate 60\nleft position -1 1 2\nright position 1 1 2\n";
// Reset View (both triggers) at frame 30, between the captures 20 and 50.
const char* const kResetView =
    "frame 30\nleft press trigger\nright press trigger\nframe 34\nleft release trigger\nright release trigger\n";

}  // namespace

// The right controller drops out while its trigger drags the model and comes back with the
// trigger held, the hand not moving: the model stays where it was (it used to jump by about a
// metre).
TEST_F(HandsProgram, AControllerComingBackWithItsTriggerHeldLeavesTheModel) {
  Program program({scene}, environment(std::string(kHands) +
                                           "frame 20\nright press trigger\nframe 25\nright index none\n"
                                           "frame 35\nright index 2\nright press trigger\nframe 45\nright release trigger\n",
                                       "18,60"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(60, "right"), program)) << program.err();
  for (const char* side : {"left", "right"}) {
    const Blob before = magenta(eye(18, side)), after = magenta(eye(60, side));
    ASSERT_GT(before.count, 200) << side;
    EXPECT_NEAR(after.column, before.column, 1.5) << side;
    EXPECT_NEAR(after.row, before.row, 1.5) << side;
    EXPECT_NEAR(after.count, before.count, before.count * 0.05) << side;
  }
  endCleanly(program);
}

// The right pad's North ("Pull") brings the model nearer, so it grows in the eyes; South pushes
// it away again. The dolly moves by the frame time, so the headset runs on the scripted clock:
// paced by the machine's clock, a loaded machine's long frames pulled the model past the eyes.
TEST_F(HandsProgram, TheRightPadNorthPullsTheModelNearerAndSouthPushesItAway) {
  Program program({scene}, environment(std::string(kHands) +
                                           "clock scripted\nframe 20\nright axis 0 0 0.9\nright press pad\nframe 40\nright release pad\n"
                                           "frame 60\nright axis 0 0 -0.9\nright press pad\nframe 80\nright release pad\n",
                                       "18,50,90"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(90), program)) << program.err();
  const Blob start = magenta(eye(18)), pulled = magenta(eye(50)), pushed = magenta(eye(90));
  ASSERT_GT(start.count, 200);
  EXPECT_GT(pulled.count, start.count * 1.3);
  EXPECT_LT(pushed.count, pulled.count / 1.3);
  endCleanly(program);
}

// A scene with a volume: the first Reset View (both triggers) shows the model as the start-up
// did, the same size in the same place.
TEST_F(HandsProgram, ResetViewOnAFreshVolumeSceneGivesTheStartUpView) {
  std::ofstream(scene) << plateScene(kPressureBlock);
  Program program({scene}, environment(std::string(kHands) + kResetView, "20,50"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(50), program)) << program.err();
  const Blob start = magenta(eye(20)), reset = magenta(eye(50));
  ASSERT_GT(start.count, 200);
  EXPECT_NEAR(reset.count, start.count, start.count * 0.03);
  EXPECT_NEAR(reset.column, start.column, 1.0);
  EXPECT_NEAR(reset.row, start.row, 1.0);
  endCleanly(program);
}

// A scene of a volume alone, volume rendering off: its box is drawn whole (the edges of its
// frames, narrower than a pixel this far away, used to leave fragments), and the first Reset
// View leaves it where the start-up put it (the hidden volume used to count for nothing, so
// the reset framed an empty scene).
TEST_F(HandsProgram, ResetViewOnAVolumeOnlySceneKeepsItsWholeBoxInPlace) {
  std::ofstream(scene) << oneFrameScene(kPressureBlock);
  Program program({scene}, environment(std::string(kHands) + kResetView, "20,50"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(50), program)) << program.err();
  for (const char* side : {"left", "right"}) {
    SCOPED_TRACE(side);
    const Box start = boxOutline(eye(20, side)), reset = boxOutline(eye(50, side));
    ASSERT_GT(start.right - start.left, 12);
    ASSERT_GT(start.bottom - start.top, 12);
    // Whole: most of the outline's perimeter is drawn.
    EXPECT_GT(start.count, 0.8 * 2 * ((start.right - start.left) + (start.bottom - start.top)));
    EXPECT_NEAR(reset.left, start.left, 1);
    EXPECT_NEAR(reset.right, start.right, 1);
    EXPECT_NEAR(reset.top, start.top, 1);
    EXPECT_NEAR(reset.bottom, start.bottom, 1);
    EXPECT_NEAR(reset.count, start.count, start.count * 0.05);
  }
  endCleanly(program);
}

// The four touch-pad labels stand round each controller's pad where the layout record puts
// them, none hidden in the controller (the front one used to be inside the pad): with both
// controllers tilted towards the eyes and the tool icons made tiny, so that they cover nothing,
// each hand shows a label across the top and across the bottom of its label frame and one down
// each side.
TEST_F(HandsProgram, TheFourTouchPadLabelsShowRoundEachPad) {
  std::ofstream(base + "/config.ini") << "resolutionFactor = 1\nuseFog = false\nresetViewModelSize = 0.4\n"
                                      << "toolIconSize = 0.001\n";
  Program program({scene}, environment("rate 60\nleft position -0.08 1.35 -0.3\nright position 0.08 1.35 -0.3\n"
                                       "left rotation 0 60 0\nright rotation 0 60 0\n",
                                       "30"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(30), program)) << program.err();
  for (const char* side : {"left", "right"}) {
    const QImage image = eye(30, side);
    ASSERT_FALSE(image.isNull());
    auto label = [&](int x, int y) {
      const QRgb p = image.pixel(x, y);
      return paletteFace(qRed(p), qGreen(p), qBlue(p));
    };
    // Below the model: the left hand in the image's left half, the right hand in its right half.
    for (int hand = 0; hand < 2; ++hand) {
      SCOPED_TRACE(std::string(side) + (hand ? " eye, right hand" : " eye, left hand"));
      int left = image.width(), right = -1, top = image.height(), bottom = -1;
      for (int y = image.height() / 2; y < image.height(); ++y)
        for (int x = hand * image.width() / 2; x < (hand + 1) * image.width() / 2; ++x)
          if (label(x, y)) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      ASSERT_GT(right - left, 15);
      ASSERT_GT(bottom - top, 15);
      const int cx = (left + right) / 2, cy = (top + bottom) / 2, qx = (right - left) / 4, qy = (bottom - top) / 4;
      auto anyIn = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x)
            if (label(x, y)) return true;
        return false;
      };
      EXPECT_TRUE(anyIn(cx, cx, top, top + qy)) << "no label across the top";
      EXPECT_TRUE(anyIn(cx, cx, bottom - qy, bottom)) << "no label across the bottom";
      EXPECT_TRUE(anyIn(left, left + qx, cy, cy)) << "no label down the left side";
      EXPECT_TRUE(anyIn(right - qx, right, cy, cy)) << "no label down the right side";
    }
  }
  endCleanly(program);
}

// The tool icons stand clear of the panels held in the same hand: with the default layout, the
// head looking down at the left hand, an eye image with the icons and one with the icons made
// tiny differ only where no panel shows, neither the palette (held with the grip) nor the
// quick-start page (Ctrl+T) nor the touch-pad labels. The Inspect icon used to hide the
// palette's Reset View button and the foot of the quick-start page.
TEST_F(HandsProgram, TheToolIconsHideNeitherThePaletteNorTheQuickStartPage) {
  // The panel faces in the image's left half, where the left hand is: a few thousand for the
  // icon and the labels, twice as many once the panel shows.
  auto leftHalfFaces = [](const QImage& image) {
    return countPixels(image.copy(0, 0, image.width() / 2, image.height()), paletteFace);
  };
  for (const bool palette : {true, false}) {
    SCOPED_TRACE(palette ? "palette" : "quick-start page");
    QImage images[2];  // with the icons, with tiny icons
    for (int tiny = 0; tiny < 2; ++tiny) {
      SCOPED_TRACE(tiny ? "tiny icons" : "icons");
      const std::string run = dir + (palette ? "/palette" : "/quick-start") + (tiny ? "-tiny" : ""),
                        runBase = run + "/base", runCaptures = run + "/eyes";
      makeBaseWithAssets(runBase);
      std::ofstream(runBase + "/config.ini") << "resolutionFactor = 1\nuseFog = false\nresetViewModelSize = 0.4\n"
                                             << (tiny ? "toolIconSize = 0.001\n" : "");
      std::ofstream(run + "/vrsim.txt") << "rate 60\nhead rotation 0 -50 0\nleft position -0.1 1.25 -0.3\n"
                                        << "right position 0.15 1.2 -0.1\n" << (palette ? "left press grip\n" : "");
      auto env = headsetEnvironment(run, runBase, runCaptures, "1");
      env.erase("QUONIX_VRSIM_CAPTURE_FRAMES");
      env["QUONIX_VRSIM_CAPTURE_EVERY"] = "10";
      Program program({scene}, env);
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(waitForThreadGone(program, "IconPreload", 120)) << program.err();
      if (!palette) {
        // Quick Start opens the headset's panel once a scene is shown (before, it opens the sample).
        const std::string window = program.waitForWindow("^Mavolin Quonix Virtual Reality - ");
        ASSERT_FALSE(window.empty()) << program.err();
        Program::keys(window, "ctrl+t");
      }
      // The panel shows; a capture begun after that is the image compared.
      ASSERT_TRUE(waitUntil(
          [&] {
            const std::string newest = newestLeftEye(runCaptures);
            return !newest.empty() && leftHalfFaces(QImage(QString::fromStdString(newest))) > 4500;
          },
          120, 100))
          << program.err();
      const std::string capture = leftEyeAfterNow(runCaptures, program, 2);
      ASSERT_FALSE(capture.empty()) << program.err();
      images[tiny] = QImage(QString::fromStdString(capture));
      endCleanly(program);
    }
    const QImage &icons = images[0], &bare = images[1];
    ASSERT_EQ(icons.size(), bare.size());
    // The panels seen without the icons: their faces, and every pixel between the leftmost and
    // the rightmost face pixel of a row (the text and symbols on the faces).
    int iconPixels = 0, hidden = 0;
    for (int y = 0; y < bare.height(); ++y) {
      int first = bare.width(), last = -1;
      for (int x = 0; x < bare.width() / 2; ++x) {
        const QRgb p = bare.pixel(x, y);
        if (paletteFace(qRed(p), qGreen(p), qBlue(p))) first = std::min(first, x), last = std::max(last, x);
      }
      for (int x = 0; x < bare.width() / 2; ++x) {
        const QRgb a = icons.pixel(x, y), b = bare.pixel(x, y);
        const int difference = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        if (difference < 30) continue;
        ++iconPixels;
        if (x >= first && x <= last) ++hidden;
      }
    }
    // The left hand's icon is in view (the left half of the image), and hides nothing of a panel.
    EXPECT_GT(iconPixels, 1000);
    EXPECT_EQ(hidden, 0);
  }
}

// A loaded start: the icon and palette images are held back. Squeezing the grip then shows no
// blank white palette, and pulling the trigger where the HUD button would be does not switch
// the HUD off. Once the images are filled the palette shows.
TEST_F(HandsProgram, APaletteWhoseImagesAreNotReadyIsNeitherDrawnNorWorked) {
  const Vec3 left = {-0.1, 1.25, -0.3}, right = {0.15, 1.2, -0.1};
  const std::string go = dir + "/go";
  std::ostringstream script;
  script << "rate 60\n"
         << "left position " << left[0] << ' ' << left[1] << ' ' << left[2] << '\n'
         << "right position " << right[0] << ' ' << right[1] << ' ' << right[2] << '\n'
         << "frame 2\nleft press grip\n"
         << aimRight(right, palettePoint(left, 0.25, 0.5))  // the HUD button
         << "frame 10\nright press trigger\nframe 14\nright release trigger\n"
         << "frame 20\nwait-file " << go << '\n';
  std::string later;
  for (int frame = 40; frame <= 6000; frame += 40) later += "," + std::to_string(frame);
  auto env = environment(script.str(), "1,16" + later);
  env["QUONIX_ICON_FILL_WAIT_FILE"] = go;
  Program program({scene}, env);
  ASSERT_TRUE(program.started());
  const bool seen = waitForFile(eyeFile(16), program);
  std::ofstream(go) << "go\n";  // whatever happened, the program must be able to end
  ASSERT_TRUE(seen) << program.err();

  const QImage without = eye(1), held = eye(16);
  ASSERT_FALSE(held.isNull());
  EXPECT_LT(countPixels(held, white), countPixels(without, white) + 100);
  EXPECT_LT(countPixels(held, paletteFace), 100);

  // Filled in, the palette shows in the hand (a generous deadline for a loaded machine), and the
  // HUD is still on: the button that could not be seen did nothing.
  QImage filled;
  for (int i = 0; i < 1800 && !program.poll(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string newest = newestLeftEye(captures);
    if (newest.empty()) continue;
    const QImage image(QString::fromStdString(newest));
    if (countPixels(image, paletteFace) > 800 && countPixels(image, hudRed) > 100) {
      filled = image;
      break;
    }
  }
  ASSERT_FALSE(filled.isNull()) << program.err();
  endCleanly(program);
}

// The sample scene seen from 1.5 m, with the wake cut at a slant of about 70 degrees: the cut
// shows the coolwarm map, neutral grey where the air is undisturbed and pale blue in the wake;
// it used to darken to near black at such slants.
TEST_F(HandsProgram, TheSamplesWakeCutShowsItsColoursAtASlant) {
  shell("for f in vrassets sample_vr.sce sample_vr_data; do ln -sfn \"$(realpath '" + binDir() + "'/$f)\" '" + base +
        "'/$f; done");
  std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\n";
  auto env = environment("rate 60\nhead position 0.546 1.1 -0.59\nhead rotation 20 0 0\n", "1");
  env.erase("QUONIX_VRSIM_CAPTURE_FRAMES");
  env["QUONIX_VRSIM_CAPTURE_EVERY"] = "10";
  Program program({base + "/sample_vr.sce"}, env);
  ASSERT_TRUE(program.started());
  // The scene and frame pickers take their first entries.
  for (const char* picker : {"^Select scene$", "^Select frame$"}) {
    const std::string window = program.waitForWindow(picker);
    ASSERT_FALSE(window.empty()) << picker << "\n" << program.err();
    Program::settle();
    Program::keys(window, "Return");
    ASSERT_TRUE(program.waitForWindowGone(picker)) << picker;
  }
  int neutral = 0, blue = 0;
  for (int i = 0; i < 1200 && !program.poll(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string newest = newestLeftEye(captures);
    if (newest.empty()) continue;
    const QImage image(QString::fromStdString(newest));
    neutral = countPixels(image, coolwarmMiddle);
    blue = countPixels(image, paleBlue);
    if (neutral > 300 && blue > 20) break;
  }
  EXPECT_GT(neutral, 300) << program.err();
  EXPECT_GT(blue, 20);
  endCleanly(program);
}

// Panels held in the hand are nearer than the HUD: with the head looking down at the palette in the
// left hand (held with the grip), the canvas title across the HUD's top (white) shows nowhere on
// it. An eye image with a title and one without differ only where no panel shows, and the title
// runs across the panel's height.
TEST_F(HandsProgram, TheHudsTitleDoesNotCoverThePalette) {
  {
    QImage images[2];  // with the title, without
    for (int bare = 0; bare < 2; ++bare) {
      SCOPED_TRACE(bare ? "no title" : "title");
      const std::string run = dir + "/palette" + (bare ? "-bare" : ""),
                        runBase = run + "/base", runCaptures = run + "/eyes", runScene = run + "/plate.sce";
      makeBaseWithAssets(runBase);
      std::string text = plateScene();
      const std::string title = bare ? "" : "title = \"" + std::string(40, 'W') + "\", ";
      text.replace(text.find("version = 1\n"), 12, "version = 1\ncanvas { " + title + "background = [0.1, 0.1, 0.15] }\n");
      std::ofstream(runScene) << text;
      std::ofstream(runBase + "/config.ini") << "resolutionFactor = 1\nuseFog = false\nresetViewModelSize = 0.4\n";
      std::ofstream(run + "/vrsim.txt") << "rate 60\nhead rotation 0 -70 0\nleft position -0.1 1.25 -0.3\n"
                                        << "right position 0.15 1.2 -0.1\nleft press grip\n";
      auto env = headsetEnvironment(run, runBase, runCaptures, "1");
      env.erase("QUONIX_VRSIM_CAPTURE_FRAMES");
      env["QUONIX_VRSIM_CAPTURE_EVERY"] = "10";
      Program program({runScene}, env);
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(waitForThreadGone(program, "IconPreload", 120)) << program.err();
      ASSERT_TRUE(waitUntil(
          [&] {
            const std::string newest = newestLeftEye(runCaptures);
            return !newest.empty() && countPixels(QImage(QString::fromStdString(newest)), paletteFace) > 4500;
          },
          120, 100))
          << program.err();
      // The HUD has moved back behind the open panel by then (a few frames): a capture begun later.
      const std::string capture = leftEyeAfterNow(runCaptures, program, 3);
      ASSERT_FALSE(capture.empty()) << program.err();
      images[bare] = QImage(QString::fromStdString(capture));
      endCleanly(program);
    }
    const QImage &titled = images[0], &bare = images[1];
    ASSERT_EQ(titled.size(), bare.size());
    // The title's pixels are those the two images differ in; on a panel they would change a pixel
    // of its face.
    int titlePixels = 0, onPanel = 0, rowsShared = 0;
    for (int y = 0; y < bare.height(); ++y) {
      bool titleRow = false, panelRow = false;
      for (int x = 0; x < bare.width(); ++x) {
        const QRgb a = titled.pixel(x, y), b = bare.pixel(x, y);
        const bool face = paletteFace(qRed(b), qGreen(b), qBlue(b));
        panelRow = panelRow || face;
        const int difference = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        if (difference < 30) continue;
        ++titlePixels;
        titleRow = true;
        if (face) ++onPanel;
      }
      rowsShared += titleRow && panelRow;
    }
    EXPECT_GT(titlePixels, 1000);
    // The title runs across the panel's height: where it is not seen, the panel hides it.
    EXPECT_GT(rowsShared, 5);
    EXPECT_EQ(onPanel, 0);
  }
}
