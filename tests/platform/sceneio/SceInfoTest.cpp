// The inspector as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLPolyDataWriter.h>

#include "SceneCorpus.h"


// Runs the inspector on the sample scene beside the test programs and only looks for each expected
// text somewhere in the output, so other lines and their order may change without failing.
TEST(SceInfo, PrintsTheSampleScenesFrameSetsFramesAndData) {
  std::string out;
  // The two-argument runSceInfo merges standard error into out, so this test does not check which
  // stream a line went to; only the exit code 0 is required.
  ASSERT_EQ(runSceInfo(binDir() + "/sample_vr.sce", out), 0) << out;
  for (const char* expected :
       {"Canvas:     SceneCanvas_1 \"Flow around a cylinder\"", "Frame sets: 2",
        "Frame set 0: \"Vortex shedding behind a cylinder\", 4 frames", "Frame 3, t = 0.225 s",
        "Frame set 1: \"Steady potential flow\", 1 frame", "48 x 20 x 32 points; scalars pressure; vectors velocity",
        "\"PlaneSection Wake cut\""})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

// What cannot be read goes to standard error, after what could be listed on standard output.
TEST(SceInfo, ReportsTheReadersErrorsOnStandardErrorAndFails) {
  // Each case gives the arguments, the exit code, a text that must appear on standard output, and
  // a text that must appear on standard error, where an empty one means standard error must stay
  // empty.
  const struct {
    const char* arguments;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {{"garbage.sce", 1, "Scene:", "Error:      Unknown file format. The file holds binary data"},
               {"missing.sce", 1, "Scene:", "Error:      File does not exist."},
               {"being_written.sce", 1, "Scene:", "File is being written, try to open it later."},
               {"broken_record.sce", 1, "Frame 1\n", "    cannot be loaded: Frame set 'Broken', frame 1"},
               {"traversal.zip", 1, "Scene:", "leads out of its folder"},
               {"--quick broken_record.sce", 0, "Frame set 0: \"Broken\", 6 frames", ""}};
  for (const auto& c : cases) {
    std::string arguments = c.arguments;
    // Only the last word is a file name, taken from the test scenes; the words before it are
    // options kept as given. For "--quick broken_record.sce", space is 7, so the call gets
    // "--quick " followed by corpus("broken_record.sce").
    const size_t space = arguments.rfind(' ');
    arguments = space == std::string::npos ? corpus(arguments)
                                           : arguments.substr(0, space + 1) + corpus(arguments.substr(space + 1));
    std::string out, err;
    EXPECT_EQ(runSceInfo(arguments, out, err), c.exitCode) << c.arguments << "\n" << out << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.arguments << "\n" << out;
    // Errors must not appear on standard output, even when the exit code is 1 and a partial
    // listing was printed there.
    EXPECT_EQ(out.find("Error:"), std::string::npos) << c.arguments << "\n" << out;
    if (*c.err)
      EXPECT_NE(err.find(c.err), std::string::npos) << c.arguments << "\n" << err;
    else
      EXPECT_EQ(err, "") << c.arguments;
  }
}

// The command line: help and version on standard output with code 0; a wrong one gives the usage
// on standard error and code 2.
TEST(SceInfo, CommandLineHelpVersionAndUsage) {
  // The usage line is the expected start of standard output for help, and the tail of every
  // command-line error on standard error.
  const std::string usage = "usage: sce-info [options] <scene file>\n";
  const struct {
    std::string arguments;
    int exitCode;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } cases[] = {
      {"--help", 0, usage, ""},
      {"--quick --help", 0, usage, ""},
      {"--version", 0, "sce-info ", ""},
      {"", 2, "", "sce-info: no scene file given\n" + usage},
      {"--quick", 2, "", "sce-info: no scene file given\n" + usage},
      {"a.sce b.sce", 2, "", "sce-info: one scene file at a time\n" + usage},
      {"--frames a.sce", 2, "", "sce-info: Unknown option 'frames'.\n" + usage},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(runSceInfo(c.arguments, out, err), c.exitCode) << c.arguments;
    // compare(0, size, expected) is 0 when the stream begins with expected; an empty expected
    // matches anything, which is why the empty cases are checked separately below for a stream
    // with nothing in it.
    EXPECT_EQ(out.compare(0, c.out.size(), c.out), 0) << c.arguments << "\n" << out;
    EXPECT_EQ(err.compare(0, c.err.size(), c.err), 0) << c.arguments << "\n" << err;
    if (c.out.empty()) {
      EXPECT_EQ(out, "") << c.arguments;
    }
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.arguments;
    }
  }
}

namespace {

// A unit plate at x0 as a .vtp file, with a "height" point array and "velocity" vectors when
// withArrays.
void writePlate(const std::string& path, double x0, bool withArrays) {
  // The four points go counter-clockwise from (x0, 0, 0), so the single quad 0-1-2-3 is the unit
  // square moved x0 along x; with x0 = 2 it spans x from 2 to 3.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(x0, 0, 0);
  points->InsertNextPoint(x0 + 1, 0, 0);
  points->InsertNextPoint(x0 + 1, 1, 0);
  points->InsertNextPoint(x0, 1, 0);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType quad[4] = {0, 1, 2, 3};
  polys->InsertNextCell(4, quad);
  auto plate = vtkSmartPointer<vtkPolyData>::New();
  plate->SetPoints(points);
  plate->SetPolys(polys);
  // Without the arrays the file holds geometry only, which is what the cases with missing colorBy
  // or vector arrays read.
  if (withArrays) {
    auto height = vtkSmartPointer<vtkDoubleArray>::New();
    height->SetName("height");
    for (double h : {0.0, 1.0, 2.0, 3.0}) height->InsertNextValue(h);
    auto velocity = vtkSmartPointer<vtkDoubleArray>::New();
    velocity->SetName("velocity");
    velocity->SetNumberOfComponents(3);
    // Every point gets the same 3-component vector (1, 0, 0), the shape the glyph checks accept as
    // point vectors.
    for (int i = 0; i < 4; ++i) velocity->InsertNextTuple3(1, 0, 0);
    plate->GetPointData()->AddArray(height);
    plate->GetPointData()->AddArray(velocity);
  }
  auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
  writer->SetFileName(path.c_str());
  writer->SetInputData(plate);
  writer->Write();
}

// Image data of these point dimensions holding a cell array "pressure" only, marked as its
// scalars when active.
void writeCellVolume(const std::string& path, int nx, int ny, int nz, bool active = true) {
  auto image = vtkSmartPointer<vtkImageData>::New();
  // Point dimensions nx x ny x nz give (nx-1)(ny-1)(nz-1) cells: 4 x 3 x 5 gives 3 x 2 x 4 = 24
  // pressure values, one per cell.
  image->SetDimensions(nx, ny, nz);
  image->SetSpacing(1, 2, 1);
  auto pressure = vtkSmartPointer<vtkFloatArray>::New();
  pressure->SetName("pressure");
  for (vtkIdType i = 0; i < image->GetNumberOfCells(); ++i) pressure->InsertNextValue(float(i));
  // SetScalars adds the array and also marks it as the cell scalars; AddArray leaves no array
  // marked, which the refused case with active false depends on.
  if (active)
    image->GetCellData()->SetScalars(pressure);
  else
    image->GetCellData()->AddArray(pressure);
  auto writer = vtkSmartPointer<vtkXMLImageDataWriter>::New();
  writer->SetFileName(path.c_str());
  writer->SetInputData(image);
  writer->Write();
}

}  // namespace

// Each thing a drawable cannot show as it asks is a warning line under the drawable (the
// program logs the same lines); the scene still reads, so the exit code stays 0.
TEST(SceInfo, WarnsOfWhatADrawableCannotShow) {
  // A fresh folder holds the data files and the scene, so each drawable can name its data by a
  // plain file name next to the scene.
  char folder[] = "/tmp/quonix-sceinfo-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // with.vtp has both arrays and without.vtp has neither, placed at x = 0 and x = 2; cells.vti has
  // cell data only.
  writePlate(dir + "/with.vtp", 0, true);
  writePlate(dir + "/without.vtp", 2, false);
  writeCellVolume(dir + "/cells.vti", 4, 3, 5);
  const struct {
    const char* drawable;
    // The lines expected under the drawable, in this order; an empty list means the output may
    // hold no warning at all.
    std::vector<std::string> warnings;
  } cases[] = {
      {"type = Surface, data = \"with.vtp\", base { colorBy = height }", {}},
      {"type = Surface, data = \"with.vtp\", base { colorBy = pressure }",
       {"warning: 'colorBy' names 'pressure', which its data has not as a point or cell array: it is drawn in its "
        "plain colour"}},
      {"type = Surface, data = [\"with.vtp\", \"without.vtp\", \"without.vtp\"], base { colorBy = height }",
       {"warning: 'colorBy' array 'height' is missing from 2 of 3 data sets as point array (without.vtp, "
        "without.vtp): those are drawn in the plain colour"}},
      {"type = PointSphere, data = [\"without.vtp\", \"with.vtp\"], base { colorBy = height }",
       {"warning: 'colorBy' array 'height' is missing from 1 of 2 data sets as point array (without.vtp)"}},
      {"type = VectorSurface, data = \"with.vtp\", glyph { vectors = velocity }", {}},
      {"type = VectorSurface, data = \"with.vtp\", glyph { vectors = wind }",
       {"warning: glyph 'vectors' names 'wind', which its data has not as a point array of 3 components: no "
        "arrows are drawn"}},
      {"type = VectorSurface, data = \"with.vtp\", glyph { vectors = height }",
       {"warning: glyph 'vectors' names 'height', which its data has not as a point array of 3 components"}},
      {"type = VectorSurface, data = \"without.vtp\"",
       {"warning: its data has no point vectors and no glyph 'vectors' are named: no arrows are drawn"}},
      {"type = VectorSurface, data = [\"with.vtp\", \"without.vtp\"], glyph { vectors = velocity }",
       {"warning: glyph vectors 'velocity' are missing from 1 of 2 data sets as point array of 3 components "
        "(without.vtp): those have no arrows"}},
      // The cell field itself, as the volume's values at the cell centres: 3 x 2 x 4 of them.
      {"type = Volume, data = \"cells.vti\"",
       {"cells.vti: 3 x 2 x 4 points; scalars pressure",
        "warning: its values are the cell array 'pressure', placed at the cell centres: the volume ends half a "
        "cell inside the data's bounds"}},
      {"type = VectorSurface, data = \"with.vtp\", glyph { vectors = velocity, spacing = 2 }",
       {"warning: hidden in the headset, which does not show spaced glyphs ('spacing' 2); 'spacing = 1' shows it"}},
      {"type = VectorSurface, data = \"with.vtp\", glyph { vectors = wind, spacing = 3 }, base { colorBy = p }",
       {"warning: 'colorBy' names 'p'", "warning: glyph 'vectors' names 'wind'",
        "warning: hidden in the headset, which does not show spaced glyphs ('spacing' 3)"}},
  };
  // One scene file is overwritten for every case, each time with one frame set, one frame and the
  // single drawable named Tested.
  const std::string scene = dir + "/warnings.sce";
  for (const auto& c : cases) {
    std::ofstream(scene) << "format = quonix-scene\nversion = 1\nframeSets { s { title = \"S\", frames { f { "
                            "drawables {\n  d { name = \"Tested\", "
                         << c.drawable << " }\n} } } } }\n";
    std::string out;
    EXPECT_EQ(runSceInfo(scene, out), 0) << c.drawable << "\n" << out;
    size_t lines = 0, warnings = 0;
    // Counts every "warning: " anywhere in the output, so a case fails on an extra warning as well
    // as on a missing one.
    for (size_t at = out.find("warning: "); at != std::string::npos; at = out.find("warning: ", at + 1)) ++lines;
    // Only expected entries that begin with "warning: " are counted. The Volume case also lists
    // the data line "cells.vti: 3 x 2 x 4 points", so its two entries count as one warning.
    for (const std::string& line : c.warnings) warnings += line.rfind("warning: ", 0) == 0;
    EXPECT_EQ(lines, warnings) << c.drawable << "\n" << out;
    // Each expected line is searched from where the previous one was found, starting at the
    // drawable's name, so the lines must come in order and below the drawable, each indented by
    // eight spaces.
    size_t after = out.find("\"Tested\"");
    for (const std::string& warning : c.warnings) {
      const size_t at = out.find("        " + warning, after);
      EXPECT_NE(at, std::string::npos) << c.drawable << "\n" << warning << "\n" << out;
      // When a line is missing, the search start stays where it was, so one missing line does not
      // hide the results of the later ones.
      after = at == std::string::npos ? after : at;
    }
  }
  // A volume that cannot be made is refused, naming its arrays and why.
  const struct {
    // ny 2 leaves a single cell along y, where cell-centred values give no volume; active false
    // leaves pressure unmarked as the scalars.
    int ny;
    bool active;
    const char* reason;
  } refused[] = {
      {2, true,
       "the volume data holds cell arrays only ('pressure'), whose values lie at the cell centres, and with a single "
       "cell along an axis those make no volume"},
      {3, false, "the volume data marks none of its arrays ('pressure') as its scalar field: name one with 'scalars'"},
  };
  for (const auto& r : refused) {
    // cells.vti is rewritten with the refused shape; the earlier cases read the 4 x 3 x 5 version.
    writeCellVolume(dir + "/cells.vti", 4, r.ny, 5, r.active);
    std::ofstream(scene) << "format = quonix-scene\nversion = 1\nframeSets { s { title = \"S\", frames { f { "
                            "drawables { v { type = Volume, data = \"cells.vti\" } } } } } }\n";
    std::string out;
    // Unlike a warning, a refused volume stops the scene from loading, so the exit code is 1 and
    // the reason names the frame set, the frame index and the drawable.
    EXPECT_EQ(runSceInfo(scene, out), 1) << out;
    EXPECT_NE(out.find(std::string("cannot be loaded: Frame set 'S', frame 0: drawable 'v': ") + r.reason),
              std::string::npos)
        << out;
  }
  // Removes exactly the four files the test wrote, so that rmdir then finds an empty folder.
  for (const char* file : {"/with.vtp", "/without.vtp", "/cells.vti", "/warnings.sce"})
    std::remove((dir + file).c_str());
  ::rmdir(folder);
}
