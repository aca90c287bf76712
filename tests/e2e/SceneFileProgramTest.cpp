// Opening scene files in the real program as a user does, by keyboard: the scene and frame
// pickers (radio buttons and combo boxes), titles that are plain text whatever they hold, the
// window title naming file, scene and frame, Switch Scene, Close, Quick Start (also of the sample
// with its volumes, again after a scene was shown), and the error box of every way a file can
// fail to open.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EyeImages.h"
#include "HeadsetFrameWalk.h"
#include "ProgramProcess.h"

namespace {
const std::string kTitle = "Mavolin Quonix Virtual Reality";

std::string binDir() { return std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin"; }
std::string corpus(const std::string& name) { return binDir() + "/../tests/scenes/" + name; }

class SceneFileProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    dir = makeTempDir();
    captures = dir + "/eyes";
  }

  // The program on the simulated headset with small eyes, every tenth frame captured.
  std::unique_ptr<Program> start(const std::vector<std::string>& arguments,
                                 std::map<std::string, std::string> environment = {}) {
    const std::string base = dir + "/base";
    shell("mkdir -p '" + base + "' && for f in vrassets sample_vr.sce sample_vr_data; do ln -sfn \"$(realpath '" +
          binDir() + "'/$f)\" '" + base + "'/$f; done");
    std::ofstream(base + "/config.ini") << "resolutionFactor = 0.5\n";
    std::ofstream(dir + "/vrsim.txt") << "rate 60\n";
    environment.insert({{"XDG_CONFIG_HOME", dir + "/settings"},
                        {"QUONIX_BASE_DIR", base},
                        {"QUONIX_VRSIM_SCRIPT", dir + "/vrsim.txt"},
                        {"QUONIX_VRSIM_CAPTURE_DIR", captures},
                        {"QUONIX_VRSIM_CAPTURE_EVERY", "10"},
                        {"QUONIX_VRSIM_FRAME_LOG", frameLog()}});
    auto program = std::make_unique<Program>(arguments, environment);
    EXPECT_TRUE(program->started());
    window = program->waitForWindow("^" + kTitle);
    EXPECT_FALSE(window.empty()) << program->err();
    return program;
  }

  std::string title() const { return shell("xdotool getwindowname " + window); }

  // Waits until the main window's title is exactly the text.
  bool waitForTitle(const std::string& expected, Program& program, int seconds = 60) const {
    for (int i = 0; i < seconds * 10; ++i) {
      if (title() == expected) return true;
      if (program.poll()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Answers the picker with that title by keys: the radio button at index (Tab moves to the
  // next button, Space chooses it), or in a combo box the entry index steps down; then OK.
  static void choose(Program& program, const std::string& pickerTitle, int index, bool combo = false) {
    std::string keys;
    if (combo) {
      keys = "Tab";
      for (int i = 0; i < index; ++i) keys += " Down";
    } else if (index > 0) {
      for (int i = 0; i <= index; ++i) keys += "Tab ";
      keys += "space";
    }
    ASSERT_EQ(answerPicker(program, pickerTitle, keys.empty() ? "Return" : keys + " Return"), "");
  }

  // Presses keys on the main window.
  void menu(const std::string& keys) const {
    Program::settle();
    Program::keys(window, keys);
  }

  // File/Switch Scene until its scene picker shows: on a loaded machine the window can miss a
  // key sent right after a picker closed, and a second press is what a user would do.
  void switchScene(Program& program) const {
    for (int attempt = 0; attempt < 2; ++attempt) {
      menu("ctrl+s");
      for (int i = 0; i < 150; ++i) {
        if (!program.windows("^Select scene$").empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  // The menu keys open no picker and leave the title as it is.
  void expectNothingOpens(Program& program, const std::string& keys) const {
    const std::string before = title();
    menu(keys);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(program.windows("^Select").empty()) << keys;
    EXPECT_EQ(title(), before) << keys;
  }

  // The message box: a second window with the product title; empty when none comes in 30 s.
  std::string waitForBox(Program& program) const {
    for (int i = 0; i < 300; ++i) {
      for (const std::string& w : program.windows("^" + kTitle + "$"))
        if (w != window) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  }

  // The newest captured eye image.
  QImage newestEye() const {
    const std::string file = shell("ls -t '" + captures + "'/*-left.png 2>/dev/null | head -n 1");
    return QImage(QString::fromStdString(file));
  }

  // The headset shows a scene: a capture made after the call has its colours.
  bool headsetShowsScene(Program& program) const {
    const std::string before = shell("ls -t '" + captures + "'/*-left.png 2>/dev/null | head -n 1");
    for (int i = 0; i < 600; ++i) {
      const std::string now = shell("ls -t '" + captures + "'/*-left.png 2>/dev/null | head -n 1");
      if (!now.empty() && now != before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole
        if (colourfulPixels(newestEye()) > 500) return true;
      }
      if (program.poll()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The headset's own record of the frames it got.
  std::string frameLog() const { return dir + "/frames.txt"; }

  static void endCleanly(Program& program) {
    ASSERT_FALSE(program.poll()) << program.err();
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait());
    EXPECT_TRUE(program.exitedNormally()) << program.err();
    EXPECT_EQ(program.exitCode(), 0) << program.err();
    EXPECT_EQ(program.err().find("Threading model violation"), std::string::npos) << program.err();
  }

  std::string dir, captures, window;
};

}  // namespace

TEST_F(SceneFileProgram, PickersOpenTheChosenFrameAndSwitchSceneOffersThemAgain) {
  auto program = start({corpus("sets_1_and_3_frames.sce")});
  choose(*program, "Select scene", 1);
  choose(*program, "Select frame", 2);
  EXPECT_TRUE(waitForTitle(kTitle + " - sets_1_and_3_frames, Three frames, Frame: 2", *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));

  switchScene(*program);  // the same file's scene picker again
  choose(*program, "Select scene", 0);
  // A frame set of one frame opens without a frame picker; its title names no frame.
  EXPECT_TRUE(waitForTitle(kTitle + " - sets_1_and_3_frames, One frame", *program)) << title();
  EXPECT_TRUE(program->windows("^Select frame$").empty());
  EXPECT_TRUE(headsetShowsScene(*program));
  endCleanly(*program);
}

// A picker dismissed with Escape leaves nothing open: the window title loses the file's name,
// and Switch Scene has nothing to offer, after the scene picker as after the frame picker.
TEST_F(SceneFileProgram, EscapeOnAPickerLeavesNothingOpen) {
  auto program = start({corpus("sets_1_and_3_frames.sce")});
  ASSERT_FALSE(program->waitForWindow("^Select scene$").empty());
  EXPECT_TRUE(waitForTitle(kTitle + " - sets_1_and_3_frames", *program)) << title();
  ASSERT_EQ(answerPicker(*program, "Select scene", "Escape"), "");
  EXPECT_TRUE(waitForTitle(kTitle, *program)) << title();
  expectNothingOpens(*program, "ctrl+s");  // File/Switch Scene

  menu("ctrl+o");  // File/Open
  const std::string dialog = program->waitForWindow("^Open Scene File$");
  ASSERT_FALSE(dialog.empty());
  Program::settle();
  Program::type(dialog, shell("realpath '" + corpus("sets_1_and_3_frames.sce") + "'"));
  Program::keys(dialog, "Return");
  choose(*program, "Select scene", 1);
  ASSERT_FALSE(program->waitForWindow("^Select frame$").empty());
  ASSERT_EQ(answerPicker(*program, "Select frame", "Escape"), "");
  EXPECT_TRUE(waitForTitle(kTitle, *program)) << title();
  expectNothingOpens(*program, "ctrl+s");
  endCleanly(*program);
}

TEST_F(SceneFileProgram, OneSceneOfOneFrameOpensWithoutPickers) {
  auto program = start({corpus("one_set_one_frame.sce")});
  ASSERT_TRUE(waitForTitle(kTitle + " - one_set_one_frame", *program)) << title();
  EXPECT_TRUE(program->windows("^Select").empty());
  EXPECT_TRUE(headsetShowsScene(*program));
  // Nothing to switch to: Switch Scene stays off.
  expectNothingOpens(*program, "ctrl+s");
  endCleanly(*program);
}

// A compressed scene opens from its unpacked folder. A run killed with it open cannot remove
// that folder; the next start does.
TEST_F(SceneFileProgram, ACompressedSceneOpensAndTheNextStartRemovesWhatAKilledRunUnpacked) {
  const std::string tmp = dir + "/tmp";
  ASSERT_EQ(shell("mkdir '" + tmp + "' && echo made"), "made");
  auto killed = start({corpus("compressed.sce")}, {{"TMPDIR", tmp}});
  ASSERT_TRUE(waitForTitle(kTitle + " - compressed", *killed)) << title() << killed->err();
  const std::string unpacked = shell("cd '" + tmp + "' && ls -d quonix-scene-*");
  ASSERT_EQ(unpacked.rfind("quonix-scene-" + std::to_string(killed->pid()) + "-", 0), 0u) << unpacked;
  killed->signal(SIGKILL);
  killed->wait();
  ASSERT_EQ(shell("test -d '" + tmp + "/" + unpacked + "' && echo left"), "left");

  auto next = start({}, {{"TMPDIR", tmp}});
  EXPECT_EQ(shell("cd '" + tmp + "' && ls -d quonix-scene-* 2>/dev/null"), "");
  endCleanly(*next);
}

// A point far beyond any drawable size (or infinite) takes only its own cells: the rest of the
// surface shows in a sane view, and the log says which data lost points.
TEST_F(SceneFileProgram, DataWithAPointBeyondReachStillShowsTheRest) {
  const std::string scene = dir + "/far_point.sce";
  std::ofstream(scene) << R"(format = quonix-scene
version = 1
frameSets {
  s { title = "S", frames { f { drawables {
    square { type = Surface, name = "Square"
      data { points = [0, 0, 0,  1, 0, 0,  1, 1, 0,  0, 1, 0,  -1e308, 0, 0]
             polys = [4, 0, 1, 2, 3,  3, 0, 3, 4]
             pointData { height = [0, 1, 2, 3, 0] } }
      base { colorBy = height, colorMap = coolwarm } }
  } } } }
}
)";
  auto program = start({scene});
  ASSERT_TRUE(waitForTitle(kTitle + " - far_point", *program)) << title() << program->err();
  EXPECT_TRUE(headsetShowsScene(*program)) << program->err();
  EXPECT_NE(program->err().find("has 1 points that are not finite or lie beyond 1e30"), std::string::npos)
      << program->err();
  endCleanly(*program);
}

// QUONIX_LOG_FILE keeps the session's log for a report: from the start-up's info line to the
// data's warning, each line stamped with date, time, thread and level, while the console shows
// what it always showed (warnings and errors, no info).
TEST_F(SceneFileProgram, TheLogFileHoldsTheSessionsLinesWithTheirLevels) {
  const std::string scene = dir + "/far_point.sce";
  std::ofstream(scene) << R"(format = quonix-scene
version = 1
frameSets {
  s { title = "S", frames { f { drawables {
    square { type = Surface, name = "Square"
      data { points = [0, 0, 0,  1, 0, 0,  1, 1, 0,  -1e308, 0, 0]
             polys = [3, 0, 1, 2,  3, 0, 2, 3] } }
  } } } }
}
)";
  const std::string log = dir + "/session log.txt";
  auto program = start({scene}, {{"QUONIX_LOG_FILE", log}, {"QUONIX_VRSIM_EXIT_AFTER", "20"}});
  ASSERT_TRUE(program->wait());
  EXPECT_TRUE(program->exitedNormally()) << program->err();
  EXPECT_EQ(program->exitCode(), 0) << program->err();
  const std::string warning = "'inline data' has 1 points that are not finite or lie beyond 1e30";
  // The console as without a log file; the file holds its every warning line.
  const int shown = countOf(program->err(), "Warning: " + warning + "; they and the cells that use them are left out");
  EXPECT_GE(shown, 1) << program->err();
  EXPECT_EQ(program->err().find(" started"), std::string::npos) << program->err();
  const std::string text = readFile(log);
  std::istringstream lines(text);
  int started = 0, warned = 0;
  for (std::string line; std::getline(lines, line);) {
    // "2026-01-31 12:00:00.000 (   0.012s) [main thread     ]  :0  WARN| the message"
    const size_t bar = line.find("| ");
    if (bar == std::string::npos || line.size() < 24 || line[4] != '-' || line[10] != ' ' || line[13] != ':' ||
        line[19] != '.' || line.find('[') == std::string::npos)
      continue;
    const std::string level = line.substr(line.rfind(' ', bar) + 1, bar - line.rfind(' ', bar) - 1);
    const std::string message = line.substr(bar + 2);
    if (level == "INFO" && message.rfind("quonixvr ", 0) == 0 && message.find(" started") != std::string::npos) ++started;
    if (level == "WARN" && message.find(warning) == 0) ++warned;
  }
  EXPECT_EQ(started, 1) << text;
  EXPECT_EQ(warned, shown) << text << program->err();
}

namespace {

// Small files of every other kind VTK reads, written as exporters write them (ASCII): 3 x 3 x 2
// points half a metre apart with a scalar "temperature"; each named with the drawable that shows it.
struct KindFile {
  std::string name, type;
};

std::string numbers(int n, const std::function<std::string(int)>& f) {
  std::string out;
  for (int i = 0; i < n; ++i) out += f(i) + " ";
  return out;
}

std::vector<KindFile> writeEveryKind(const std::string& dir) {
  const std::string xml = "<?xml version=\"1.0\"?>\n";
  const std::string coordinates = numbers(18, [](int p) {
    return std::to_string(0.5 * (p % 3)) + " " + std::to_string(0.5 * (p / 3 % 3)) + " " + std::to_string(0.5 * (p / 9));
  });
  const std::string temperature = numbers(18, [](int p) { return std::to_string(p); });
  const std::string hexes = "0 1 4 3 9 10 13 12 1 2 5 4 10 11 14 13 3 4 7 6 12 13 16 15 4 5 8 7 13 14 17 16";
  const std::string pointData = "<PointData Scalars=\"temperature\"><DataArray type=\"Float32\" Name=\"temperature\" "
                                "format=\"ascii\">" + temperature + "</DataArray></PointData>\n";
  const std::string points = "<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">" +
                             coordinates + "</DataArray></Points>\n";
  const std::string axis = "<DataArray type=\"Float32\" format=\"ascii\">0 0.5 1</DataArray>";
  const std::string zAxis = "<DataArray type=\"Float32\" format=\"ascii\">0 0.5</DataArray>";
  const std::string extent = "\"0 2 0 2 0 1\"";
  const auto file = [&](const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; };
  const std::string pPointData = "<PPointData Scalars=\"temperature\"><PDataArray type=\"Float32\" "
                                 "Name=\"temperature\"/></PPointData>\n";
  const std::string pPoints = "<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/></PPoints>\n";
  const std::string pAxes = "<PCoordinates><PDataArray type=\"Float32\"/><PDataArray type=\"Float32\"/>"
                            "<PDataArray type=\"Float32\"/></PCoordinates>\n";

  file("grid.vts", xml + "<VTKFile type=\"StructuredGrid\" version=\"0.1\"><StructuredGrid WholeExtent=" + extent +
                       "><Piece Extent=" + extent + ">\n" + pointData + points +
                       "</Piece></StructuredGrid></VTKFile>\n");
  file("grid.vtr", xml + "<VTKFile type=\"RectilinearGrid\" version=\"0.1\"><RectilinearGrid WholeExtent=" + extent +
                       "><Piece Extent=" + extent + ">\n" + pointData + "<Coordinates>" + axis + axis + zAxis +
                       "</Coordinates></Piece></RectilinearGrid></VTKFile>\n");
  file("piece.vtu", xml + "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\"><UnstructuredGrid><Piece "
                          "NumberOfPoints=\"18\" NumberOfCells=\"4\">\n" + pointData + points +
                          "<Cells><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">" + hexes +
                          "</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">8 16 24 32"
                          "</DataArray><DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">12 12 12 12"
                          "</DataArray></Cells></Piece></UnstructuredGrid></VTKFile>\n");
  file("piece.vtp", xml + "<VTKFile type=\"PolyData\" version=\"0.1\"><PolyData><Piece NumberOfPoints=\"18\" "
                          "NumberOfPolys=\"4\">\n" + pointData + points +
                          "<Polys><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">0 1 4 3 1 2 5 4 "
                          "3 4 7 6 4 5 8 7</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">4 8 "
                          "12 16</DataArray></Polys></Piece></PolyData></VTKFile>\n");
  file("piece.vti", xml + "<VTKFile type=\"ImageData\" version=\"0.1\"><ImageData WholeExtent=" + extent +
                          " Origin=\"0 0 0\" Spacing=\"0.5 0.5 0.5\"><Piece Extent=" + extent + ">\n" + pointData +
                          "</Piece></ImageData></VTKFile>\n");
  file("pieces.pvtu", xml + "<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\"><PUnstructuredGrid GhostLevel=\"0\">\n" +
                            pPointData + pPoints + "<Piece Source=\"piece.vtu\"/></PUnstructuredGrid></VTKFile>\n");
  file("pieces.pvtp", xml + "<VTKFile type=\"PPolyData\" version=\"0.1\"><PPolyData GhostLevel=\"0\">\n" + pPointData +
                            pPoints + "<Piece Source=\"piece.vtp\"/></PPolyData></VTKFile>\n");
  file("pieces.pvts", xml + "<VTKFile type=\"PStructuredGrid\" version=\"0.1\"><PStructuredGrid WholeExtent=" + extent +
                            " GhostLevel=\"0\">\n" + pPointData + pPoints + "<Piece Extent=" + extent +
                            " Source=\"grid.vts\"/></PStructuredGrid></VTKFile>\n");
  file("pieces.pvtr", xml + "<VTKFile type=\"PRectilinearGrid\" version=\"0.1\"><PRectilinearGrid WholeExtent=" +
                            extent + " GhostLevel=\"0\">\n" + pPointData + pAxes + "<Piece Extent=" + extent +
                            " Source=\"grid.vtr\"/></PRectilinearGrid></VTKFile>\n");
  file("pieces.pvti", xml + "<VTKFile type=\"PImageData\" version=\"0.1\"><PImageData WholeExtent=" + extent +
                            " Origin=\"0 0 0\" Spacing=\"0.5 0.5 0.5\" GhostLevel=\"0\">\n" + pPointData +
                            "<Piece Extent=" + extent + " Source=\"piece.vti\"/></PImageData></VTKFile>\n");
  const std::string legacy = "# vtk DataFile Version 3.0\nexported\nASCII\n";
  const std::string legacyPoints = "POINTS 18 float\n" + coordinates + "\n";
  const std::string legacyData = "POINT_DATA 18\nSCALARS temperature float 1\nLOOKUP_TABLE default\n" + temperature + "\n";
  file("poly.vtk", legacy + "DATASET POLYDATA\n" + legacyPoints +
                       "POLYGONS 4 20\n4 0 1 4 3\n4 1 2 5 4\n4 3 4 7 6\n4 4 5 8 7\n" + legacyData);
  file("unstructured.vtk", legacy + "DATASET UNSTRUCTURED_GRID\n" + legacyPoints +
                               "CELLS 4 36\n8 0 1 4 3 9 10 13 12\n8 1 2 5 4 10 11 14 13\n8 3 4 7 6 12 13 16 15\n"
                               "8 4 5 8 7 13 14 17 16\nCELL_TYPES 4\n12 12 12 12\n" + legacyData);
  file("structured.vtk", legacy + "DATASET STRUCTURED_GRID\nDIMENSIONS 3 3 2\n" + legacyPoints + legacyData);
  file("rectilinear.vtk", legacy + "DATASET RECTILINEAR_GRID\nDIMENSIONS 3 3 2\nX_COORDINATES 3 float\n0 0.5 1\n"
                                   "Y_COORDINATES 3 float\n0 0.5 1\nZ_COORDINATES 2 float\n0 0.5\n" + legacyData);
  file("points.vtk", legacy + "DATASET STRUCTURED_POINTS\nDIMENSIONS 3 3 2\nORIGIN 0 0 0\nSPACING 0.5 0.5 0.5\n" +
                         legacyData);
  return {{"grid.vts", "Surface"},       {"grid.vtr", "Surface"},          {"pieces.pvtu", "Surface"},
          {"pieces.pvtp", "Surface"},    {"pieces.pvts", "Surface"},       {"pieces.pvtr", "Surface"},
          {"pieces.pvti", "Volume"},     {"poly.vtk", "Surface"},          {"unstructured.vtk", "Surface"},
          {"structured.vtk", "Surface"}, {"rectilinear.vtk", "Surface"},   {"points.vtk", "Volume"}};
}

}  // namespace

// Each other kind of file VTK reads shows in the headset: surfaces coloured by their scalar,
// images as volumes.
TEST_F(SceneFileProgram, EveryKindOfDataFileVTKReadsShowsInTheHeadset) {
  for (const KindFile& kind : writeEveryKind(dir)) {
    SCOPED_TRACE(kind.name);
    const std::string stem = "kind_" + kind.name.substr(0, kind.name.find('.')) + "_" +
                             kind.name.substr(kind.name.find('.') + 1);
    std::ofstream(dir + "/" + stem + ".sce")
        << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames { f { drawables {\n    d { "
           "type = " << kind.type << ", name = \"D\", data = \"" << kind.name << "\""
        << (kind.type == "Volume" ? ", volumeRendering { mode = direct, opacity = 0.8, colorMap = rainbow }"
                                  : ", base { colorBy = temperature, colorMap = rainbow }")
        << " }\n  } } } }\n}\n";
    auto program = start({dir + "/" + stem + ".sce"});
    ASSERT_TRUE(waitForTitle(kTitle + " - " + stem, *program)) << title() << program->err();
    EXPECT_TRUE(headsetShowsScene(*program)) << program->err();
    EXPECT_EQ(program->err().find("cannot be read"), std::string::npos) << program->err();
    endCleanly(*program);
  }
  // An image whose whole extent runs backwards, which crashed VTK's reader: the error box with
  // the reason, and the program carries on.
  std::ofstream(dir + "/inverted.vti")
      << "<?xml version=\"1.0\"?>\n<VTKFile type=\"ImageData\" version=\"0.1\"><ImageData WholeExtent=\"31 0 0 23 0 15\" "
         "Origin=\"0 0 0\" Spacing=\"1 1 1\"><Piece Extent=\"0 2 0 2 0 1\"><PointData Scalars=\"t\"><DataArray "
         "type=\"Float32\" Name=\"t\" format=\"ascii\">0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17</DataArray>"
         "</PointData></Piece></ImageData></VTKFile>\n";
  std::ofstream(dir + "/inverted.sce") << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames "
                                          "{ f { drawables {\n    v { type = Volume, data = \"inverted.vti\" }\n  } } } }\n}\n";
  auto program = start({dir + "/inverted.sce"});
  const std::string box = waitForBox(*program);
  ASSERT_FALSE(box.empty()) << program->err();
  EXPECT_NE(program->err().find("the data file 'inverted.vti' cannot be read: its whole extent '31 0 0 23 0 15' "
                                "runs backwards along x"),
            std::string::npos)
      << program->err();
  Program::settle();
  Program::keys(box, "Return");
  endCleanly(*program);
}

TEST_F(SceneFileProgram, TitlesAreShownAsTextWhateverTheyHold) {
  auto program = start({corpus("special_titles.sce")});
  // A title made to end the picker's code and quit the program opens as a scene like any other.
  choose(*program, "Select scene", 3);
  EXPECT_TRUE(waitForTitle(kTitle + " - special_titles, x\"); Qt.quit(); (\"", *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));

  switchScene(*program);
  choose(*program, "Select scene", 2);
  EXPECT_TRUE(waitForTitle(kTitle + " - special_titles, Str\xC3\xB6mung \xC3\xBC" "ber \xC3\x98rsted \xE2\x80\x93 \xCE\xA9",
                           *program))
      << title();

  switchScene(*program);
  choose(*program, "Select scene", 0);
  choose(*program, "Select frame", 0);
  EXPECT_TRUE(waitForTitle(kTitle + " - special_titles, Say \"hello\", Frame: 0", *program)) << title();
  endCleanly(*program);
}

TEST_F(SceneFileProgram, EqualTitlesAndComboBoxesPickByPosition) {
  auto program = start({corpus("duplicate_titles.sce")});
  // The second "Twin" has two frames: its frame picker shows that it, not the first, was taken.
  choose(*program, "Select scene", 1);
  choose(*program, "Select frame", 1);
  EXPECT_TRUE(waitForTitle(kTitle + " - duplicate_titles, Twin, Frame: 1", *program)) << title();
  endCleanly(*program);

  program = start({corpus("twelve_sets.sce")});
  choose(*program, "Select scene", 11, true);
  choose(*program, "Select frame", 10, true);
  EXPECT_TRUE(waitForTitle(kTitle + " - twelve_sets, Eleven frames, Frame: 10", *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));
  endCleanly(*program);
}

TEST_F(SceneFileProgram, CloseLeavesNoSceneAndNoWorkerThreadAndOpenWorksAfterIt) {
  auto program = start({corpus("one_set_one_frame.sce")});
  ASSERT_TRUE(waitForTitle(kTitle + " - one_set_one_frame", *program)) << title();
  menu("ctrl+F4");  // File/Close
  EXPECT_TRUE(waitForTitle(kTitle, *program)) << title();
  // The loader ends with each task and the updater with each pass: neither is left running
  // (either may still be on its way out of the system when the title changes).
  EXPECT_TRUE(waitForThreadGone(*program, "SceneLoader", 10));
  EXPECT_TRUE(waitForThreadGone(*program, "QThread", 10));
  // Close again with nothing open does nothing.
  expectNothingOpens(*program, "ctrl+F4");

  // File/Open: the file dialog takes a path; the emptied view opens it with its pickers.
  menu("ctrl+o");
  const std::string dialog = program->waitForWindow("^Open Scene File$");
  ASSERT_FALSE(dialog.empty());
  Program::settle();
  Program::type(dialog, shell("realpath '" + corpus("sets_1_and_3_frames.sce") + "'"));
  Program::keys(dialog, "Return");
  choose(*program, "Select scene", 1);
  choose(*program, "Select frame", 1);
  EXPECT_TRUE(waitForTitle(kTitle + " - sets_1_and_3_frames, Three frames, Frame: 1", *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));
  endCleanly(*program);
}

// The sample has volumes: their first frame renders them once off-stereo, which also has to work
// on a render thread that has shown a scene before.
TEST_F(SceneFileProgram, QuickStartOpensTheSampleOnlyWhileNoSceneIsShownAlsoAfterClose) {
  const std::string sampleTitle = kTitle + " - sample_vr, Vortex shedding behind a cylinder, Frame: 0";
  auto program = start({});
  menu("ctrl+t");  // Help/Quick Start
  choose(*program, "Select scene", 0);
  choose(*program, "Select frame", 0);
  ASSERT_TRUE(waitForTitle(sampleTitle, *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));
  // With a scene shown Quick Start opens the headset's quick-start panel, no file.
  expectNothingOpens(*program, "ctrl+t");

  menu("ctrl+F4");  // File/Close
  ASSERT_TRUE(waitForTitle(kTitle, *program)) << title();
  menu("ctrl+t");
  choose(*program, "Select scene", 0);
  choose(*program, "Select frame", 0);
  ASSERT_TRUE(waitForTitle(sampleTitle, *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));
  endCleanly(*program);
}

TEST_F(SceneFileProgram, SwitchSceneReopensTheSampleWithItsVolumes) {
  const std::string sampleTitle = kTitle + " - sample_vr, Vortex shedding behind a cylinder, Frame: 0";
  auto program = start({binDir() + "/sample_vr.sce"});
  choose(*program, "Select scene", 0);
  choose(*program, "Select frame", 0);
  ASSERT_TRUE(waitForTitle(sampleTitle, *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));

  switchScene(*program);  // the same scene and frame again
  choose(*program, "Select scene", 0);
  choose(*program, "Select frame", 0);
  ASSERT_TRUE(waitForTitle(sampleTitle, *program)) << title();
  EXPECT_TRUE(headsetShowsScene(*program));
  endCleanly(*program);
}

TEST_F(SceneFileProgram, EveryFailureShowsItsErrorBoxAndLeavesTheViewEmpty) {
  struct Case {
    std::string file;
    std::vector<int> picks;  // radio buttons to choose in the scene and frame pickers
    std::string text;
  };
  const std::vector<Case> cases = {
      // The path looked for on a line of its own.
      {dir + "/missing.sce", {}, "Error loading file. File does not exist. \n" + dir + "/missing.sce\n"},
      {corpus("broken_record_data"), {}, "Error loading file. Cannot open file. \n/"},
      {corpus("garbage.sce"), {}, "Error loading file. Unknown file format. "},
      {corpus("being_written.sce"), {}, "Error loading file. File is being written, try to open it later."},
      // The fixed text, then the reader's detail on its own line.
      {corpus("unsupported_version.sce"),
       {},
       "Error loading file. Could not open specified path. \nThe scene file has format version"},
      // An archive that would write outside its folder is not unpacked.
      {corpus("traversal.zip"), {}, "Error loading file. Could not open specified path. \n"},
      {corpus("zero_sets.sce"), {}, "No scenes found. "},
      {corpus("set_without_frames.sce"), {0}, "No frames found. "},
      {corpus("broken_record.sce"), {-1, 1}, "An error occurred loading the record. "},
      // A damaged header refused with its reason, where VTK's reader divided by zero.
      {corpus("damaged_grid.sce"), {},
       "An error occurred loading the record. \nFrame set 'Damaged', frame 0: drawable 'grid': the data file "
       "'damaged_grid_data/grid.vtu' cannot be read: its array 'Points' states a block size of 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto program = start({c.file});
    if (c.picks.size() > 0 && c.picks[0] >= 0) choose(*program, "Select scene", c.picks[0]);
    if (c.picks.size() > 1) choose(*program, "Select frame", c.picks[1]);
    // The text is logged with the box.
    const std::string box = waitForBox(*program);
    ASSERT_FALSE(box.empty()) << program->err();
    EXPECT_NE(program->err().find("Error: " + c.text), std::string::npos) << program->err();
    EXPECT_EQ(title(), kTitle);
    Program::settle();
    Program::keys(box, "Return");
    for (int i = 0; i < 300 && program->windows("^" + kTitle + "$").size() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(program->windows("^" + kTitle + "$").size(), 1u);
    endCleanly(*program);
  }
}

namespace {

// A plate 2 x 2 scene units from x0 facing the camera, as an ASCII .vtp file; with a "height"
// point array rising from 0 to 3 across it when withHeight.
std::string plateFile(double x0, bool withHeight) {
  std::ostringstream out;
  out << R"(<?xml version="1.0"?>
<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" header_type="UInt64">
  <PolyData>
    <Piece NumberOfPoints="4" NumberOfVerts="0" NumberOfLines="0" NumberOfStrips="0" NumberOfPolys="1">
      <PointData>)"
      << (withHeight ? R"(<DataArray type="Float64" Name="height" format="ascii">0 1 3 2</DataArray>)" : "")
      << R"(</PointData>
      <Points>
        <DataArray type="Float64" NumberOfComponents="3" format="ascii">)"
      << x0 << " -1 0 " << x0 + 2 << " -1 0 " << x0 + 2 << " 1 0 " << x0 << R"( 1 0</DataArray>
      </Points>
      <Polys>
        <DataArray type="Int64" Name="connectivity" format="ascii">0 1 2 3</DataArray>
        <DataArray type="Int64" Name="offsets" format="ascii">4</DataArray>
      </Polys>
    </Piece>
  </PolyData>
</VTKFile>
)";
  return out.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Drawables that cannot show as they ask are each logged once (not once per buffer or frame),
// with the line the scene inspector prints, and still open (a volume of cell data among them); a
// file list whose second file lacks the colour array still colours the first.
TEST_F(SceneFileProgram, WhatADrawableCannotShowIsLoggedOnceAndAMixedFileListIsColoured) {
  std::ofstream(dir + "/with.vtp") << plateFile(-2, true);
  std::ofstream(dir + "/without.vtp") << plateFile(0, false);
  // A volume of cell data only, below the plates.
  std::ofstream(dir + "/cells.vti") << R"(<?xml version="1.0"?>
<VTKFile type="ImageData" version="1.0" byte_order="LittleEndian" header_type="UInt64">
  <ImageData WholeExtent="0 2 0 2 0 2" Origin="2 -4 -1" Spacing="1 1 1">
    <Piece Extent="0 2 0 2 0 2">
      <CellData Scalars="pressure">
        <DataArray type="Float64" Name="pressure" format="ascii">0 1 2 3 4 5 6 7</DataArray>
      </CellData>
    </Piece>
  </ImageData>
</VTKFile>
)";
  const std::string plainSquare = R"(data { points = [0, -3, 0,  1, -3, 0,  1, -2, 0,  0, -2, 0], polys = [4, 0, 1, 2, 3]
              pointData { velocity { components = 3, values = [1, 0, 0,  1, 0, 0,  1, 0, 0,  1, 0, 0] } } })";
  const std::string scene = dir + "/cannot_show.sce";
  std::ofstream(scene) << R"(format = quonix-scene
version = 1
camera { position = [0, 0, 6], focalPoint = [0, 0, 0] }
frameSets { s { title = "S", frames { f { drawables {
  mixed { type = Surface, name = "Mixed Plates", data = ["with.vtp", "without.vtp"]
          base { color = [1, 1, 1], colorBy = height, colorMap = coolwarm } }
  uncoloured { type = Surface, name = "No Such Colours", )" + plainSquare + R"(
          base { colorBy = pressure } }
  arrowless { type = VectorSurface, name = "Arrowless", )" + plainSquare + R"(
          glyph { vectors = wind } }
  spaced { type = VectorSurface, name = "Spaced Arrows", )" + plainSquare + R"(
          glyph { vectors = velocity, spacing = 2 } }
  cells { type = Volume, name = "Cell Block", data = "cells.vti" }
} } } } }
)";
  auto program = start({scene});
  ASSERT_TRUE(waitForTitle(kTitle + " - cannot_show", *program)) << title() << program->err();

  // The coloured plate shows both ends of the colour map: cool blue and warm red.
  int blue = 0, red = 0;
  std::string seen;
  for (int i = 0; i < 600 && (blue < 20 || red < 20); ++i) {
    const std::string now = shell("ls -t '" + captures + "'/*-left.png 2>/dev/null | head -n 1");
    if (!now.empty() && now != seen) {
      seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole
      const QImage eye = newestEye();
      blue = red = 0;
      // The plates' rows, above the volume's box and the controllers' blue icons.
      for (int y = 0; y < eye.height() * 2 / 3; ++y)
        for (int x = 0; x < eye.width(); ++x) {
          const QRgb p = eye.pixel(x, y);
          blue += qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 60;
          red += qRed(p) > qBlue(p) + 80 && qRed(p) > qGreen(p) + 80;
        }
    }
    if (program->poll()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(blue, 20) << seen;
  EXPECT_GE(red, 20) << seen;

  const struct {
    const char* drawable;
    const char* warning;
  } expected[] = {
      {"Mixed Plates",
       "'colorBy' array 'height' is missing from 1 of 2 data sets as point array (without.vtp): those are drawn in "
       "the plain colour"},
      {"No Such Colours",
       "'colorBy' names 'pressure', which its data has not as a point or cell array: it is drawn in its plain "
       "colour"},
      {"Arrowless",
       "glyph 'vectors' names 'wind', which its data has not as a point array of 3 components: no arrows are drawn"},
      {"Spaced Arrows",
       "hidden in the headset, which does not show spaced glyphs ('spacing' 2); 'spacing = 1' shows it"},
      {"Cell Block",
       "its values are the cell array 'pressure', placed at the cell centres: the volume ends half a cell inside "
       "the data's bounds"},
  };
  // The second buffer has been loaded and many frames drawn by now: a line said per buffer or
  // per frame would be there twice.
  for (const auto& e : expected) {
    const std::string line = std::string("Warning: Drawable \"") + e.drawable + "\": " + e.warning + "\n";
    EXPECT_EQ(occurrences(program->err(), line), 1u) << line << program->err();
    EXPECT_EQ(occurrences(program->err(), std::string("Drawable \"") + e.drawable + "\""), 1u) << program->err();
  }
  endCleanly(*program);
}

// A headset that gets no frame freezes the wearer's view: frames come from the program's first on,
// while the scene picker waits at start-up (start-up frames, before the first scene's), and keep
// coming while the Switch Scene pickers wait for a choice, while another frame opens and after
// Close. Each wait ends on the headset's frame count; the gaps are then read from its frame log.
TEST_F(SceneFileProgram, HeadsetGetsFramesThroughPickersOpeningAndClose) {
  auto program = start({corpus("sets_1_and_3_frames.sce")});
  FrameLogSteps steps(frameLog());
  const std::string error =
      walkSceneFilePickersOpeningAndClose(*program, window, steps, [&] { EXPECT_TRUE(headsetShowsScene(*program)); });
  ASSERT_EQ(error, "") << program->err();
  endCleanly(*program);
  // The frames of the start-up pickers' wait, up to the first scene's, are start-up frames; the
  // headset counts the frames after them.
  EXPECT_GE(startUpFrameCount(frameLog()), 60u);

  // The walk's waits catch a headset left without frames while a picker waits or the view is
  // closed; the bound catches frames held back for the length of an opening or a reset. It is a
  // second, not the tenth a quiet machine gives: beside the rest of the suite any frame may wait
  // its turn for a processor, and the printed gaps are the figure to read (bench_frame_gaps
  // gives them step by step). From the program's first frame on.
  ASSERT_GT(readFrameTimes(frameLog()).size(), steps.frameAt("switch") + 180);
  expectNoLongFrameGap(frameLog(), 0, steps.text("pickers"), 1.0);
}

// A headset script's wait-file line holds its frame until a test says go. On a named pipe that
// nobody writes it must not wait for a writer (the render thread would block in open, deaf to
// every quit), and a quit during a wait for a file that never comes ends the program at once, not
// when the wait gives up a minute later.
TEST_F(SceneFileProgram, AScriptWaitOnAPipeOrAMissingFileNeverHoldsTheQuit) {
  struct Case {
    std::string name;
    bool pipe;
  };
  for (const Case& c : {Case{"pipe", true}, Case{"missing file", false}}) {
    SCOPED_TRACE(c.name);
    const std::string waited = dir + "/go-" + (c.pipe ? "pipe" : "missing");
    if (c.pipe) {
      ASSERT_EQ(shell("mkfifo '" + waited + "' && echo ok"), "ok");
    }
    std::remove(frameLog().c_str());
    const std::string script = waited + ".txt";
    std::ofstream(script) << "rate 60\nframe 4\nwait-file \"" + waited + "\"\n";
    auto program = start({corpus("one_set_one_frame.sce")}, {{"QUONIX_VRSIM_SCRIPT", script}});
    // The frames the headset counts: past the waiting frame when the pipe counts as there, up to
    // it while a file is waited for.
    const unsigned long long reach = c.pipe ? 30 : 3;
    auto reached = [&] {
      const auto numbers = readFrameNumbers(frameLog());
      return !numbers.empty() && numbers.back() >= reach;
    };
    ASSERT_TRUE(waitUntil([&] { return reached() || program->poll(); }, 120) && reached()) << program->err();
    program->signal(SIGTERM);
    // Well within the minute a missing file's wait lasts; the program's own shut-down takes a
    // second or two on a loaded machine.
    EXPECT_TRUE(waitUntil([&] { return program->poll(); }, 20)) << "the quit waited for the script";
    ASSERT_TRUE(program->wait());
    EXPECT_TRUE(program->exitedNormally()) << program->err();
    EXPECT_EQ(program->exitCode(), 0) << program->err();
    if (!c.pipe) {
      const auto numbers = readFrameNumbers(frameLog());
      EXPECT_LT(numbers.back(), 6u) << "frames went on past the wait";
    }
  }
}
