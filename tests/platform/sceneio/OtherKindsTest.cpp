// The other kinds of data file VTK reads (.vts, .vtr, legacy .vtk of each data set, the parallel
// forms) open in sce-info with the counts VTK's readers give; collections say how a scene lists
// their files; parallel files' pieces pass the same checks as any data file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <vtkAlgorithm.h>
#include <vtkCellData.h>
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkGeometryFilter.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridWriter.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkStructuredGridWriter.h>
#include <vtkStringArray.h>
#include <vtkStructuredPointsWriter.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLGenericDataObjectReader.h>
#include <vtkXMLPImageDataWriter.h>
#include <vtkXMLPPolyDataWriter.h>
#include <vtkXMLPRectilinearGridWriter.h>
#include <vtkXMLPStructuredGridWriter.h>
#include <vtkXMLPUnstructuredGridWriter.h>
#include <vtkXMLRectilinearGridWriter.h>
#include <vtkXMLStructuredGridWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "LegacyFileCheck.h"
#include "SameData.h"
#include "SceneDataLoader.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"
#include "SceneCorpus.h"

namespace {

// Rewrites scene.sce in dir with one frame set, one frame and one drawable of the given type whose
// data entry is the given name, quoted as it stands. Each call replaces the previous scene, so
// each test case calls it again before running sce-info.
void writeScene(const std::string& dir, const std::string& data, const char* type = "Surface") {
  std::ofstream(dir + "/scene.sce") << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames "
                                       "{ f { drawables {\n    d { type = "
                                    << type << ", name = \"D\", data = \"" << data << "\" }\n  } } } }\n}\n";
}

// 4 x 3 x 2 points with a point scalar, in each structured form, and its hexahedra unstructured.
const int Dims[3] = {4, 3, 2};

// Values run 0, 0.5, 1.0 and so on, so for the 24 grid points the last is 11.5. The name
// "temperature" is what the first test looks for in sce-info's output.
vtkSmartPointer<vtkFloatArray> scalar(vtkIdType n) {
  auto a = vtkSmartPointer<vtkFloatArray>::New();
  a->SetName("temperature");
  for (vtkIdType i = 0; i < n; ++i) a->InsertNextValue(float(i) * 0.5f);
  return a;
}

// The point order has i fastest, then j, then k, which is the order VTK's structured data uses.
// The 0.1 * i added to z makes the points uneven, so this cannot be a plain image; for example,
// i=3, j=2, k=1 gives (3, 3, 2.3).
vtkSmartPointer<vtkPoints> gridPoints() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k < Dims[2]; ++k)
    for (int j = 0; j < Dims[1]; ++j)
      for (int i = 0; i < Dims[0]; ++i) points->InsertNextPoint(i, j * 1.5, k * 2 + 0.1 * i);
  return points;
}

// The scalar length is taken after the points are set, so it is 4 * 3 * 2 = 24.
vtkSmartPointer<vtkStructuredGrid> structured() {
  auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
  grid->SetDimensions(Dims);
  grid->SetPoints(gridPoints());
  grid->GetPointData()->SetScalars(scalar(grid->GetNumberOfPoints()));
  return grid;
}

// Each axis has coordinates i * (axis + 1) + 0.01 * i * i, so the spacing is uneven. For example,
// x is 0, 1.01, 2.04, 3.09 and z is 0, 3.01.
vtkSmartPointer<vtkRectilinearGrid> rectilinear() {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  grid->SetDimensions(Dims);
  vtkSmartPointer<vtkDoubleArray> axes[3];
  for (int axis = 0; axis < 3; ++axis) {
    axes[axis] = vtkSmartPointer<vtkDoubleArray>::New();
    for (int i = 0; i < Dims[axis]; ++i) axes[axis]->InsertNextValue(i * (axis + 1.0) + 0.01 * i * i);
  }
  grid->SetXCoordinates(axes[0]);
  grid->SetYCoordinates(axes[1]);
  grid->SetZCoordinates(axes[2]);
  grid->GetPointData()->SetScalars(scalar(grid->GetNumberOfPoints()));
  return grid;
}

// Uses the default origin with spacing 0.5, 0.5, 1, and has the same 24 points as the other forms.
vtkSmartPointer<vtkImageData> image() {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(Dims);
  image->SetSpacing(0.5, 0.5, 1);
  image->GetPointData()->SetScalars(scalar(image->GetNumberOfPoints()));
  return image;
}

// Builds one layer of hexahedra over the same points, because Dims[2] is 2. The loops give 3 * 2 =
// 6 cells.
vtkSmartPointer<vtkUnstructuredGrid> unstructured() {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(gridPoints());
  for (int j = 0; j + 1 < Dims[1]; ++j)
    for (int i = 0; i + 1 < Dims[0]; ++i) {
      // a is the lower corner of cell (i, j), and layer is 12, the number of points in one k
      // slice. For i=0, j=0 the cell is {0, 1, 5, 4, 12, 13, 17, 16}: the bottom quad in order,
      // then the same quad one layer up.
      const vtkIdType a = i + Dims[0] * j, layer = Dims[0] * Dims[1];
      const vtkIdType hex[8] = {a, a + 1, a + 1 + Dims[0], a + Dims[0], a + layer, a + 1 + layer, a + 1 + Dims[0] + layer,
                                a + Dims[0] + layer};
      grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
    }
  grid->GetPointData()->SetScalars(scalar(grid->GetNumberOfPoints()));
  return grid;
}

// Gives the outer surface of the structured grid as poly data. The returned smart pointer keeps
// the filter's output alive after the filter itself is released.
vtkSmartPointer<vtkPolyData> surface() {
  auto filter = vtkSmartPointer<vtkGeometryFilter>::New();
  filter->SetInputData(structured());
  filter->Update();
  return filter->GetOutput();
}

// setUp runs after the input and file name are set and before Write. The ASSERT_EQ inside this
// void helper ends only this call, not the calling test, but it still marks the test failed and
// names the path.
template <class Writer>
void write(vtkDataObject* data, const std::string& path, const std::function<void(Writer*)>& setUp = nullptr) {
  auto writer = vtkSmartPointer<Writer>::New();
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  if (setUp) setUp(writer);
  ASSERT_EQ(writer->Write(), 1) << path;
}

// Two pieces, both written by this process.
template <class Writer>
void writeParallel(vtkDataObject* data, const std::string& path) {
  // Pieces 0 to 1 of 2 make this one writer produce the summary file and both piece files.
  write<Writer>(data, path, [](Writer* w) {
    w->SetNumberOfPieces(2);
    w->SetStartPiece(0);
    w->SetEndPiece(1);
  });
}

// What sce-info prints for data: images by their dimensions, the rest by the points and cells of
// their surface.
std::string summaryOf(vtkDataSet* data) {
  // Images are summarised by their dimensions, for example "4 x 3 x 2 points", and not by their
  // surface.
  if (auto* i = vtkImageData::SafeDownCast(data)) {
    int d[3];
    i->GetDimensions(d);
    return std::to_string(d[0]) + " x " + std::to_string(d[1]) + " x " + std::to_string(d[2]) + " points";
  }
  // Poly data is counted as it is. Any other data set is first reduced to its outer surface, and
  // the smart pointer keeps the filter output alive after the filter's scope ends.
  vtkSmartPointer<vtkPolyData> poly = vtkPolyData::SafeDownCast(data);
  if (!poly) {
    auto filter = vtkSmartPointer<vtkGeometryFilter>::New();
    filter->SetInputData(data);
    filter->Update();
    poly = filter->GetOutput();
  }
  return std::to_string(poly->GetNumberOfPoints()) + " points, " + std::to_string(poly->GetNumberOfCells()) + " cells";
}

// The same for the data VTK's reader gives.
std::string vtkSummary(const std::string& path) {
  vtkSmartPointer<vtkDataSet> data;
  // The reader is chosen from the last four characters of the path. Every path used here ends in
  // ".vtk" or in another extension of at least four characters.
  if (path.substr(path.size() - 4) == ".vtk") {
    auto reader = vtkSmartPointer<vtkDataSetReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    data = reader->GetOutput();
  } else {
    auto reader = vtkSmartPointer<vtkXMLGenericDataObjectReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    // The XML reader picks the data type from the file. Output that is not a data set casts to
    // null and leads to the message below.
    data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  }
  // A readable message is returned instead of failing here, so the caller's expected text is what
  // shows the mismatch.
  if (!data) return "VTK cannot read " + path;
  return summaryOf(data);
}

// The names of the point and cell arrays.
std::string arrayNames(vtkDataSet* data) {
  // Lists point arrays first, then cell arrays, each preceded by a space. Field data is left out,
  // and because the order is kept, two results match only if their arrays come in the same order.
  std::string names;
  for (vtkDataSetAttributes* a : {static_cast<vtkDataSetAttributes*>(data->GetPointData()),
                                  static_cast<vtkDataSetAttributes*>(data->GetCellData())})
    for (int i = 0; i < a->GetNumberOfArrays(); ++i) names += std::string(" ") + a->GetArrayName(i);
  return names;
}

// The data with what the legacy writer writes besides values: a lookup table of its own on the
// scalars, component names and an information key (METADATA), normals, texture coordinates, and
// field data of numbers and strings.
vtkDataSet* withLegacyExtras(vtkDataSet* data) {
  // The data must already have point scalars, which every builder above sets. The data is changed
  // in place and the same pointer is returned, so a temporary smart pointer passed in keeps it
  // alive until the end of the full expression that writes it.
  vtkDataArray* scalars = data->GetPointData()->GetScalars();
  // The table has 4 entries of its own, so the writer stores it rather than "default".
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(4);
  table->Build();
  scalars->SetLookupTable(table);
  scalars->GetInformation()->Set(vtkDataArray::UNITS_LABEL(), "K");
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetName("up");
  normals->SetNumberOfComponents(3);
  auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
  coordinates->SetName("uv");
  coordinates->SetNumberOfComponents(2);
  auto velocity = vtkSmartPointer<vtkDoubleArray>::New();
  velocity->SetName("velocity");
  velocity->SetNumberOfComponents(3);
  // Component names come out as "x", "y" and "z".
  for (int c = 0; c < 3; ++c) velocity->SetComponentName(c, std::string(1, "xyz"[c]).c_str());
  // There is one tuple per point. For example, p = 7 gives normal (0, 0, 1), texture coordinate
  // (0.2, 0.2) and velocity (7, -7, 0.5).
  for (vtkIdType p = 0; p < data->GetNumberOfPoints(); ++p) {
    normals->InsertNextTuple3(0, 0, 1);
    coordinates->InsertNextTuple2(0.1 * double(p % 5), 0.2 * double(p % 3));
    velocity->InsertNextTuple3(double(p), -double(p), 0.5);
  }
  data->GetPointData()->SetNormals(normals);
  data->GetPointData()->SetTCoords(coordinates);
  data->GetPointData()->SetVectors(velocity);
  auto time = vtkSmartPointer<vtkDoubleArray>::New();
  time->SetName("TIME");
  time->InsertNextValue(2.5);
  auto label = vtkSmartPointer<vtkStringArray>::New();
  label->SetName("run");
  label->InsertNextValue("cooling run 7");
  // The empty second string makes the field data carry an empty value.
  label->InsertNextValue("");
  data->GetFieldData()->AddArray(time);
  data->GetFieldData()->AddArray(label);
  return data;
}

// A legacy file of data VTK's legacy writer writes, as it is set.
template <class Writer>
void writeLegacy(vtkDataObject* data, const std::string& path, bool binary, int version) {
  // The version number goes straight to SetFileVersion. The third test passes 42 and 51 and labels
  // them "4.2" and "5.1".
  write<Writer>(data, path, [binary, version](Writer* w) {
    if (binary) w->SetFileTypeToBinary();
    w->SetFileVersion(version);
  });
}

}  // namespace

TEST(OtherKinds, OpenInSceInfoWithTheCountsOfVTKsReaders) {
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  // Each case pairs a file name with a writer for it. All files go into the one folder and keep
  // distinct names.
  const struct {
    const char* file;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"grid.vts", [](const std::string& p) { write<vtkXMLStructuredGridWriter>(structured(), p); }},
      {"grid.vtr", [](const std::string& p) { write<vtkXMLRectilinearGridWriter>(rectilinear(), p); }},
      {"legacy_poly.vtk", [](const std::string& p) { write<vtkPolyDataWriter>(surface(), p); }},
      {"legacy_poly_binary.vtk",
       [](const std::string& p) {
         write<vtkPolyDataWriter>(surface(), p, [](vtkPolyDataWriter* w) { w->SetFileTypeToBinary(); });
       }},
      {"legacy_grid.vtk", [](const std::string& p) { write<vtkUnstructuredGridWriter>(unstructured(), p); }},
      {"legacy_grid_binary.vtk",
       [](const std::string& p) {
         write<vtkUnstructuredGridWriter>(unstructured(), p, [](vtkUnstructuredGridWriter* w) { w->SetFileTypeToBinary(); });
       }},
      {"legacy_grid_4.2.vtk",
       [](const std::string& p) {
         write<vtkUnstructuredGridWriter>(unstructured(), p, [](vtkUnstructuredGridWriter* w) {
           w->SetFileVersion(vtkUnstructuredGridWriter::VTK_LEGACY_READER_VERSION_4_2);
         });
       }},
      {"legacy_structured.vtk", [](const std::string& p) { write<vtkStructuredGridWriter>(structured(), p); }},
      {"legacy_rectilinear.vtk", [](const std::string& p) { write<vtkRectilinearGridWriter>(rectilinear(), p); }},
      {"legacy_image.vtk", [](const std::string& p) { write<vtkStructuredPointsWriter>(image(), p); }},
      {"legacy_image_binary.vtk",
       [](const std::string& p) {
         write<vtkStructuredPointsWriter>(image(), p, [](vtkStructuredPointsWriter* w) { w->SetFileTypeToBinary(); });
       }},
      {"pieces.pvtu", [](const std::string& p) { writeParallel<vtkXMLPUnstructuredGridWriter>(unstructured(), p); }},
      {"pieces.pvtp", [](const std::string& p) { writeParallel<vtkXMLPPolyDataWriter>(surface(), p); }},
      {"pieces.pvts", [](const std::string& p) { writeParallel<vtkXMLPStructuredGridWriter>(structured(), p); }},
      {"pieces.pvtr", [](const std::string& p) { writeParallel<vtkXMLPRectilinearGridWriter>(rectilinear(), p); }},
      {"pieces.pvti", [](const std::string& p) { writeParallel<vtkXMLPImageDataWriter>(image(), p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.path + "/" + c.file;
    // The file is written before the scene so that sce-info finds it, and before vtkSummary reads
    // the same path.
    c.write(path);
    writeScene(dir.path, c.file);
    std::string out;
    EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 0) << out;
    const std::string expected = std::string(c.file) + ": " + vtkSummary(path);
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    // The scalar name must appear as well, so the point data is read and not just the geometry.
    EXPECT_NE(out.find("temperature"), std::string::npos) << out;
  }
  // An image of another kind is a volume too.
  writeScene(dir.path, "legacy_image.vtk", "Volume");
  // legacy_image.vtk is still in the folder from the loop above, and the scene now uses it as a
  // Volume drawable.
  std::string out;
  EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 0) << out;
  // As a volume, the summary adds the scalar name after the image dimensions.
  EXPECT_NE(out.find("legacy_image.vtk: 4 x 3 x 2 points; scalars temperature"), std::string::npos) << out;
}

// Each case is expected to make sce-info exit 1 and print its reason. The collection files name
// files that are not all written, step1.vtu and blocks/wall.vtp, yet the expected reasons still
// count and list every entry.
TEST(OtherKinds, CollectionsAndBadPiecesGiveTheirReason) {
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  write<vtkXMLUnstructuredGridWriter>(unstructured(), dir.path + "/step0.vtu");
  std::ofstream(dir.path + "/run.pvd") << "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n"
                                          "<Collection>\n<DataSet timestep=\"0\" file=\"step0.vtu\"/>\n"
                                          "<DataSet timestep=\"1\" file=\"step1.vtu\"/>\n</Collection>\n</VTKFile>\n";
  std::ofstream(dir.path + "/blocks.vtm")
      << "<?xml version=\"1.0\"?>\n<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\">\n<vtkMultiBlockDataSet>\n"
         "<DataSet index=\"0\" file=\"blocks/wall.vtp\"/>\n</vtkMultiBlockDataSet>\n</VTKFile>\n";
  // A parallel file naming a piece outside the scene's folder, one naming a missing piece and one
  // naming a damaged piece.
  const auto pvtu = [&](const std::string& name, const std::string& source) {
    // A minimal unstructured-grid parallel file with a point array declaration and exactly one
    // piece, whose Source is written as given.
    std::ofstream(dir.path + "/" + name)
        << "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\">\n"
           "<PUnstructuredGrid GhostLevel=\"0\">\n<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/>"
           "</PPoints>\n<Piece Source=\""
        << source << "\"/>\n</PUnstructuredGrid>\n</VTKFile>\n";
  };
  // "../step0.vtu" reaches the scene folder's parent, and the expected reason requires pieces to
  // be named relative to the file and within the scene's folder.
  pvtu("outside.pvtu", "../step0.vtu");
  pvtu("missing.pvtu", "nothing.vtu");
  // The damaged piece starts as a valid grid of 24 points before its stated point count is
  // changed.
  write<vtkXMLUnstructuredGridWriter>(unstructured(), dir.path + "/damaged.vtu");
  rewriteFile(dir.path + "/damaged.vtu", [](std::string& t) {
    // 16 is the length of NumberOfPoints=", so at points to the first digit. The value up to the
    // next quote is replaced, and only the first occurrence is changed.
    const size_t at = t.find("NumberOfPoints=\"") + 16;
    t.replace(at, t.find('"', at) - at, "1099511627776");
  });
  // The parallel file is written after its piece is damaged, so the expected reason names both the
  // parallel file and the piece.
  pvtu("damaged.pvtu", "damaged.vtu");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"run.pvd",
       "the data file 'run.pvd' is a ParaView collection of 2 data files, which a scene names one by one: give them "
       "as a list, data = [\"step0.vtu\", \"step1.vtu\"], or one per frame (time steps)"},
      {"blocks.vtm",
       "the data file 'blocks.vtm' is a multiblock data set of 1 data files, which a scene names one by one: give "
       "them as a list, data = [\"blocks/wall.vtp\"]"},
      {"outside.pvtu",
       "the data file 'outside.pvtu' cannot be read: its piece '../step0.vtu' must be named relative to it, within "
       "the scene's folder"},
      {"missing.pvtu", "the data file 'missing.pvtu' cannot be read: its piece 'nothing.vtu' does not exist"},
      {"damaged.pvtu",
       "the data file 'damaged.pvtu' cannot be read: its piece 'damaged.vtu' cannot be read: it states "
       "1099511627776 points"},
  };
  // The same scene file is rewritten for each case, so each run of sce-info sees only that case's
  // data file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeScene(dir.path, c.file);
    std::string out;
    // Exit code 1 is expected for each case here, while the first test expects 0.
    EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 1) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.reason << "\n" << out;
  }
}

// Legacy files of each kind, from VTK's legacy writers (ascii and binary, the older and the newer
// cell layout) and written by hand as exporters write them, pass the legacy check and open in the
// scene's loader with what VTK's reader gives.
TEST(OtherKinds, LegacyFilesOfEveryLayoutOpenAsVTKReadsThem) {
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  // Every case writes this same path in turn, and the loop below checks each file before the next
  // case overwrites it.
  const std::string path = dir.path + "/legacy.vtk";
  std::vector<std::pair<std::string, std::function<void()>>> files;
  // 2 encodings times 2 versions times 5 data set kinds give 20 files from VTK's writers.
  for (bool binary : {false, true})
    for (int version : {42, 51}) {
      // For example, binary with version 51 gives "binary 5.1".
      const std::string mode = std::string(binary ? "binary" : "ascii") + (version == 42 ? " 4.2" : " 5.1");
      files.push_back({"poly data, " + mode,
                       [=] { writeLegacy<vtkPolyDataWriter>(withLegacyExtras(surface()), path, binary, version); }});
      files.push_back({"grid, " + mode, [=] {
                         writeLegacy<vtkUnstructuredGridWriter>(withLegacyExtras(unstructured()), path, binary, version);
                       }});
      files.push_back({"structured grid, " + mode, [=] {
                         writeLegacy<vtkStructuredGridWriter>(withLegacyExtras(structured()), path, binary, version);
                       }});
      files.push_back({"rectilinear grid, " + mode, [=] {
                         writeLegacy<vtkRectilinearGridWriter>(withLegacyExtras(rectilinear()), path, binary, version);
                       }});
      files.push_back({"structured points, " + mode,
                       [=] { writeLegacy<vtkStructuredPointsWriter>(withLegacyExtras(image()), path, binary, version); }});
    }
  // The header shared by three of the hand-written files: version 3.0, a title line and ASCII.
  const std::string header = "# vtk DataFile Version 3.0\nexported by hand\nASCII\n";
  // The four corners of a unit square in the z = 0 plane, which the polygon lists below use as
  // points 0 to 3.
  const std::string square = "POINTS 4 float\n0 0 0 1 0 0 1 1 0 0 1 0\n";
  // Each entry is a label and the exact file text. The first entry sets its own version 2.0 header
  // in lower case with CRLF line ends.
  const std::pair<const char*, std::string> byHand[] = {
      // Lower-case keywords, Windows line ends, blank lines, components on the scalars' line.
      {"lower case, CRLF", "# vtk DataFile Version 2.0\r\nplate\r\nascii\r\n\r\ndataset polydata\r\npoints 4 double\r\n0 0 "
                           "0 1 0 0 1 1 0 0 1 0\r\n\r\npolygons 1 5\r\n4 0 1 2 3\r\n\r\npoint_data 4\r\nscalars t float 2 "
                           "lookup_table default\r\n1 2 3 4 5 6 7 8\r\n"},
      // The cell count a polygon list states is not what VTK's reader goes by.
      {"polygon count stated wrong", header + "DATASET POLYDATA\n" + square +
                                         "POLYGONS 7 5\n4 0 1 2 3\nPOINT_DATA 4\nSCALARS t float\nLOOKUP_TABLE "
                                         "default\n1 2 3 4\n"},
      // METADATA with a key of several values, a lookup table of colours, field data among cell data.
      {"METADATA and a lookup table",
       header + "DATASET POLYDATA\n" + square +
           "METADATA\nINFORMATION 1\nNAME COMPONENT_RANGE LOCATION vtkDataArray\nDATA 2 0 1\n\nPOLYGONS 1 5\n4 0 1 2 "
           "3\nPOINT_DATA 4\nSCALARS t float 1\nLOOKUP_TABLE mine\n1 2 3 4\nMETADATA\nCOMPONENT_NAMES\nkelvin\n\n"
           "LOOKUP_TABLE mine 2\n0 0 1 1 1 0 0 1\nCELL_DATA 1\nFIELD FieldData 1\nid 1 1 int\n7\n"},
      {"structured points with cell data",
       header + "DATASET STRUCTURED_POINTS\nDIMENSIONS 3 2 2\nORIGIN 0 0 0\nSPACING 1 1 1\nCELL_DATA 2\nSCALARS c "
                "double\nLOOKUP_TABLE default\n1 2\nPOINT_DATA 12\nSCALARS s short\nLOOKUP_TABLE default\n0 1 2 3 4 5 6 "
                "7 8 9 10 11\n"},
  };
  // The lambda refers to path and to its byHand entry, both of which live until the loop below
  // ends. The file is opened in binary mode so the CRLF text is written byte for byte.
  for (const auto& h : byHand)
    files.push_back({std::string("by hand, ") + h.first, [&path, &h] { std::ofstream(path, std::ios::binary) << h.second; }});

  // Each file has to pass LegacyFileCheck, be read by VTK with at least one point, and load
  // through SceneDataLoader into data whose summary and array names match VTK's.
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    f.second();
    std::string why;
    EXPECT_TRUE(LegacyFileCheck::check(path, why)) << why;
    auto reader = vtkSmartPointer<vtkDataSetReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkDataSet* expected = reader->GetOutput();
    ASSERT_NE(expected, nullptr);
    ASSERT_GT(expected->GetNumberOfPoints(), 0);
    Properties drawable;
    drawable.set("data", "legacy.vtk");
    std::string error;
    // The loader is given the folder and a drawable whose "data" entry is the relative name
    // "legacy.vtk". On failure it fills error, which the assertion prints.
    kvg::Ptr<kvg::Node> node = SceneDataLoader(dir.path).load(drawable, "data", SceneDataLoader::AnyData, error);
    ASSERT_TRUE(node.get()) << error;
    vtkDataSet* got = nullptr;
    // Only image and poly data nodes are examined. Any other node leaves got null, which stops
    // this case.
    if (auto* i = node.tryCast<kvg::ImageDataNode>()) got = i->getImageData();
    if (auto* p = node.tryCast<kvg::PolyDataNode>()) got = p->getPolyData();
    ASSERT_NE(got, nullptr);
    // Images are compared by dimensions, and other data by the points and cells of its surface.
    EXPECT_EQ(summaryOf(got), summaryOf(expected));
    // The names and their order must match, both point arrays and cell arrays.
    EXPECT_EQ(arrayNames(got), arrayNames(expected));
  }
}
