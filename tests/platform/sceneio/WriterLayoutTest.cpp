// The data readers against VTK's readers on the layouts every writer gives: VTK's writer in each of
// its modes, a writer of the kind exporters hand-write (header base64-encoded on its own, empty
// sections left out, unnamed points, old and new versions) and meshio where the machine has it.
// For each file the checks pass it, the scene's loader opens it, and the fast readers (where they
// take it) give VTK's points, cells and arrays.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataReader.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "DataFileCheck.h"
#include "ParallelGridReader.h"
#include "ParallelPolyDataReader.h"
#include "SameData.h"
#include "SceneDataLoader.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"

namespace {

// A 5 x 5 plate of quads with a point scalar and a cell vector.
vtkSmartPointer<vtkPolyData> plate() {
  // Point (i, j) has index j * 5 + i, a height z = 0.1 * i * j so the plate is not flat, and a
  // temperature of 300 + i - 0.5 * j. Point 7 (i 2, j 1) is at (2, 1, 0.2) and holds 301.5.
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto temperature = vtkSmartPointer<vtkDoubleArray>::New();
  temperature->SetName("temperature");
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      points->InsertNextPoint(i, j, 0.1 * i * j);
      temperature->InsertNextValue(300 + i - 0.5 * j);
    }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto flux = vtkSmartPointer<vtkFloatArray>::New();
  flux->SetName("flux");
  flux->SetNumberOfComponents(3);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      // The quad whose lower-left corner is a runs a, a+1, a+6, a+5 counter-clockwise; i = 1, j =
      // 2 gives a = 11 and the quad 11, 12, 17, 16. Each of the 16 quads gets the flux (i, j, 1).
      const vtkIdType a = j * 5 + i, quad[4] = {a, a + 1, a + 6, a + 5};
      polys->InsertNextCell(4, quad);
      flux->InsertNextTuple3(i, j, 1);
    }
  auto plate = vtkSmartPointer<vtkPolyData>::New();
  plate->SetPoints(points);
  plate->SetPolys(polys);
  // temperature is marked as the point scalars while flux is only added, so the files hold both a
  // marked and an unmarked array.
  plate->GetPointData()->SetScalars(temperature);
  plate->GetCellData()->AddArray(flux);
  return plate;
}

// 2 x 2 x 2 hexahedra with a point scalar.
vtkSmartPointer<vtkUnstructuredGrid> hexes() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto pressure = vtkSmartPointer<vtkFloatArray>::New();
  pressure->SetName("pressure");
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        // Point (i, j, k) has index i + 3j + 9k, and its pressure equals that index, from 0 to 26.
        points->InsertNextPoint(i, j, k);
        pressure->InsertNextValue(float(i + 3 * j + 9 * k));
      }
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const vtkIdType a = i + 3 * j + 9 * k;
        // First the bottom face a, a+1, a+4, a+3, counter-clockwise, then the same four one layer
        // up (+9); for a = 0 this gives 0 1 4 3 9 10 13 12.
        const vtkIdType hex[8] = {a, a + 1, a + 4, a + 3, a + 9, a + 10, a + 13, a + 12};
        grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
      }
  grid->GetPointData()->SetScalars(pressure);
  return grid;
}

// A 6 x 5 x 4 image with a point scalar.
vtkSmartPointer<vtkImageData> image() {
  auto image = vtkSmartPointer<vtkImageData>::New();
  // 6 x 5 x 4 = 120 points, the extent 0 5 0 4 0 3 that the hand layout writes out.
  image->SetDimensions(6, 5, 4);
  image->SetOrigin(1, 2, 3);
  image->SetSpacing(0.5, 0.25, 1);
  auto density = vtkSmartPointer<vtkFloatArray>::New();
  density->SetName("density");
  // Values repeat 0, 0.5, ..., 8 every 17 points, so point 20 holds 3 x 0.5 = 1.5.
  for (vtkIdType p = 0; p < image->GetNumberOfPoints(); ++p) density->InsertNextValue(float(p % 17) * 0.5f);
  image->GetPointData()->SetScalars(density);
  return image;
}

enum class Kind { PolyData, Grid, Image };
const char* extensionOf(Kind kind) { return kind == Kind::PolyData ? ".vtp" : kind == Kind::Grid ? ".vtu" : ".vti"; }

// How VTK's writer is set: data mode, compressor, header and id widths.
struct WriterMode {
  const char* name;
  int dataMode;  // vtkXMLWriter::Ascii, Binary, Appended
  bool encode;   // appended: base64
  // One of vtkXMLWriter::NONE, ZLIB, LZ4 or LZMA, as the test sets it.
  int compressor;
  bool header64, ids64;
};

template <class Writer>
void setUp(Writer* writer, const WriterMode& m) {
  // A template, because each data-set writer is set the same way; encode matters only in appended
  // mode.
  writer->SetDataMode(m.dataMode);
  writer->SetEncodeAppendedData(m.encode);
  writer->SetCompressorType(m.compressor);
  if (m.header64)
    writer->SetHeaderTypeToUInt64();
  else
    writer->SetHeaderTypeToUInt32();
  if (m.ids64)
    writer->SetIdTypeToInt64();
  else
    writer->SetIdTypeToInt32();
}

// Builds a fresh data set of the kind, writes it in the mode, and returns whether Write reported
// 1.
bool writeWithVTK(Kind kind, const WriterMode& m, const std::string& path) {
  if (kind == Kind::PolyData) {
    auto w = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
    w->SetInputData(plate());
    setUp(w.Get(), m);
    w->SetFileName(path.c_str());
    return w->Write() == 1;
  }
  if (kind == Kind::Grid) {
    auto w = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
    w->SetInputData(hexes());
    setUp(w.Get(), m);
    w->SetFileName(path.c_str());
    return w->Write() == 1;
  }
  auto w = vtkSmartPointer<vtkXMLImageDataWriter>::New();
  w->SetInputData(image());
  setUp(w.Get(), m);
  w->SetFileName(path.c_str());
  return w->Write() == 1;
}

// A writer as exporters write one by hand: each array's header base64-encoded on its own (padded)
// and its values after it, inline or appended, plain or zlib blocks; no empty sections; unnamed
// points; version 0.1 (32-bit headers) or 1.0 (64-bit headers).
struct HandLayout {
  const char* name;
  bool version1, appended, compressed;
};

// Standard base64. Each 3-byte group becomes a 24-bit value split into four 6-bit digits. For
// example, one byte 0x4D gives v = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? uint8_t(bytes[i + k]) : 0);
    // With n bytes in the group, digits 0 to n are real and the rest are '='; n = 3 gives four
    // digits and no padding.
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Builds one file. array() returns each DataArray element, and in appended layouts it also adds
// the encoded bytes to _appended, so every array() call must come before file(), which writes the
// collected section.
class HandWriter {
 public:
  explicit HandWriter(const HandLayout& l) : _l(l) {}

  template <class T>
  std::string array(const char* type, const char* name, int components, const std::vector<T>& values) {
    const std::string bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    std::string encoded;
    if (_l.compressed) {
      // One block: count, block size, last block size, compressed size.
      uLongf packedSize = compressBound(uLong(bytes.size()));
      std::string packed(packedSize, '\0');
      compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()),
               uLong(bytes.size()));
      packed.resize(packedSize);
      // Header and values are base64-encoded separately, each padded on its own. Under version 0.1
      // the four header words take 16 bytes, which become 24 digits ending in "==".
      encoded = base64(header({1, bytes.size(), bytes.size(), packed.size()})) + base64(packed);
    } else {
      encoded = base64(header({bytes.size()})) + base64(bytes);
    }
    std::ostringstream e;
    e << "<DataArray type=\"" << type << "\"";
    // A null name leaves the Name attribute out, as the Points arrays do.
    if (name) e << " Name=\"" << name << "\"";
    // NumberOfComponents is written only above 1, leaving one component to the reader's default.
    if (components > 1) e << " NumberOfComponents=\"" << components << "\"";
    if (_l.appended) {
      // The offset is the count of base64 characters already appended, measured from just after
      // the underscore.
      e << " format=\"appended\" offset=\"" << _appended.size() << "\"/>\n";
      _appended += encoded;
    } else {
      e << " format=\"binary\">" << encoded << "</DataArray>\n";
    }
    return e.str();
  }

  std::string file(const char* type, const std::string& attributes, const std::string& piece,
                   const std::string& body) const {
    std::ostringstream f;
    f << "<?xml version=\"1.0\"?>\n<VTKFile type=\"" << type << "\" version=\"" << (_l.version1 ? "1.0" : "0.1")
      << "\" byte_order=\"LittleEndian\"" << (_l.version1 ? " header_type=\"UInt64\"" : "")
      << (_l.compressed ? " compressor=\"vtkZLibDataCompressor\"" : "") << ">\n<" << type << attributes
      << ">\n<Piece " << piece << ">\n"
      << body << "</Piece>\n</" << type << ">\n";
    // The underscore marks where the appended data starts; every offset counts from just after it.
    if (_l.appended) f << "<AppendedData encoding=\"base64\">\n_" << _appended << "\n</AppendedData>\n";
    f << "</VTKFile>\n";
    return f.str();
  }

 private:
  // Header words take 8 bytes under version 1.0, matching header_type UInt64, and 4 bytes under
  // 0.1, where each value is cut to 32 bits.
  std::string header(std::initializer_list<size_t> words) const {
    std::string out;
    for (size_t w : words) {
      if (_l.version1) {
        const uint64_t v = w;
        out.append(reinterpret_cast<const char*>(&v), 8);
      } else {
        const uint32_t v = uint32_t(w);
        out.append(reinterpret_cast<const char*>(&v), 4);
      }
    }
    return out;
  }

  HandLayout _l;
  std::string _appended;
};

// Converts each value through double, which holds the small integers and float values of the test
// data exactly.
template <class T>
std::vector<T> valuesOf(vtkDataArray* a) {
  std::vector<T> v(size_t(a->GetNumberOfValues()));
  for (vtkIdType i = 0; i < a->GetNumberOfValues(); ++i) v[size_t(i)] = T(a->GetVariantValue(i).ToDouble());
  return v;
}

// Takes the arrays of plate(), hexes() and image() and encodes them again in the hand layout. The
// offsets are written out in full: each polygon ends 4 connectivity entries after the one before,
// and each hexahedron 8.
std::string writeByHand(Kind kind, const HandLayout& l) {
  HandWriter w(l);
  if (kind == Kind::PolyData) {
    vtkSmartPointer<vtkPolyData> p = plate();
    const std::string pointData = "<PointData Scalars=\"temperature\">\n" +
                                  w.array("Float64", "temperature", 1, valuesOf<double>(p->GetPointData()->GetArray(0))) +
                                  "</PointData>\n";
    const std::string cellData =
        "<CellData>\n" + w.array("Float32", "flux", 3, valuesOf<float>(p->GetCellData()->GetArray(0))) + "</CellData>\n";
    // Points carry no Name attribute. Only non-empty sections are written: there are no Verts,
    // Lines or Strips.
    const std::string points = "<Points>\n" + w.array("Float32", nullptr, 3, valuesOf<float>(p->GetPoints()->GetData())) + "</Points>\n";
    const std::string polys = "<Polys>\n" +
                              w.array("Int32", "connectivity", 1, valuesOf<int32_t>(p->GetPolys()->GetConnectivityArray())) +
                              w.array("Int32", "offsets", 1,
                                      std::vector<int32_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64}) +
                              "</Polys>\n";
    return w.file("PolyData", "", "NumberOfPoints=\"25\" NumberOfPolys=\"16\"", pointData + cellData + points + polys);
  }
  if (kind == Kind::Grid) {
    vtkSmartPointer<vtkUnstructuredGrid> g = hexes();
    const std::string pointData = "<PointData Scalars=\"pressure\">\n" +
                                  w.array("Float32", "pressure", 1, valuesOf<float>(g->GetPointData()->GetArray(0))) +
                                  "</PointData>\n";
    // The grid uses Float64 points and Int64 ids, while the plate uses Float32 and Int32, so both
    // widths are read.
    const std::string points = "<Points>\n" + w.array("Float64", nullptr, 3, valuesOf<double>(g->GetPoints()->GetData())) + "</Points>\n";
    const std::string cells = "<Cells>\n" +
                              w.array("Int64", "connectivity", 1, valuesOf<int64_t>(g->GetCells()->GetConnectivityArray())) +
                              w.array("Int64", "offsets", 1, std::vector<int64_t>{8, 16, 24, 32, 40, 48, 56, 64}) +
                              w.array("UInt8", "types", 1, std::vector<uint8_t>(8, VTK_HEXAHEDRON)) + "</Cells>\n";
    return w.file("UnstructuredGrid", "", "NumberOfPoints=\"27\" NumberOfCells=\"8\"", pointData + points + cells);
  }
  vtkSmartPointer<vtkImageData> i = image();
  const std::string pointData = "<PointData Scalars=\"density\">\n" +
                                w.array("Float32", "density", 1, valuesOf<float>(i->GetPointData()->GetArray(0))) +
                                "</PointData>\n";
  // WholeExtent and Extent 0 5 0 4 0 3 match the 6 x 5 x 4 points of image().
  return w.file("ImageData", " WholeExtent=\"0 5 0 4 0 3\" Origin=\"1 2 3\" Spacing=\"0.5 0.25 1\"",
                "Extent=\"0 5 0 4 0 3\"", pointData);
}

// Compares cell by cell, first the point count and then every point id in order; ASSERT stops at
// the first mismatch.
void expectSameCells(vtkCellArray* expected, vtkCellArray* actual) {
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->GetNumberOfCells(), actual->GetNumberOfCells());
  vtkIdType n1, n2;
  const vtkIdType *a, *b;
  for (vtkIdType c = 0; c < expected->GetNumberOfCells(); ++c) {
    expected->GetCellAtId(c, n1, a);
    actual->GetCellAtId(c, n2, b);
    ASSERT_EQ(n1, n2) << "cell " << c;
    for (vtkIdType k = 0; k < n1; ++k) ASSERT_EQ(a[k], b[k]) << "cell " << c;
  }
}

// Values compared as numbers: writers may store them in other types than VTK's reader gives back.
void expectSameValues(vtkDataArray* expected, vtkDataArray* actual, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_NE(expected, nullptr);
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->GetNumberOfTuples(), actual->GetNumberOfTuples());
  ASSERT_EQ(expected->GetNumberOfComponents(), actual->GetNumberOfComponents());
  for (vtkIdType t = 0; t < expected->GetNumberOfTuples(); ++t)
    for (int c = 0; c < expected->GetNumberOfComponents(); ++c)
      ASSERT_EQ(expected->GetComponent(t, c), actual->GetComponent(t, c)) << "tuple " << t;
}

// Compares the points, then for polydata the four cell arrays, or for grids the connectivity and
// each cell type. After that it compares each point and cell array, looked up in actual by name.
void expectSameData(vtkPointSet* expected, vtkPointSet* actual) {
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(expected->GetNumberOfPoints(), actual->GetNumberOfPoints());
  ASSERT_EQ(expected->GetNumberOfCells(), actual->GetNumberOfCells());
  expectSameValues(expected->GetPoints()->GetData(), actual->GetPoints()->GetData(), "points");
  if (auto* p = vtkPolyData::SafeDownCast(expected)) {
    auto* q = vtkPolyData::SafeDownCast(actual);
    expectSameCells(p->GetPolys(), q->GetPolys());
    expectSameCells(p->GetVerts(), q->GetVerts());
    expectSameCells(p->GetLines(), q->GetLines());
    expectSameCells(p->GetStrips(), q->GetStrips());
  } else if (auto* g = vtkUnstructuredGrid::SafeDownCast(expected)) {
    auto* h = vtkUnstructuredGrid::SafeDownCast(actual);
    expectSameCells(g->GetCells(), h->GetCells());
    for (vtkIdType c = 0; c < g->GetNumberOfCells(); ++c) ASSERT_EQ(g->GetCellType(c), h->GetCellType(c));
  }
  for (bool points : {true, false}) {
    // The static_cast gives both branches of the conditional one pointer type, since vtkPointData
    // and vtkCellData differ.
    vtkDataSetAttributes* a = points ? static_cast<vtkDataSetAttributes*>(expected->GetPointData()) : expected->GetCellData();
    vtkDataSetAttributes* b = points ? static_cast<vtkDataSetAttributes*>(actual->GetPointData()) : actual->GetCellData();
    ASSERT_EQ(a->GetNumberOfArrays(), b->GetNumberOfArrays());
    for (int i = 0; i < a->GetNumberOfArrays(); ++i)
      expectSameValues(a->GetArray(i), b->GetArray(a->GetArrayName(i)), a->GetArrayName(i));
  }
}

// What VTK's reader gives for the file, or null with its errors.
vtkSmartPointer<vtkDataSet> readWithVTK(Kind kind, const std::string& path) {
  // Kind picks the XML reader, and the output is cast to vtkDataSet, which gives null when the
  // read produced no data set.
  vtkSmartPointer<vtkXMLDataReader> reader;
  if (kind == Kind::PolyData) reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
  if (kind == Kind::Grid) reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  if (kind == Kind::Image) reader = vtkSmartPointer<vtkXMLImageDataReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  return vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
}

// The file, whichever writer made it, passes the checks, opens in the scene's loader with VTK's
// counts, and the fast reader (where it takes the form) gives VTK's data.
void expectReadAsVTKReads(Kind kind, const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  // VTK's reader is the reference, and it must find at least one point, so a write that produced
  // nothing fails here rather than two empty results being compared.
  vtkSmartPointer<vtkDataSet> expected = readWithVTK(kind, path);
  ASSERT_NE(expected, nullptr);
  ASSERT_GT(expected->GetNumberOfPoints(), 0);
  std::string why;
  // checkFile judges the file itself and checkData what VTK read from it; why receives the reason
  // when either fails.
  EXPECT_TRUE(DataFileCheck::checkFile(path, why)) << why;
  EXPECT_TRUE(DataFileCheck::checkData(expected, why)) << why;

  // A drawable whose data property names the file relative to dir, as a scene would give it.
  Properties drawable;
  drawable.set("data", name);
  std::string error;
  kvg::Ptr<kvg::Node> node = SceneDataLoader(dir).load(drawable, "data", SceneDataLoader::AnyData, error);
  ASSERT_TRUE(node.get()) << error;
  if (kind == Kind::PolyData) {
    auto* poly = node.tryCast<kvg::PolyDataNode>();
    ASSERT_TRUE(poly);
    expectSameData(vtkPointSet::SafeDownCast(expected), poly->getPolyData());
    // The fast reader may return null for a layout it does not take; only when it returns data
    // must that data equal VTK's.
    if (vtkSmartPointer<vtkPolyData> fast = ParallelPolyDataReader::read(path))
      expectSameData(vtkPointSet::SafeDownCast(expected), fast);
  } else if (kind == Kind::Grid) {
    auto* poly = node.tryCast<kvg::PolyDataNode>();
    ASSERT_TRUE(poly);
    // The outer surface of 2 x 2 x 2 hexahedra: 24 quads over 26 points.
    EXPECT_EQ(poly->getPolyData()->GetNumberOfPolys(), 24);
    EXPECT_EQ(poly->getPolyData()->GetNumberOfPoints(), 26);
    if (vtkSmartPointer<vtkUnstructuredGrid> fast = ParallelGridReader::read(path))
      expectSameData(vtkPointSet::SafeDownCast(expected), fast);
  } else {
    auto* imageNode = node.tryCast<kvg::ImageDataNode>();
    ASSERT_TRUE(imageNode);
    vtkImageData* got = imageNode->getImageData();
    EXPECT_EQ(got->GetNumberOfPoints(), expected->GetNumberOfPoints());
    // Images are compared by point count, dimensions and the values of the first point array.
    int a[3], b[3];
    got->GetDimensions(a);
    vtkImageData::SafeDownCast(expected)->GetDimensions(b);
    EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
    expectSameValues(expected->GetPointData()->GetArray(0), got->GetPointData()->GetArray(0), "image values");
  }
}

}  // namespace

// Every mode of VTK 9.1's writer.
TEST(WriterLayouts, VTKsWriterInEveryModeReadsAsVTKReadsIt) {
  std::vector<WriterMode> modes;
  const struct {
    const char* name;
    int mode;
    bool encode;
  } data[] = {{"ascii", vtkXMLWriter::Ascii, false},
              {"inline binary", vtkXMLWriter::Binary, false},
              {"appended base64", vtkXMLWriter::Appended, true},
              {"appended raw", vtkXMLWriter::Appended, false}};
  const struct {
    const char* name;
    int type;
  } compressors[] = {{"none", vtkXMLWriter::NONE},
                     {"zlib", vtkXMLWriter::ZLIB},
                     {"lz4", vtkXMLWriter::LZ4},
                     {"lzma", vtkXMLWriter::LZMA}};
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  for (Kind kind : {Kind::PolyData, Kind::Grid, Kind::Image})
    for (const auto& d : data)
      for (const auto& c : compressors)
        for (bool header64 : {false, true})
          for (bool ids64 : {false, true}) {
            // Ascii runs are kept only with no compressor and 32-bit headers; the id width still
            // varies.
            if (d.mode == vtkXMLWriter::Ascii && (c.type != vtkXMLWriter::NONE || header64)) continue;
            const WriterMode m{"", d.mode, d.encode, c.type, header64, ids64};
            // Every combination overwrites the same file name, so each file is read right after it
            // is written.
            const std::string name = std::string("vtk") + extensionOf(kind);
            SCOPED_TRACE(std::string(extensionOf(kind)) + " " + d.name + ", " + c.name + ", " +
                         (header64 ? "UInt64" : "UInt32") + " headers, " + (ids64 ? "Int64" : "Int32") + " ids");
            ASSERT_TRUE(writeWithVTK(kind, m, dir.path + "/" + name));
            expectReadAsVTKReads(kind, dir.path, name);
          }
}

// The layouts of hand-written exporters, among them the plate and the grid whose separately
// encoded headers the checks once misread as offsets beyond the connectivity.
TEST(WriterLayouts, HandWrittenLayoutsReadAsVTKReadsThem) {
  const HandLayout layouts[] = {
      {"version 0.1, inline", false, false, false},   {"version 1.0, inline", true, false, false},
      {"version 0.1, inline zlib", false, false, true}, {"version 1.0, inline zlib", true, false, true},
      {"version 0.1, appended", false, true, false},  {"version 1.0, appended", true, true, false},
      {"version 1.0, appended zlib", true, true, true},
  };
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  for (Kind kind : {Kind::PolyData, Kind::Grid, Kind::Image})
    for (const HandLayout& l : layouts) {
      SCOPED_TRACE(std::string(extensionOf(kind)) + " " + l.name);
      const std::string name = std::string("hand") + extensionOf(kind);
      // Truncating leaves nothing of the previous, possibly longer, layout behind.
      std::ofstream(dir.path + "/" + name, std::ios::binary | std::ios::trunc) << writeByHand(kind, l);
      expectReadAsVTKReads(kind, dir.path, name);
    }
}

// meshio's writer (a Python package), in each of its modes, where the machine has it.
TEST(WriterLayouts, MeshioLayoutsReadAsVTKReadsThem) {
  // The system's Python, where meshio's package installs, may not be the first on the path.
  std::string python;
  // The first candidate that can import meshio is used; python.empty() in the condition stops any
  // later candidate from running.
  for (const char* candidate : {"python3", "/usr/bin/python3"})
    if (python.empty() && std::system((std::string(candidate) + " -c 'import meshio' >/dev/null 2>&1").c_str()) == 0)
      python = candidate;
  // Without meshio the test is skipped, not failed.
  if (python.empty())
    GTEST_SKIP() << "python3 with meshio is not installed (Debian package python3-meshio): meshio's layouts untested";
  TemporaryFolder dir;
  ASSERT_FALSE(dir.path.empty());
  // meshio writes VTK XML as .vtu only: the hexahedra in ascii, in binary (each header encoded on
  // its own) and compressed, with 32- and 64-bit headers.
  const std::string script = R"(
import sys, numpy, meshio
d = sys.argv[1]
pts = numpy.array([[i, j, k] for k in range(3) for j in range(3) for i in range(3)], dtype=float)
hexes = []
for k in range(2):
    for j in range(2):
        for i in range(2):
            a = i + 3*j + 9*k
            hexes.append([a, a+1, a+4, a+3, a+9, a+10, a+13, a+12])
m = meshio.Mesh(pts, [("hexahedron", numpy.array(hexes))], point_data={"pressure": numpy.arange(27, dtype=numpy.float32)})
meshio.vtu.write(d + "/ascii.vtu", m, binary=False)
meshio.vtu.write(d + "/binary.vtu", m, binary=True, compression=None)
meshio.vtu.write(d + "/zlib.vtu", m, binary=True, compression="zlib")
meshio.vtu.write(d + "/lzma.vtu", m, binary=True, compression="lzma")
meshio.vtu.write(d + "/binary64.vtu", m, binary=True, compression=None, header_type="UInt64")
meshio.vtu.write(d + "/zlib64.vtu", m, binary=True, compression="zlib", header_type="UInt64")
)";
  const std::string scriptPath = dir.path + "/write.py";
  std::ofstream(scriptPath) << script;
  // The script and folder paths are single-quoted for the shell; a non-zero exit status from the
  // script fails the test.
  ASSERT_EQ(std::system((python + " '" + scriptPath + "' '" + dir.path + "'").c_str()), 0);
  // The names match the files the script writes, all .vtu grids, so each is compared as
  // Kind::Grid.
  for (const char* name : {"ascii.vtu", "binary.vtu", "zlib.vtu", "lzma.vtu", "binary64.vtu", "zlib64.vtu"}) {
    SCOPED_TRACE(name);
    expectReadAsVTKReads(Kind::Grid, dir.path, name);
  }
}
