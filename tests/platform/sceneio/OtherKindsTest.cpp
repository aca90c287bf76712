// The other kinds of data file VTK reads (.vts, .vtr, legacy .vtk of each data set, the parallel
// forms) open in sce-info with the counts VTK's readers give; collections say how a scene lists
// their files; parallel files' pieces pass the same checks as any data file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <vtkAlgorithm.h>
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkGeometryFilter.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridWriter.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkStructuredGridWriter.h>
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

#include "SameData.h"
#include "SceneCorpus.h"

namespace {

void writeScene(const std::string& dir, const std::string& data, const char* type = "Surface") {
  std::ofstream(dir + "/scene.sce") << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames "
                                       "{ f { drawables {\n    d { type = "
                                    << type << ", name = \"D\", data = \"" << data << "\" }\n  } } } }\n}\n";
}

// 4 x 3 x 2 points with a point scalar, in each structured form, and its hexahedra unstructured.
const int Dims[3] = {4, 3, 2};

vtkSmartPointer<vtkFloatArray> scalar(vtkIdType n) {
  auto a = vtkSmartPointer<vtkFloatArray>::New();
  a->SetName("temperature");
  for (vtkIdType i = 0; i < n; ++i) a->InsertNextValue(float(i) * 0.5f);
  return a;
}

vtkSmartPointer<vtkPoints> gridPoints() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k < Dims[2]; ++k)
    for (int j = 0; j < Dims[1]; ++j)
      for (int i = 0; i < Dims[0]; ++i) points->InsertNextPoint(i, j * 1.5, k * 2 + 0.1 * i);
  return points;
}

vtkSmartPointer<vtkStructuredGrid> structured() {
  auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
  grid->SetDimensions(Dims);
  grid->SetPoints(gridPoints());
  grid->GetPointData()->SetScalars(scalar(grid->GetNumberOfPoints()));
  return grid;
}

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

vtkSmartPointer<vtkImageData> image() {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(Dims);
  image->SetSpacing(0.5, 0.5, 1);
  image->GetPointData()->SetScalars(scalar(image->GetNumberOfPoints()));
  return image;
}

vtkSmartPointer<vtkUnstructuredGrid> unstructured() {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(gridPoints());
  for (int j = 0; j + 1 < Dims[1]; ++j)
    for (int i = 0; i + 1 < Dims[0]; ++i) {
      const vtkIdType a = i + Dims[0] * j, layer = Dims[0] * Dims[1];
      const vtkIdType hex[8] = {a, a + 1, a + 1 + Dims[0], a + Dims[0], a + layer, a + 1 + layer, a + 1 + Dims[0] + layer,
                                a + Dims[0] + layer};
      grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
    }
  grid->GetPointData()->SetScalars(scalar(grid->GetNumberOfPoints()));
  return grid;
}

vtkSmartPointer<vtkPolyData> surface() {
  auto filter = vtkSmartPointer<vtkGeometryFilter>::New();
  filter->SetInputData(structured());
  filter->Update();
  return filter->GetOutput();
}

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
  write<Writer>(data, path, [](Writer* w) {
    w->SetNumberOfPieces(2);
    w->SetStartPiece(0);
    w->SetEndPiece(1);
  });
}

// What sce-info prints for the data VTK's reader gives: images by their dimensions, the rest by
// the points and cells of their surface.
std::string vtkSummary(const std::string& path) {
  vtkSmartPointer<vtkDataSet> data;
  if (path.substr(path.size() - 4) == ".vtk") {
    auto reader = vtkSmartPointer<vtkDataSetReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    data = reader->GetOutput();
  } else {
    auto reader = vtkSmartPointer<vtkXMLGenericDataObjectReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  }
  if (!data) return "VTK cannot read " + path;
  if (auto* i = vtkImageData::SafeDownCast(data)) {
    int d[3];
    i->GetDimensions(d);
    return std::to_string(d[0]) + " x " + std::to_string(d[1]) + " x " + std::to_string(d[2]) + " points";
  }
  vtkSmartPointer<vtkPolyData> poly = vtkPolyData::SafeDownCast(data);
  if (!poly) {
    auto filter = vtkSmartPointer<vtkGeometryFilter>::New();
    filter->SetInputData(data);
    filter->Update();
    poly = filter->GetOutput();
  }
  return std::to_string(poly->GetNumberOfPoints()) + " points, " + std::to_string(poly->GetNumberOfCells()) + " cells";
}

}  // namespace

TEST(OtherKinds, OpenInSceInfoWithTheCountsOfVTKsReaders) {
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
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
    c.write(path);
    writeScene(dir.path, c.file);
    std::string out;
    EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 0) << out;
    const std::string expected = std::string(c.file) + ": " + vtkSummary(path);
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_NE(out.find("temperature"), std::string::npos) << out;
  }
  // An image of another kind is a volume too.
  writeScene(dir.path, "legacy_image.vtk", "Volume");
  std::string out;
  EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 0) << out;
  EXPECT_NE(out.find("legacy_image.vtk: 4 x 3 x 2 points; scalars temperature"), std::string::npos) << out;
}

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
    std::ofstream(dir.path + "/" + name)
        << "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\">\n"
           "<PUnstructuredGrid GhostLevel=\"0\">\n<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/>"
           "</PPoints>\n<Piece Source=\""
        << source << "\"/>\n</PUnstructuredGrid>\n</VTKFile>\n";
  };
  pvtu("outside.pvtu", "../step0.vtu");
  pvtu("missing.pvtu", "nothing.vtu");
  write<vtkXMLUnstructuredGridWriter>(unstructured(), dir.path + "/damaged.vtu");
  rewriteFile(dir.path + "/damaged.vtu", [](std::string& t) {
    const size_t at = t.find("NumberOfPoints=\"") + 16;
    t.replace(at, t.find('"', at) - at, "1099511627776");
  });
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeScene(dir.path, c.file);
    std::string out;
    EXPECT_EQ(runSceInfo("'" + dir.path + "/scene.sce'", out), 1) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.reason << "\n" << out;
  }
}
