// The scene view as a user sees it, through the real program on the simulated headset: a scene
// file named on the command line reaches both eyes with their parallax and the window's
// mirror, the title names the file, the head's movement moves the model, a scene with a
// volume renders without GL errors, and the program ends cleanly by its window, its Quit
// action and after a failed start-up.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EyeImages.h"
#include "ProgramProcess.h"
#include "TestScenes.h"

namespace {
const char* const kTitle = "Mavolin Quonix Virtual Reality";
// The file's base name is not ASCII: the title must carry it as it is.
const char* const kSceneBaseName = "Strömung";
constexpr int kEyeWidth = 320;  // the simulated 640 x 720 at resolutionFactor 0.5
constexpr int kEyeHeight = 360;

// Where a room point lands in an eye image of the simulated headset (head at 1.6 m looking
// along -z, turned left by yaw degrees; eyes 64 mm apart; tangents as vrsim-info lists them).
struct Pixel {
  double column;
  double row;
};
Pixel project(bool leftEye, double x, double y, double z, double yawDegrees = 0) {
  const double px = x, py = y - 1.6, pz = z;
  const double a = -yawDegrees * M_PI / 180.0;  // into head coordinates
  const double hx = px * std::cos(a) + pz * std::sin(a);
  const double hz = -px * std::sin(a) + pz * std::cos(a);
  const double ex = hx - (leftEye ? -0.032 : 0.032);
  const double tx = ex / -hz, ty = -py / -hz;
  const double l = leftEye ? -1.39 : -1.25, r = leftEye ? 1.25 : 1.39, t = -1.47, b = 1.47;
  return {(tx - l) / (r - l) * kEyeWidth, (ty - t) / (b - t) * kEyeHeight};
}

class SceneViewProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    settingsHome = dir + "/settings";
    scene = dir + "/" + kSceneBaseName + ".sce";
    std::ofstream(scene) << plateScene();
    // The program's assets with a configuration of our own: small eyes, no fog, a model
    // 0.4 m wide placed where the view reset puts it by default (1 m up, 2 m ahead).
    base = dir + "/base";
    makeBaseWithAssets(base);
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\n";
    captures = dir + "/eyes";
  }

  std::map<std::string, std::string> environment(const std::string& script, const std::string& frames) const {
    std::ofstream(dir + "/vrsim.txt") << "rate 60\nleft position -1 1 2\nright position 1 1 2\n" << script;
    return {{"XDG_CONFIG_HOME", settingsHome},
            {"QUONIX_BASE_DIR", base},
            {"QUONIX_VRSIM_SCRIPT", dir + "/vrsim.txt"},
            {"QUONIX_VRSIM_CAPTURE_DIR", captures},
            {"QUONIX_VRSIM_CAPTURE_FRAMES", frames}};
  }

  QImage eye(int frame, const char* side) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, side);
    return QImage(QString::fromStdString(captures + name));
  }
  std::string eyeFile(int frame, const char* side) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, side);
    return captures + name;
  }

  // How often the grey varies from one pixel to the next along the bottom rows, where the floor's
  // hexagons show (a flat shade gives none).
  static int floorEdges(const QImage& image) {
    int edges = 0;
    for (int y = image.height() - 40; y < image.height(); ++y)
      for (int x = 1; x < image.width(); ++x)
        edges += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y))) > 12;
    return edges;
  }

  // Ends cleanly: exit code 0 and no thread left behind.
  static void expectCleanEnd(Program& program) {
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
    EXPECT_EQ(program.err().find("Destroyed while thread"), std::string::npos) << program.err();
    EXPECT_EQ(program.err().find("Threading model violation"), std::string::npos) << program.err();
  }

  std::string dir, settingsHome, scene, base, captures;
};

const std::string kTitlePattern = std::string("^") + kTitle;
}  // namespace

TEST_F(SceneViewProgram, SceneReachesBothEyesWithParallaxAndTheWindowMirror) {
  Program program({scene}, environment("", "20"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(20, "right"), program)) << program.err();
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(shell("xdotool getwindowname " + window), std::string(kTitle) + " - " + kSceneBaseName);

  // The model's centre stands where the view reset puts it, seen by each eye from its place.
  const Blob left = magenta(eye(20, "left"));
  const Blob right = magenta(eye(20, "right"));
  ASSERT_GT(left.count, 200);
  ASSERT_GT(right.count, 200);
  const Pixel expectedLeft = project(true, 0, 1, -2);
  const Pixel expectedRight = project(false, 0, 1, -2);
  EXPECT_NEAR(left.column, expectedLeft.column, 3.0);
  EXPECT_NEAR(right.column, expectedRight.column, 3.0);
  EXPECT_NEAR(left.row, expectedLeft.row, 4.0);
  EXPECT_NEAR(right.row, expectedRight.row, 4.0);
  // The parallax: the nearer to the left eye, the further right the model appears in it.
  EXPECT_NEAR(left.column - right.column, expectedLeft.column - expectedRight.column, 2.0);

  // The window shows the left eye stretched over the view, below the menu bar.
  const std::string shot = dir + "/window.png";
  shell("import -window " + window + " '" + shot + "'");
  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  const Blob mirror = magenta(image);
  ASSERT_GT(mirror.count, 200);
  EXPECT_NEAR(mirror.column / image.width(), left.column / kEyeWidth, 0.015);
  // The menu bar's top rows are the menu bar's, not the mirror's.
  const QRgb menu = image.pixel(image.width() - 5, 3);
  EXPECT_GT(qGray(menu), 180);
  EXPECT_EQ(qRed(menu), qBlue(menu));

  requestClose(window);
  expectCleanEnd(program);
}

// The headset counts the script's frames, its captures and its end from the frame after the
// program's first scene frame, which the program marks on the runtime's profiler; the frames
// before are logged as frame 0. A runtime without the debug interface gets no mark, which the
// program says once, and counts from the first frame.
TEST_F(SceneViewProgram, TheHeadsetCountsFramesFromTheMarkOfTheFirstSceneFrame) {
  const std::string kNoMark = "the first scene frame is not marked on its profiler";
  for (const bool withDebug : {true, false}) {
    SCOPED_TRACE(withDebug ? "with the debug interface" : "without it");
    const std::string log = dir + (withDebug ? "/frames.txt" : "/frames-unmarked.txt");
    std::map<std::string, std::string> env =
        environment(withDebug ? "" : "fail interface IVRDebug_001\n", "1");
    env["QUONIX_VRSIM_FRAME_LOG"] = log;
    if (withDebug) env["QUONIX_VRSIM_EXIT_AFTER"] = "5";
    Program program({scene}, env);
    ASSERT_TRUE(program.started());
    if (!withDebug) {
      // Every frame counts, the room's before the scene as well: the program ends once its first
      // scene frame went unmarked and five more frames came.
      ASSERT_TRUE(waitUntil([&] { return program.poll() || countOf(program.err(), kNoMark) > 0; }, 120))
          << program.err();
      ASSERT_TRUE(waitForMoreFrames(program, log, 5)) << program.err();
      program.signal(SIGTERM);
    }
    expectCleanEnd(program);
    if (withDebug) {
      EXPECT_NE(program.err().find("5 frames submitted; ending the program"), std::string::npos) << program.err();
    }
    EXPECT_EQ(countOf(program.err(), kNoMark), withDebug ? 0 : 1) << program.err();

    // Start-up frames first (none without the mark), then 1, 2, ... with nothing uncounted.
    const std::vector<unsigned long long> numbers = readFrameNumbers(log);
    const size_t startUp = startUpFrameCount(log);
    EXPECT_EQ(startUp > 0, withDebug) << startUp << " start-up frames";
    ASSERT_GE(numbers.size(), startUp + 5);
    for (size_t i = startUp; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i - startUp + 1) << "line " << i;
    // Frame 1 is a frame of the scene.
    if (withDebug) {
      EXPECT_GT(magenta(eye(1, "left")).count, 200);
    }
    std::remove(eyeFile(1, "left").c_str());
    std::remove(eyeFile(1, "right").c_str());
  }
}

// The headset shows the room from the program's first frame on, before any scene: started with
// nothing to open, each eye gets the floor and both controllers where their poses put them, and
// no model. This runtime lacks the debug interface, so that the frames are counted, and
// captured, from the first although no scene ever marks one.
TEST_F(SceneViewProgram, TheRoomAndTheControllersShowFromTheFirstFrameWithNothingOpen) {
  Program program({}, environment("fail interface IVRDebug_001\n"
                                  "left position -0.08 1.35 -0.3\nright position 0.08 1.35 -0.3\n"
                                  "left rotation 0 60 0\nright rotation 0 60 0\n",
                                  "30"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(30, "right"), program)) << program.err();
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left eye" : "right eye");
    const QImage image = eye(30, left ? "left" : "right");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(floorEdges(image), 200);
    EXPECT_EQ(magenta(image).count, 0);
    // A controller's handle and ring are dark on the light floor.
    for (const double x : {-0.08, 0.08}) {
      const Pixel at = project(left, x, 1.35, -0.3);
      int dark = 0;
      for (int row = int(at.row) - 15; row <= int(at.row) + 15; ++row)
        for (int column = int(at.column) - 15; column <= int(at.column) + 15; ++column)
          dark += image.valid(column, row) && qGray(image.pixel(column, row)) < 50;
      EXPECT_GT(dark, 30) << "no controller at column " << at.column << ", row " << at.row;
    }
  }
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(shell("xdotool getwindowname " + window), kTitle);
  program.signal(SIGTERM);
  expectCleanEnd(program);
}

TEST_F(SceneViewProgram, AVolumeSceneRendersWithoutGlErrors) {
  std::ofstream(scene) << plateScene(kPressureBlock);
  Program program({scene}, environment("", "20"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(20, "right"), program)) << program.err();
  EXPECT_GT(magenta(eye(20, "left")).count, 200);
  EXPECT_GT(magenta(eye(20, "right")).count, 200);
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  Program::settle();
  Program::keys(window, "ctrl+q");
  expectCleanEnd(program);
  EXPECT_EQ(program.err().find("OpenGL error"), std::string::npos) << program.err();
}

// At default settings on the software renderer of the test display (no anisotropic filtering,
// no multisampling, said in one line) the floor still shows its texture, not a flat shade.
TEST_F(SceneViewProgram, TheRoomKeepsItsTexturesAtDefaultSettingsOnASoftwareRenderer) {
  std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nresetViewModelSize = 0.4\n";
  Program program({scene}, environment("", "5"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(5, "left"), program)) << program.err();
  const QImage image = eye(5, "left");
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(floorEdges(image), 200);
  program.signal(SIGTERM);
  expectCleanEnd(program);
  const std::string err = program.err();
  const std::string said =
      "anisotropic filtering and the room's mipmap blending (\"textureQuality\") and multisampling (\"multiSamples\") "
      "left off";
  size_t count = 0;
  for (size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << err;
}

// A "defaultTexFileName" in config.ini that names no file, a file that is no PNG image, or a name
// that is not valid UTF-8 gives the room its built-in texture: the floor looks as it does with
// the default settings (not plain white), and one line names the file and what is wrong with it.
TEST_F(SceneViewProgram, ABadRoomTextureNameShowsTheBuiltInTexture) {
  // An assets folder of its own, to hold a file that is no PNG image beside the real assets.
  const std::string binDir = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  shell("rm '" + base + "/vrassets' && mkdir '" + base + "/vrassets' && ln -s \"$(realpath '" + binDir +
        "/vrassets')\"/* '" + base + "/vrassets/'");
  std::ofstream(base + "/vrassets/notes.png") << "These are notes, not an image.\n";
  // Each run with settings of its own: saved settings would name the texture of the run before.
  int runs = 0;
  const auto floorRows = [&](const std::string& textureLine, std::string& err) {
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nresetViewModelSize = 0.4\nuseFog = false\n"
                                        << textureLine;
    settingsHome = dir + "/settings-" + std::to_string(++runs);
    captures = dir + "/eyes-" + std::to_string(runs);
    Program program({scene}, environment("", "20"));
    EXPECT_TRUE(program.started());
    EXPECT_TRUE(waitForFile(eyeFile(20, "left"), program)) << program.err();
    // The floor fills the bottom rows.
    const QImage image = eye(20, "left");
    program.signal(SIGTERM);
    expectCleanEnd(program);
    err = program.err();
    return image.isNull() ? image : image.copy(0, image.height() - 40, image.width(), 40);
  };
  const auto occurrences = [](const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };
  std::string err;
  const QImage builtIn = floorRows("", err);
  EXPECT_EQ(occurrences(err, "defaultTexFileName"), 0) << err;
  ASSERT_FALSE(builtIn.isNull());
  // The built-in texture's hexagons make the grey vary along a row.
  const auto edges = [](const QImage& rows) {
    int count = 0;
    for (int y = 0; y < rows.height(); ++y)
      for (int x = 1; x < rows.width(); ++x) count += std::abs(qGray(rows.pixel(x, y)) - qGray(rows.pixel(x - 1, y))) > 12;
    return count;
  };
  ASSERT_GT(edges(builtIn), 200);

  const std::string assets = base + "/vrassets/";
  const struct {
    const char* name;
    std::string line;
    std::string said;
  } cases[] = {
      {"a missing file", "defaultTexFileName = \"stone.png\"\n",
       "The room texture '" + assets + "stone.png' named by defaultTexFileName in config.ini does not exist; the "
       "built-in hex-texture.png is used instead."},
      {"a file that is no PNG image", "defaultTexFileName = \"notes.png\"\n",
       "The room texture '" + assets + "notes.png' named by defaultTexFileName in config.ini is no PNG image; the "
       "built-in hex-texture.png is used instead."},
      {"a name that is not UTF-8", "defaultTexFileName = \"st\xffone.png\"\n",
       "The room texture '" + assets + "st\xef\xbf\xbdone.png' named by defaultTexFileName in config.ini is not valid "
       "UTF-8; the built-in hex-texture.png is used instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage floor = floorRows(c.line, err);
    ASSERT_FALSE(floor.isNull());
    ASSERT_EQ(floor.size(), builtIn.size());
    // The same floor as with the default settings, pixel for pixel but for a few.
    int differing = 0;
    for (int y = 0; y < floor.height(); ++y)
      for (int x = 0; x < floor.width(); ++x) differing += std::abs(qGray(floor.pixel(x, y)) - qGray(builtIn.pixel(x, y))) > 24;
    EXPECT_LT(differing, floor.width() * floor.height() / 50);
    EXPECT_GT(edges(floor), 200);
    EXPECT_EQ(occurrences(err, "Warning: " + c.said + "\n"), 1) << err;
    EXPECT_EQ(occurrences(err, "named by defaultTexFileName"), 1) << err;
  }
}

// Settings that ask for absurd targets or hold values of the wrong type still give a sane view,
// with one line for each bad setting.
TEST_F(SceneViewProgram, AbsurdAndMistypedSettingsStillRenderBothEyes) {
  std::ofstream(base + "/config.ini") << "resolutionFactor = 1e6\n"
                                         "hudResolution = 100000\n"
                                         "this line is not a setting\n"
                                         "useFog = false\n"
                                         "laserAngle = [1, 2]\n"
                                         "ceilingHeight = tall\n"
                                         "resetViewModelSize = 0.4\n";
  Program program({scene}, environment("", "3"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(3, "right"), program, 120)) << program.err();
  for (const char* side : {"left", "right"}) {
    const QImage image = eye(3, side);
    ASSERT_FALSE(image.isNull()) << side;
    EXPECT_LE(static_cast<long long>(image.width()) * image.height(), 4096LL * 4096LL) << side;
    EXPECT_GT(image.width(), 1000) << side;
    EXPECT_GT(magenta(image).count, 200) << side;
  }
  program.signal(SIGTERM);
  expectCleanEnd(program);
  const std::string err = program.err();
  EXPECT_EQ(countLines(err, "Parsing config file failed: " + base +
                                "/config.ini, line 3: expected '=' after key 'this' (the line is skipped)"),
            1)
      << err;
  for (const char* key : {"\"resolutionFactor\" asks for", "\"hudResolution\" asks for", "'laserAngle'", "'ceilingHeight'"}) {
    size_t count = 0;
    for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << key << "\n" << err;
  }
  // The line names what the config asked for, not the size clamped to the largest target side.
  EXPECT_NE(err.find("\"hudResolution\" asks for a 100000 pixel wide HUD"), std::string::npos) << err;
  EXPECT_EQ(err.find("OpenGL error"), std::string::npos) << err;
}

// A size or place of the quick-start panel or the HUD that is not a usable number takes its
// default, with one line naming the key: the panels stay (the HUD's red border is seen).
TEST_F(SceneViewProgram, BadPanelSizesAndPlacesTakeTheirDefaultsWithOneLineEach) {
  struct Case {
    const char* setting;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"quickStartWidth = inf", "quickStartWidth", "a positive number"},
      {"quickStartHeight = 0", "quickStartHeight", "a positive number"},
      {"quickStartAngle = nan", "quickStartAngle", "a finite number"},
      {"quickStartOffsetXYZ = [0, inf, 0]", "quickStartOffsetXYZ", "a list of finite numbers"},
      {"hudSize = nan", "hudSize", "a positive number"},
      {"hudDist = 0", "hudDist", "a positive number"},
      {"hudCurvature = -inf", "hudCurvature", "a finite number"},
  };
  std::ofstream config(base + "/config.ini");
  config << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\nhudBorderSize = 10\n";
  for (const Case& c : cases) config << c.setting << "\n";
  config.close();
  Program program({scene}, environment("", "3"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(3, "right"), program, 120)) << program.err();
  int red = 0;
  const QImage image = eye(3, "left");
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60) ++red;
    }
  EXPECT_GT(red, 200);
  program.signal(SIGTERM);
  expectCleanEnd(program);
  const std::string err = program.err();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const std::string line = base + "/config.ini, line " + std::to_string(i + 5) + ": the value of '" + cases[i].key +
                             "' is not " + cases[i].expected + "; its default is used";
    EXPECT_EQ(countLines(err, line), 1) << line << "\n" << err;
    EXPECT_EQ(countOf(err, "'" + std::string(cases[i].key) + "'"), 1) << cases[i].key << "\n" << err;
  }
  EXPECT_EQ(err.find("Bad plane coordinate system"), std::string::npos) << err;
}

// A controller whose pose overflows while its trigger drags the model is not tracked for those
// frames: the model follows the sane poses only and the view stays usable.
TEST_F(SceneViewProgram, NonFiniteControllerPoseLeavesTheViewIntact) {
  const std::string script =
      "frame 20\nright press trigger\n"
      "frame 24\nright position 0.9 1 2\n"
      "frame 28\nright position 1e308 1 2\n"
      "frame 32\nright position nan 1 2\n"
      "frame 36\nright position 0.9 1 2\n"
      "frame 40\nright release trigger\n";
  Program program({scene}, environment(script, "18,26,60"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(60, "right"), program)) << program.err();
  for (const char* side : {"left", "right"}) {
    const Blob before = magenta(eye(18, side));
    const Blob dragged = magenta(eye(26, side));
    const Blob after = magenta(eye(60, side));
    ASSERT_GT(before.count, 200) << side;
    ASSERT_GT(after.count, 200) << side;
    // Where the sane drag put it, not one flat colour.
    EXPECT_NEAR(after.column, dragged.column, 2.0) << side;
    EXPECT_NEAR(after.row, dragged.row, 2.0) << side;
    EXPECT_LT(after.count, eye(60, side).width() * eye(60, side).height() / 2) << side;
  }
  program.signal(SIGTERM);
  expectCleanEnd(program);
}

TEST_F(SceneViewProgram, HeadTurnMovesTheModelInBothEyes) {
  Program program({scene}, environment("frame 40\nhead rotation 10 0 0\n", "30,60"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(60, "right"), program)) << program.err();
  for (const char* side : {"left", "right"}) {
    const bool leftEye = std::string(side) == "left";
    const Blob before = magenta(eye(30, side));
    const Blob after = magenta(eye(60, side));
    ASSERT_GT(before.count, 200) << side;
    ASSERT_GT(after.count, 200) << side;
    // Turning left moves what stands ahead to the right.
    const double expected = project(leftEye, 0, 1, -2, 10).column - project(leftEye, 0, 1, -2).column;
    EXPECT_GT(after.column - before.column, 10.0) << side;
    EXPECT_NEAR(after.column - before.column, expected, 4.0) << side;
  }
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  Program::settle();
  Program::keys(window, "ctrl+q");
  expectCleanEnd(program);
}

TEST_F(SceneViewProgram, CloseEmptiesTheViewAndQuitEndsCleanly) {
  Program program({scene}, environment("", "20"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(20, "right"), program)) << program.err();
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  Program::settle();
  Program::keys(window, "ctrl+F4");  // File/Close
  // Without a scene the headset gets the room alone and the mirror shows no model.
  const std::string shot = dir + "/closed.png";
  size_t eyesBefore = 0;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t eyes = std::stoul(shell("ls '" + captures + "' | wc -l"));
    shell("import -window " + window + " '" + shot + "'");
    if (magenta(QImage(QString::fromStdString(shot))).count == 0 && eyes == eyesBefore) break;
    eyesBefore = eyes;
  }
  EXPECT_EQ(magenta(QImage(QString::fromStdString(shot))).count, 0);
  ASSERT_FALSE(program.poll()) << program.err();
  Program::keys(window, "ctrl+q");
  expectCleanEnd(program);
}

TEST_F(SceneViewProgram, FailedHeadsetStartEndsWithAFailureWhenTheErrorBoxCloses) {
  Program program({scene}, environment("fail init 108\n", "1"));
  ASSERT_TRUE(program.started());
  ASSERT_FALSE(program.waitForWindow(kTitlePattern).empty());
  // The error box comes as a second window of the program.
  std::vector<std::string> windows;
  for (int i = 0; i < 100 && windows.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    windows = program.windows(".");
  }
  ASSERT_GE(windows.size(), 2u) << program.err();
  // The box's text, with the runtime's own words, is logged with it.
  EXPECT_NE(program.err().find("Error: VR hardware could not be initialized (Hmd Not Found (108)). "),
            std::string::npos)
      << program.err();
  Program::settle();
  Program::keys(windows.back(), "Return");
  // An orderly end, with the exit code of a start that failed (2) for scripts to see.
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally()) << program.err();
  EXPECT_EQ(program.exitCode(), 2) << program.err();
  EXPECT_EQ(program.err().find("Threading model violation"), std::string::npos) << program.err();
  EXPECT_EQ(shell("ls '" + captures + "' 2>/dev/null | wc -l"), "0");
}

namespace {
// The HUD as an eye image shows it with a red border ("hudBorderSize"): the rectangle round the
// border, and in its top band (where the canvas title stands) the columns of the title's white.
struct HudTitle {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;  // the red border's extent
  int whitePixels = 0;
  int firstWhite = 1 << 20, lastWhite = -1;  // columns
};
HudTitle hudTitle(const QImage& image) {
  HudTitle t;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60) {
        t.left = std::min(t.left, x), t.right = std::max(t.right, x);
        t.top = std::min(t.top, y), t.bottom = std::max(t.bottom, y);
      }
    }
  if (t.right < 0) return t;
  const int border = 3;  // the red border itself, a pixel or two wide at this size
  const int bandEnd = t.top + (t.bottom - t.top) / 5;
  for (int y = t.top + border; y < bandEnd; ++y)
    for (int x = t.left + border; x <= t.right - border; ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) {
        ++t.whitePixels;
        t.firstWhite = std::min(t.firstWhite, x), t.lastWhite = std::max(t.lastWhite, x);
      }
    }
  return t;
}
}  // namespace

// The canvas title shows across the top of the HUD in the font the scene's labels use, Greek
// letters included, whether or not the canvas has a background colour; a title too long for the
// HUD ends early with an ellipsis, clear of both edges, instead of running off them.
TEST_F(SceneViewProgram, TheCanvasTitleShowsOnTheHudWhateverItsLettersLengthAndBackground) {
  const struct {
    const char* name;
    std::string canvas;
    bool longTitle;
  } cases[] = {
      {"no title", "canvas { background = [0.1, 0.1, 0.15] }", false},
      {"Greek, no background", "canvas { title = \"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\" }", false},
      {"Greek, a background", "canvas { title = \"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\", background = [0.1, 0.1, 0.15] }", false},
      {"long, a background",
       "canvas { title = \"Flow past a heated cylinder at Reynolds number one hundred and fifty, seen from the wake "
       "downstream\", background = [0.1, 0.1, 0.15] }",
       true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = plateScene();
    text.replace(text.find("version = 1\n"), 12, "version = 1\n" + c.canvas + "\n");
    std::ofstream(scene) << text;
    // Full-size eyes: the title's strokes are a few pixels wide there.
    std::ofstream(base + "/config.ini") << "resolutionFactor = 1\nuseFog = false\nresetViewModelSize = 0.4\n"
                                        << "hudBorderSize = 10\n";
    settingsHome = dir + "/settings-" + std::to_string(++run);
    captures = dir + "/eyes-" + std::to_string(run);
    auto env = environment("", "1");
    env.erase("QUONIX_VRSIM_CAPTURE_FRAMES");
    env["QUONIX_VRSIM_CAPTURE_EVERY"] = "10";
    Program program({scene}, env);
    ASSERT_TRUE(program.started());
    // The HUD's snapshot is taken with the scene: a capture begun once the plate and the HUD show
    // has the title, if any.
    ASSERT_TRUE(waitUntil(
        [&] {
          const QImage image(QString::fromStdString(newestLeftEye(captures)));
          return program.poll() || (magenta(image).count > 200 && hudTitle(image).right >= 0);
        },
        120, 200))
        << program.err();
    const std::string capture = leftEyeAfterNow(captures, program, 3);
    ASSERT_FALSE(capture.empty()) << program.err();
    const HudTitle title = hudTitle(QImage(QString::fromStdString(capture)));
    const int hudWidth = title.right - title.left;
    ASSERT_GT(hudWidth, 50) << "no HUD border in view";
    if (c.canvas.find("title") == std::string::npos) {
      // Nothing else in the HUD's top band is this white.
      EXPECT_LT(title.whitePixels, 20);
      program.signal(SIGTERM);
      expectCleanEnd(program);
      continue;
    }
    EXPECT_GT(title.whitePixels, 150);
    const int width = title.lastWhite - title.firstWhite;
    // Ten letters take a good part of the HUD; a title whose letters were dropped would not.
    EXPECT_GT(width, hudWidth / 4) << title.firstWhite << ".." << title.lastWhite << " of " << title.left << ".."
                                   << title.right;
    if (c.longTitle) {
      // Nearly the HUD's width, and clear of both edges.
      EXPECT_GT(width, hudWidth * 2 / 3);
      EXPECT_GT(title.firstWhite - title.left, hudWidth / 25);
      EXPECT_GT(title.right - title.lastWhite, hudWidth / 25);
    } else {
      // Centred.
      EXPECT_NEAR((title.firstWhite + title.lastWhite) / 2.0, (title.left + title.right) / 2.0, hudWidth / 10.0);
    }
    program.signal(SIGTERM);
    expectCleanEnd(program);
  }
}

// Slips in config.ini are said once each, naming the key, and the program runs on: a misspelt key
// names the setting nearest to it, a colour of two numbers says what is made of it, a count below
// one takes its default.
TEST_F(SceneViewProgram, ConfigurationSlipsAreSaidOnceNamingTheKey) {
  std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\nuseFog = false\nresetViewModelSize = 0.4\n"
                                         "resolutionFactr = 0.5\n"
                                         "laserColorRGB = [0, 1]\n"
                                         "particleCount = -5\n"
                                         "numParticlesPerFrame = 0\n";
  Program program({scene}, environment("", "3"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitForFile(eyeFile(3, "right"), program)) << program.err();
  EXPECT_GT(magenta(eye(3, "left")).count, 200);
  program.signal(SIGTERM);
  expectCleanEnd(program);
  const std::string err = program.err();
  const std::string file = base + "/config.ini, line ";
  const std::string lines[] = {
      file + "4: no setting is named 'resolutionFactr', so it is ignored; the nearest setting is 'resolutionFactor'",
      file + "5: 'laserColorRGB' holds 2 numbers where three belong; (0, 1, 1) is used, the rest from its default",
      file + "6: the value of 'particleCount' is not a positive whole number; its default is used",
      file + "7: the value of 'numParticlesPerFrame' is not a positive whole number; its default is used",
  };
  for (const std::string& line : lines) EXPECT_EQ(countLines(err, line), 1) << line << "\n" << err;
  for (const char* key : {"'resolutionFactr'", "'laserColorRGB'", "'particleCount'", "'numParticlesPerFrame'"})
    EXPECT_EQ(countOf(err, key), 1) << key << "\n" << err;
  // The keys that are spelt right are not called unknown.
  EXPECT_EQ(countOf(err, "no setting is named"), 1) << err;
}

// Without a display it can use the program says so, and that run.sh starts one, and ends with the
// exit code of a failed start instead of Qt's abort.
TEST_F(SceneViewProgram, WithoutADisplayTheProgramSaysWhatItNeedsAndEndsWithAnErrorCode) {
  for (const char* display : {"", ":987"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    auto env = environment("", "1");
    env["DISPLAY"] = display;
    Program program({scene}, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 2) << program.err();
    const std::string err = program.err();
    EXPECT_EQ(countOf(err, "quonixvr needs an X display and has none"), 1) << err;
    EXPECT_EQ(countOf(err, "run.sh"), 1) << err;
    EXPECT_EQ(err.find("qt.qpa"), std::string::npos) << err;
  }
}

// The program's X server goes away while a scene is shown: the program says so and ends with an
// error code, not with a crash.
TEST_F(SceneViewProgram, WhenItsXServerGoesAwayTheProgramEndsCleanly) {
  const std::string displayFile = dir + "/display";
  const std::string xvfb = shell("sh -c 'Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"" + displayFile +
                                 "\" >/dev/null 2>&1 & echo $!'");
  ASSERT_FALSE(xvfb.empty());
  std::string number;
  ASSERT_TRUE(waitUntil(
      [&] {
        number = shell("cat '" + displayFile + "' 2>/dev/null");
        return !number.empty();
      },
      30, 50));
  auto env = environment("", "1");
  env["DISPLAY"] = ":" + number;
  Program program({scene}, env);
  ASSERT_TRUE(program.started());
  const bool shown = waitForFile(eyeFile(1, "left"), program);
  shell("kill " + xvfb);
  ASSERT_TRUE(shown) << program.err();
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally()) << program.err();
  EXPECT_EQ(program.exitCode(), 1) << program.err();
  EXPECT_EQ(countOf(program.err(), "The X display went away; quonixvr ends."), 1) << program.err();
}
