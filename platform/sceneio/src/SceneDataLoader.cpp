#include "SceneDataLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include <vtkAppendFilter.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkExecutive.h>
#include <vtkExtractCells.h>
#include <vtkIdList.h>
#include <vtkGeometryFilter.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkDataSetReader.h>
#include <vtkPolyDataReader.h>
#include <vtkRectilinearGrid.h>
#include <vtkRectilinearGridReader.h>
#include <vtkStructuredGrid.h>
#include <vtkStructuredGridReader.h>
#include <vtkStructuredPointsReader.h>
#include <vtkUnstructuredGridReader.h>
#include <vtkXMLImageDataReader.h>
#include <vtkXMLPImageDataReader.h>
#include <vtkXMLPPolyDataReader.h>
#include <vtkXMLPRectilinearGridReader.h>
#include <vtkXMLPStructuredGridReader.h>
#include <vtkXMLPUnstructuredGridReader.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLRectilinearGridReader.h>
#include <vtkXMLStructuredGridReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "BoundarySurface.h"
#include "DataFileCheck.h"
#include "Logger.h"
#include "ParallelGridReader.h"
#include "ParallelPolyDataReader.h"
#include "SceneBlock.h"
#include "SmallWork.h"
#include "StreamedGridSurface.h"
#include "kvg/CollectionNode.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"

namespace {

// Farther than this from the origin a coordinate cannot be drawn (the GL works in floats) and
// would ruin the view's bounds as surely as an infinite one.
constexpr double MaxCoordinate = 1e30;

// Below this many values a scan runs on the calling thread alone (SmallWork).
constexpr vtkIdType SerialValues = vtkIdType(1) << 18;

// True when pass holds for every value of the array, scanned on every core: a surface of
// millions of triangles has tens of millions of point ids.
template <class Value, class Pass>
bool allValues(const Value* values, vtkIdType count, Pass pass) {
  std::atomic<bool> failed{false};
  SmallWork::forRange(count < SerialValues, 0, count, SerialValues, [&](vtkIdType first, vtkIdType last) {
    if (failed.load(std::memory_order_relaxed)) return;
    for (vtkIdType i = first; i < last; ++i)
      if (!pass(values[i])) {
        failed = true;
        return;
      }
  });
  return !failed;
}

// True when every cell of the array names a point below n.
bool idsInRange(vtkCellArray* cells, vtkIdType n) {
  if (!cells || cells->GetNumberOfConnectivityIds() == 0) return true;
  const auto named = [n](auto id) { return id >= 0 && vtkIdType(id) < n; };
  if (cells->IsStorage64Bit()) {
    vtkTypeInt64Array* ids = cells->GetConnectivityArray64();
    return allValues(ids->GetPointer(0), ids->GetNumberOfValues(), named);
  }
  vtkTypeInt32Array* ids = cells->GetConnectivityArray32();
  return allValues(ids->GetPointer(0), ids->GetNumberOfValues(), named);
}

// True when no coordinate is beyond MaxCoordinate or not finite, scanned on every core; false
// also for coordinates of another type than float or double, which the careful walk then weighs.
bool allCoordinatesUsable(vtkPoints* points) {
  const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) <= MaxCoordinate; };
  vtkDataArray* data = points->GetData();
  if (auto* f = vtkFloatArray::FastDownCast(data))
    return allValues(f->GetPointer(0), f->GetNumberOfValues(), usable);
  if (auto* d = vtkDoubleArray::FastDownCast(data))
    return allValues(d->GetPointer(0), d->GetNumberOfValues(), usable);
  return false;
}

bool allIdsInRange(vtkPointSet* data, vtkIdType n) {
  if (auto* poly = vtkPolyData::SafeDownCast(data))
    return idsInRange(poly->GetVerts(), n) && idsInRange(poly->GetLines(), n) && idsInRange(poly->GetPolys(), n) &&
           idsInRange(poly->GetStrips(), n);
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) return idsInRange(grid->GetCells(), n);
  return true;
}

// Cells the scene cannot draw go, and the rest stays:
// - a point at infinity, NaN or beyond MaxCoordinate ruins the bounds of everything drawn with
//   it (the whole surface vanishes, the view reset goes astray): such points go, with the cells
//   that use them;
// - a cell naming a point the data does not have (a damaged file: VTK's readers take it as it
//   stands) would make every later step read beyond the points.
// Returns the data unchanged when nothing goes; counts what went in badPoints and badCells.
vtkSmartPointer<vtkDataSet> withoutUnusableCells(vtkPointSet* data, vtkIdType& badPoints, vtkIdType& badCells) {
  badPoints = badCells = 0;
  vtkPoints* points = data ? data->GetPoints() : nullptr;
  const vtkIdType n = points ? points->GetNumberOfPoints() : 0;
  // Sound data passes the quick scans; only data that fails one is walked point by point.
  std::vector<char> bad(size_t(n), 0);
  if (n > 0 && !allCoordinatesUsable(points))
    for (vtkIdType i = 0; i < n; ++i) {
      double p[3];
      points->GetPoint(i, p);
      const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) <= MaxCoordinate; };
      if (!usable(p[0]) || !usable(p[1]) || !usable(p[2])) {
        bad[size_t(i)] = 1;
        ++badPoints;
      }
    }
  const bool idsUsable = allIdsInRange(data, n);
  if (!data || (badPoints == 0 && idsUsable)) return data;
  auto keep = vtkSmartPointer<vtkIdList>::New();
  auto cellPoints = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) {
    data->GetCellPoints(c, cellPoints);
    bool named = true, finite = true;
    for (vtkIdType k = 0; k < cellPoints->GetNumberOfIds() && named && finite; ++k) {
      const vtkIdType id = cellPoints->GetId(k);
      named = id >= 0 && id < n;
      finite = named && !bad[size_t(id)];
    }
    if (!named) ++badCells;
    if (named && finite) keep->InsertNextId(c);
  }
  auto extract = vtkSmartPointer<vtkExtractCells>::New();
  extract->SetInputData(data);
  extract->SetCellList(keep);
  extract->Update();
  return extract->GetOutput();
}

// Poly data as the scene draws it: a data set that lost cells comes back as a surface.
vtkSmartPointer<vtkPolyData> finiteSurface(vtkPointSet* data, const std::string& name) {
  vtkIdType badPoints = 0, badCells = 0;
  vtkSmartPointer<vtkDataSet> finite = withoutUnusableCells(data, badPoints, badCells);
  if (badPoints > 0)
    Logger::getSingleton().warning("'" + name + "' has " + std::to_string(badPoints) +
                                   " points that are not finite or lie beyond 1e30; they and the cells that use "
                                   "them are left out");
  if (badCells > 0)
    Logger::getSingleton().warning("'" + name + "' has " + std::to_string(badCells) +
                                   " cells naming points that do not exist; they are left out");
  if (auto poly = vtkPolyData::SafeDownCast(finite)) return poly;
  // The same surface vtkGeometryFilter gives, in a fraction of its time for the grids it takes.
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(finite))
    if (vtkSmartPointer<vtkPolyData> boundary = BoundarySurface::extract(grid)) return boundary;
  auto surface = vtkSmartPointer<vtkGeometryFilter>::New();
  surface->SetInputData(finite);
  surface->Update();
  return surface->GetOutput();
}

// The surface of any data set a reader gives: point sets as finiteSurface makes it, other grids
// (rectilinear) through their outer faces, whose points are checked the same way.
vtkSmartPointer<vtkPolyData> surfaceOf(vtkDataSet* data, const std::string& name) {
  if (auto* points = vtkPointSet::SafeDownCast(data)) return finiteSurface(points, name);
  auto surface = vtkSmartPointer<vtkGeometryFilter>::New();
  surface->SetInputData(data);
  surface->Update();
  return finiteSurface(surface->GetOutput(), name);
}

// Collects a reader's errors instead of letting them reach the output window.
class ReaderErrors : public vtkCommand {
 public:
  static ReaderErrors* New() { return new ReaderErrors; }
  void Execute(vtkObject*, unsigned long event, void* data) override {
    if (event != vtkCommand::ErrorEvent) return;
    if (message.empty() && data) {
      std::string text = static_cast<const char*>(data);
      // VTK prefixes the source position and the object; the last line is the message.
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      size_t cut = text.rfind("): ");
      message = cut == std::string::npos ? text : text.substr(cut + 3);
    }
    failed = true;
  }
  bool failed = false;
  std::string message;
};

std::string lowerExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return std::string();
  std::string ext = name.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A parallel file's share of shares of its pieces (all of them when shares is 1).
template <class Reader>
vtkSmartPointer<Reader> readFile(const std::string& path, std::string& error, int share = 0, int shares = 1) {
  auto reader = vtkSmartPointer<Reader>::New();
  auto errors = vtkSmartPointer<ReaderErrors>::New();
  reader->AddObserver(vtkCommand::ErrorEvent, errors);
  reader->AddObserver(vtkCommand::WarningEvent, errors);
  reader->SetReaderErrorObserver(errors);
  reader->SetParserErrorObserver(errors);
  reader->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, errors);
  if (!reader->CanReadFile(path.c_str())) {
    error = "it is no VTK XML file of this kind";
    return nullptr;
  }
  reader->SetFileName(path.c_str());
  if (shares > 1)
    reader->UpdatePiece(share, shares, 0);
  else
    reader->Update();
  if (errors->failed || reader->GetErrorCode() != 0 || !reader->GetOutputDataObject(0)) {
    error = errors->message.empty() ? "VTK's reader failed" : errors->message;
    return nullptr;
  }
  if (!DataFileCheck::checkData(reader->GetOutput(), error)) return nullptr;
  return reader;
}

// Most pieces of a parallel file read by one parallel reader. VTK's keeps the reader of every
// piece it read, with its data and parse, until it goes itself: some 50 KB a piece, 0.6 GB for
// 10000 one-cell pieces, against 0.1 GB read 500 at a time (measured with bench_pieces).
constexpr size_t PiecesPerShare = 500;

// A parallel file of poly data or an unstructured grid (whose readers take a share of the pieces
// as the piece of a request), read a share of its pieces at a time by readers that go before the
// next share: the shares' data appended is the data one reader gives.
template <class Reader, class Data, class Append>
vtkSmartPointer<vtkDataSet> readInShares(const std::string& path, size_t pieces, std::string& error) {
  const int shares = int((pieces + PiecesPerShare - 1) / PiecesPerShare);
  if (shares <= 1) {
    auto reader = readFile<Reader>(path, error);
    return reader ? vtkSmartPointer<vtkDataSet>(reader->GetOutput()) : nullptr;
  }
  auto append = vtkSmartPointer<Append>::New();
  for (int share = 0; share < shares; ++share) {
    auto reader = readFile<Reader>(path, error, share, shares);
    if (!reader) return nullptr;
    auto data = vtkSmartPointer<Data>::New();
    data->ShallowCopy(reader->GetOutput());
    append->AddInputData(data);
  }
  append->Update();
  return append->GetOutput();
}

// A legacy file through the reader of its kind (vtkDataSetReader would make that reader itself, out
// of reach of the observers).
template <class Reader>
vtkSmartPointer<vtkDataSet> readLegacyAs(const std::string& path, std::string& error) {
  auto reader = vtkSmartPointer<Reader>::New();
  auto errors = vtkSmartPointer<ReaderErrors>::New();
  reader->AddObserver(vtkCommand::ErrorEvent, errors);
  reader->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, errors);
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkSmartPointer<vtkDataSet> data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (errors->failed || !data) {
    error = errors->message.empty() ? "VTK's legacy reader failed" : errors->message;
    return nullptr;
  }
  if (!DataFileCheck::checkData(data, error)) return nullptr;
  return data;
}

vtkSmartPointer<vtkDataSet> readLegacy(const std::string& path, std::string& error) {
  auto probe = vtkSmartPointer<vtkDataSetReader>::New();
  probe->SetFileName(path.c_str());
  switch (probe->ReadOutputType()) {
    case VTK_POLY_DATA:
      return readLegacyAs<vtkPolyDataReader>(path, error);
    case VTK_UNSTRUCTURED_GRID:
      return readLegacyAs<vtkUnstructuredGridReader>(path, error);
    case VTK_STRUCTURED_GRID:
      return readLegacyAs<vtkStructuredGridReader>(path, error);
    case VTK_RECTILINEAR_GRID:
      return readLegacyAs<vtkRectilinearGridReader>(path, error);
    case VTK_STRUCTURED_POINTS:
    case VTK_IMAGE_DATA:
      return readLegacyAs<vtkStructuredPointsReader>(path, error);
    default:
      error = "it is no legacy VTK file of poly data, an unstructured, structured or rectilinear grid or "
              "structured points";
      return nullptr;
  }
}

// The folder part of a file name relative to the scene, with its '/'.
std::string folderOf(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool checkFileName(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "a data file name is empty";
    return false;
  }
  if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
    error = "the data file '" + name + "' must be named relative to the scene file";
    return false;
  }
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") {
        error = "the data file '" + name + "' lies outside the scene's folder";
        return false;
      }
      part.clear();
    } else {
      part += name[i];
    }
  }
  return true;
}

// Reads "pointData" or "cellData": each entry a list (one component) or a block
// { components = k  values = [...] }, with count tuples.
bool readArrays(const Properties& block, const std::string& where, vtkIdType count, vtkDataSetAttributes* into,
                std::string& error) {
  for (const std::string& name : block.names()) {
    std::vector<double> values;
    int components = 1;
    if (block.typeOf(name) == Properties::Type::Nested) {
      Properties arrayBlock = block.getProperties(name);
      SceneBlock b(arrayBlock, where + " array '" + name + "'");
      if (!b.only({"components", "values"}) || !b.getInt("components", components, true) ||
          !b.getReals("values", values, true)) {
        error = b.error();
        return false;
      }
      if (components < 1 || components > 9) {
        error = where + " array '" + name + "': 'components' must be 1 to 9";
        return false;
      }
    } else {
      SceneBlock b(block, where);
      if (!b.getReals(name.c_str(), values, true)) {
        error = b.error();
        return false;
      }
    }
    if (values.size() != size_t(count) * size_t(components)) {
      error = where + " array '" + name + "' holds " + std::to_string(values.size()) + " numbers, not " +
              std::to_string(size_t(count) * size_t(components));
      return false;
    }
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name.c_str());
    array->SetNumberOfComponents(components);
    array->SetNumberOfTuples(count);
    std::copy(values.begin(), values.end(), array->GetPointer(0));
    into->AddArray(array);
    if (components == 1 && !into->GetScalars()) into->SetActiveScalars(name.c_str());
    if (components == 3 && !into->GetVectors()) into->SetActiveVectors(name.c_str());
  }
  return true;
}

// Cells in VTK's legacy layout: n, then n point ids, repeated.
bool readCells(const std::vector<double>& layout, vtkIdType points, vtkCellArray* cells, const std::string& what,
               std::string& error) {
  size_t i = 0;
  while (i < layout.size()) {
    double n = layout[i++];
    if (n < 1 || n != std::floor(n) || i + size_t(n) > layout.size()) {
      error = "'" + what + "' is not a list of point counts, each followed by that many point numbers";
      return false;
    }
    cells->InsertNextCell(vtkIdType(n));
    for (size_t k = 0; k < size_t(n); ++k) {
      double id = layout[i++];
      if (id < 0 || id >= double(points) || id != std::floor(id)) {
        error = "'" + what + "' names point " + std::to_string((long long)id) + ", which does not exist";
        return false;
      }
      cells->InsertCellPoint(vtkIdType(id));
    }
  }
  return true;
}

}  // namespace

SceneDataLoader::SceneDataLoader(std::string baseDirectory, SharedDataFiles* shared)
    : _baseDirectory(std::move(baseDirectory)), _shared(shared) {}

kvg::Ptr<kvg::Node> SceneDataLoader::load(const Properties& drawable, const char* key, Need need, std::string& error) {
  switch (drawable.typeOf(key)) {
    case Properties::Type::String:
      return loadFile(drawable.getString(key), need, error);
    case Properties::Type::StringList: {
      if (need == ImageData) {
        error = "a volume takes one data file";
        return nullptr;
      }
      std::vector<std::string> names;
      drawable.get(key, names);
      kvg::Ptr<kvg::CollectionNode> collection(new kvg::CollectionNode);
      for (const std::string& name : names) {
        kvg::Ptr<kvg::Node> node = loadFile(name, need, error);
        if (!node) return nullptr;
        collection->addNode(node);
      }
      return collection;
    }
    case Properties::Type::Nested:
      return loadInline(drawable.getProperties(key), "inline data", need, error);
    case Properties::Type::None:
      error = std::string("'") + key + "' is missing";
      return nullptr;
    default:
      error = std::string("'") + key + "' must be a file name, a list of file names or a block";
      return nullptr;
  }
}

kvg::Ptr<kvg::Node> SceneDataLoader::loadFile(const std::string& name, Need need, std::string& error) {
  if (!checkFileName(name, error)) return nullptr;
  auto cached = _files.find(name);
  if (cached != _files.end()) {
    if (need == ImageData && !cached->second.tryCast<kvg::ImageDataNode>()) {
      error = "the volume data '" + name + "' is no image data (.vti)";
      return nullptr;
    }
    return cached->second;
  }
  const std::string path = _baseDirectory.empty() ? name : _baseDirectory + "/" + name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the data file '" + name + "' does not exist";
    return nullptr;
  }
  if (uint64_t(st.st_size) > MaxFileBytes) {
    error = "the data file '" + name + "' is larger than " + std::to_string(MaxFileBytes) + " bytes";
    return nullptr;
  }
  const std::string ext = lowerExtension(name);
  if (need == ImageData && ext != ".vti" && ext != ".pvti" && ext != ".vtk") {
    error = "the volume data '" + name + "' is no image data (.vti)";
    return nullptr;
  }
  if (ext == ".pvd" || ext == ".vtm" || ext == ".vtmb") {
    error = collectionError(name, path, ext);
    return nullptr;
  }
  std::string why;
  kvg::Ptr<kvg::Node> node;
  const long long modifiedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  if (_shared) {
    // The same file, unchanged, still held by an earlier load: share its arrays.
    auto it = _shared->files.find(path);
    if (it != _shared->files.end() && it->second.data && it->second.size == (long long)st.st_size &&
        it->second.modifiedNs == modifiedNs) {
      if (auto* image = vtkImageData::SafeDownCast(it->second.data)) {
        auto copy = vtkSmartPointer<vtkImageData>::New();
        copy->ShallowCopy(image);
        node = new kvg::ImageDataNode(copy);
      } else if (auto* poly = vtkPolyData::SafeDownCast(it->second.data)) {
        auto copy = vtkSmartPointer<vtkPolyData>::New();
        copy->ShallowCopy(poly);
        node = new kvg::PolyDataNode(copy);
      }
    }
  }
  if (node) {
    _files[name] = node;
    return node;
  }
  // Every count, size and offset the file states, weighed before any reader allocates from it.
  const bool parallel = ext == ".pvtp" || ext == ".pvtu" || ext == ".pvti" || ext == ".pvts" || ext == ".pvtr";
  size_t pieces = 0;
  if (!DataFileCheck::checkFile(path, why) || (parallel && !checkPieces(name, path, pieces, why))) {
    error = "the data file '" + name + "' cannot be read: " + why;
    return nullptr;
  }
  // The parallel readers take the form VTK's writers give by default; VTK's readers the other
  // forms, and name what is wrong. Both readers' data passes the same check before its cells are
  // walked.
  if (ext == ".vtp") {
    if (vtkSmartPointer<vtkPolyData> surface = ParallelPolyDataReader::read(path)) {
      if (DataFileCheck::checkData(surface, why)) node = new kvg::PolyDataNode(finiteSurface(surface, name));
    } else if (auto r = readFile<vtkXMLPolyDataReader>(path, why)) {
      node = new kvg::PolyDataNode(finiteSurface(r->GetOutput(), name));
    }
  } else if (ext == ".vti") {
    if (auto r = readFile<vtkXMLImageDataReader>(path, why)) node = new kvg::ImageDataNode(r->GetOutput());
  } else if (ext == ".vtu") {
    // A grid whose surface is extracted as it is decoded is never held whole; the others are read
    // whole, and any fault found on the way is said by reading whole.
    if (vtkSmartPointer<vtkPolyData> surface = StreamedGridSurface::read(path, MaxCoordinate)) {
      node = new kvg::PolyDataNode(surface);
    } else if (vtkSmartPointer<vtkUnstructuredGrid> grid = ParallelGridReader::read(path)) {
      if (DataFileCheck::checkData(grid, why)) node = new kvg::PolyDataNode(finiteSurface(grid, name));
    } else if (auto r = readFile<vtkXMLUnstructuredGridReader>(path, why)) {
      node = new kvg::PolyDataNode(finiteSurface(r->GetOutput(), name));
    }
  } else if (ext == ".vts") {
    if (auto r = readFile<vtkXMLStructuredGridReader>(path, why)) node = new kvg::PolyDataNode(surfaceOf(r->GetOutput(), name));
  } else if (ext == ".vtr") {
    if (auto r = readFile<vtkXMLRectilinearGridReader>(path, why))
      node = new kvg::PolyDataNode(surfaceOf(r->GetOutput(), name));
  } else if (ext == ".pvtp") {
    if (auto data = readInShares<vtkXMLPPolyDataReader, vtkPolyData, vtkAppendPolyData>(path, pieces, why))
      node = new kvg::PolyDataNode(surfaceOf(data, name));
  } else if (ext == ".pvtu") {
    if (auto data = readInShares<vtkXMLPUnstructuredGridReader, vtkUnstructuredGrid, vtkAppendFilter>(path, pieces, why))
      node = new kvg::PolyDataNode(surfaceOf(data, name));
  } else if (ext == ".pvts") {
    if (auto r = readFile<vtkXMLPStructuredGridReader>(path, why))
      node = new kvg::PolyDataNode(surfaceOf(r->GetOutput(), name));
  } else if (ext == ".pvtr") {
    if (auto r = readFile<vtkXMLPRectilinearGridReader>(path, why))
      node = new kvg::PolyDataNode(surfaceOf(r->GetOutput(), name));
  } else if (ext == ".pvti") {
    if (auto r = readFile<vtkXMLPImageDataReader>(path, why)) node = new kvg::ImageDataNode(r->GetOutput());
  } else if (ext == ".vtk") {
    if (vtkSmartPointer<vtkDataSet> data = readLegacy(path, why)) {
      if (auto* image = vtkImageData::SafeDownCast(data)) {
        node = new kvg::ImageDataNode(image);
      } else if (need == ImageData) {
        error = "the volume data '" + name + "' is no image data (structured points)";
        return nullptr;
      } else {
        node = new kvg::PolyDataNode(surfaceOf(data, name));
      }
    }
  } else {
    error = "the data file '" + name +
            "' is of no kind read here: .vtp, .vtu, .vti, .vts, .vtr, the parallel .pvtp, .pvtu, .pvti, .pvts, "
            ".pvtr, or legacy .vtk";
    return nullptr;
  }
  if (!node) {
    error = "the data file '" + name + "' cannot be read: " + why;
    return nullptr;
  }
  _files[name] = node;
  if (_shared) {
    vtkDataObject* data = nullptr;
    if (auto* image = node.tryCast<kvg::ImageDataNode>()) data = image->getImageData();
    else if (auto* poly = node.tryCast<kvg::PolyDataNode>()) data = poly->getPolyData();
    // Entries whose data has gone are dropped as new ones come.
    for (auto it = _shared->files.begin(); it != _shared->files.end();)
      it = it->second.data ? std::next(it) : _shared->files.erase(it);
    if (data) _shared->files[path] = SharedDataFile{data, (long long)st.st_size, modifiedNs};
  }
  return node;
}

bool SceneDataLoader::checkPieces(const std::string& name, const std::string& path, size_t& pieces,
                                  std::string& why) const {
  const std::vector<std::string> sources = DataFileCheck::namedFiles(path);
  pieces = sources.size();
  // VTK's parallel readers read a piece once for each time it is named, each with a reader of
  // its own kept until the whole is read: a short list could make one small piece thousands of
  // times its size. No writer names a piece twice.
  std::map<std::string, size_t> named;
  for (const std::string& source : sources) ++named[source];
  for (const auto& piece : named)
    if (piece.second > 1) {
      why = "it names its piece '" + piece.first + "' " + std::to_string(piece.second) +
            " times; a piece list names each piece once";
      return false;
    }
  uint64_t total = 0, data = 0;
  for (const std::string& source : sources) {
    // The parallel readers find each piece beside the file that names it.
    const std::string pieceName = folderOf(name) + source;
    std::string reason;
    if (!checkFileName(source, reason) || !checkFileName(pieceName, reason)) {
      why = "its piece '" + source + "' must be named relative to it, within the scene's folder";
      return false;
    }
    const std::string piecePath = _baseDirectory.empty() ? pieceName : _baseDirectory + "/" + pieceName;
    struct stat st;
    if (::stat(piecePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      why = "its piece '" + source + "' does not exist";
      return false;
    }
    total += uint64_t(st.st_size);
    if (total > MaxFileBytes) {
      why = "its pieces are larger than " + std::to_string(MaxFileBytes) + " bytes together";
      return false;
    }
    uint64_t pieceData = 0;
    if (!DataFileCheck::checkFile(piecePath, reason, pieceData)) {
      why = "its piece '" + source + "' cannot be read: " + reason;
      return false;
    }
    // The pieces are read into one data set: their arrays together meet the limit of one file.
    data += pieceData;
    if (data > DataFileCheck::MaxFileDataBytes) {
      why = "its pieces' arrays would hold more than " + std::to_string(DataFileCheck::MaxFileDataBytes) +
            " bytes together, the limit of one file";
      return false;
    }
  }
  return true;
}

std::string SceneDataLoader::collectionError(const std::string& name, const std::string& path,
                                             const std::string& ext) {
  const std::vector<std::string> files = DataFileCheck::namedFiles(path);
  std::string list;
  for (size_t i = 0; i < files.size() && i < 3; ++i) list += (i ? ", \"" : "\"") + folderOf(name) + files[i] + "\"";
  if (files.size() > 3) list += ", ...";
  const std::string kind = ext == ".pvd" ? "a ParaView collection" : "a multiblock data set";
  if (files.empty()) return "the data file '" + name + "' is " + kind + " naming no data files; name data files in the scene";
  return "the data file '" + name + "' is " + kind + " of " + std::to_string(files.size()) +
         " data files, which a scene names one by one: give them as a list, data = [" + list +
         "], or one per frame (time steps)";
}

kvg::Ptr<kvg::Node> SceneDataLoader::loadInline(const Properties& block, const std::string& where, Need need,
                                                std::string& error) {
  SceneBlock b(block, where);
  if (!block.hasName("points") && !block.hasName("dimensions")) {
    // A collection of inline data sets, one block each.
    if (need == ImageData || block.empty()) {
      error = where + ": give 'points' (poly data) or 'dimensions' (image data)";
      return nullptr;
    }
    kvg::Ptr<kvg::CollectionNode> collection(new kvg::CollectionNode);
    for (const std::string& name : block.names()) {
      if (block.typeOf(name) != Properties::Type::Nested) {
        error = where + ": '" + name + "' must be a block";
        return nullptr;
      }
      kvg::Ptr<kvg::Node> part = loadInline(block.getProperties(name), where + " '" + name + "'", need, error);
      if (!part) return nullptr;
      collection->addNode(part);
    }
    return collection;
  }

  if (block.hasName("dimensions")) {
    std::vector<double> dims;
    kvg::Vec3 origin{0, 0, 0}, spacing{1, 1, 1};
    Properties pointData;
    if (!b.only({"dimensions", "origin", "spacing", "pointData"}) || !b.getReals("dimensions", dims, true) ||
        !b.getVec3("origin", origin) || !b.getVec3("spacing", spacing) || !b.getBlock("pointData", pointData)) {
      error = b.error();
      return nullptr;
    }
    double count = 1;
    for (double d : dims) count *= d;
    if (dims.size() != 3 || dims[0] < 1 || dims[1] < 1 || dims[2] < 1 || dims[0] != std::floor(dims[0]) ||
        dims[1] != std::floor(dims[1]) || dims[2] != std::floor(dims[2]) || count > double(MaxInlineValues)) {
      error = where + ": 'dimensions' must be 3 whole numbers of at least 1, at most " +
              std::to_string(MaxInlineValues) + " points in all";
      return nullptr;
    }
    for (double v : {origin[0], origin[1], origin[2], spacing[0], spacing[1], spacing[2]}) {
      if (!std::isfinite(v) || std::fabs(v) > MaxCoordinate) {
        error = where + ": 'origin' and 'spacing' must be finite and at most 1e30";
        return nullptr;
      }
    }
    if (spacing[0] <= 0 || spacing[1] <= 0 || spacing[2] <= 0) {
      error = where + ": 'spacing' must be positive";
      return nullptr;
    }
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(int(dims[0]), int(dims[1]), int(dims[2]));
    image->SetOrigin(origin.data());
    image->SetSpacing(spacing.data());
    if (!readArrays(pointData, where + " pointData", image->GetNumberOfPoints(), image->GetPointData(), error))
      return nullptr;
    return new kvg::ImageDataNode(image);
  }

  if (need == ImageData) {
    error = where + ": a volume needs image data ('dimensions')";
    return nullptr;
  }
  std::vector<double> xyz, verts, lines, polys;
  Properties pointData, cellData;
  if (!b.only({"points", "verts", "lines", "polys", "pointData", "cellData"}) ||
      !b.getReals("points", xyz, true, 3) || !b.getReals("verts", verts) || !b.getReals("lines", lines) ||
      !b.getReals("polys", polys) || !b.getBlock("pointData", pointData) || !b.getBlock("cellData", cellData)) {
    error = b.error();
    return nullptr;
  }
  if (xyz.size() > MaxInlineValues) {
    error = where + ": more than " + std::to_string(MaxInlineValues) + " numbers in 'points'";
    return nullptr;
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  const vtkIdType n = vtkIdType(xyz.size() / 3);
  points->SetNumberOfPoints(n);
  for (vtkIdType i = 0; i < n; ++i) points->SetPoint(i, &xyz[size_t(i) * 3]);
  poly->SetPoints(points);
  struct {
    const char* name;
    const std::vector<double>& layout;
    void (vtkPolyData::*set)(vtkCellArray*);
  } kinds[] = {{"verts", verts, &vtkPolyData::SetVerts},
               {"lines", lines, &vtkPolyData::SetLines},
               {"polys", polys, &vtkPolyData::SetPolys}};
  for (auto& kind : kinds) {
    if (kind.layout.empty()) continue;
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    if (!readCells(kind.layout, n, cells, kind.name, error)) {
      error = where + ": " + error;
      return nullptr;
    }
    (poly.GetPointer()->*kind.set)(cells);
  }
  if (!readArrays(pointData, where + " pointData", n, poly->GetPointData(), error) ||
      !readArrays(cellData, where + " cellData", poly->GetNumberOfCells(), poly->GetCellData(), error))
    return nullptr;
  if (!DataFileCheck::checkData(poly, error)) {
    error = where + ": " + error;
    return nullptr;
  }
  return new kvg::PolyDataNode(finiteSurface(poly, where));
}

namespace {

std::vector<double> valuesOf(vtkDataArray* array) {
  std::vector<double> values(size_t(array->GetNumberOfTuples()) * size_t(array->GetNumberOfComponents()));
  size_t k = 0;
  for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
    for (int c = 0; c < array->GetNumberOfComponents(); ++c) values[k++] = array->GetComponent(t, c);
  return values;
}

Properties arraysOf(vtkDataSetAttributes* data) {
  Properties arrays;
  for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
    vtkDataArray* a = data->GetArray(i);
    if (!a || !a->GetName() || !*a->GetName()) continue;
    if (a->GetNumberOfComponents() == 1) {
      arrays.set(a->GetName(), valuesOf(a));
    } else {
      Properties block;
      block.set("components", a->GetNumberOfComponents());
      block.set("values", valuesOf(a));
      arrays.set(a->GetName(), block);
    }
  }
  return arrays;
}

std::vector<double> cellsOf(vtkCellArray* cells) {
  std::vector<double> layout;
  vtkIdType n;
  const vtkIdType* ids;
  for (cells->InitTraversal(); cells->GetNextCell(n, ids);) {
    layout.push_back(double(n));
    for (vtkIdType k = 0; k < n; ++k) layout.push_back(double(ids[k]));
  }
  return layout;
}

}  // namespace

Properties SceneDataLoader::toInline(const kvg::Node& node) {
  Properties out;
  if (auto* image = dynamic_cast<const kvg::ImageDataNode*>(&node)) {
    vtkImageData* data = image->getImageData();
    int dims[3];
    data->GetDimensions(dims);
    out.set("dimensions", std::vector<double>{double(dims[0]), double(dims[1]), double(dims[2])});
    out.set("origin", std::vector<double>(data->GetOrigin(), data->GetOrigin() + 3));
    out.set("spacing", std::vector<double>(data->GetSpacing(), data->GetSpacing() + 3));
    out.set("pointData", arraysOf(data->GetPointData()));
  } else if (auto* poly = dynamic_cast<const kvg::PolyDataNode*>(&node)) {
    vtkSmartPointer<vtkPolyData> data = poly->getPolyData();
    if (data->GetNumberOfStrips() > 0) {
      // The inline form has no strips: their triangles instead.
      auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
      triangles->SetInputData(data);
      triangles->PassVertsOn();
      triangles->PassLinesOn();
      triangles->Update();
      data = triangles->GetOutput();
    }
    std::vector<double> xyz(size_t(data->GetNumberOfPoints()) * 3);
    for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) data->GetPoint(i, &xyz[size_t(i) * 3]);
    out.set("points", xyz);
    if (data->GetNumberOfVerts()) out.set("verts", cellsOf(data->GetVerts()));
    if (data->GetNumberOfLines()) out.set("lines", cellsOf(data->GetLines()));
    if (data->GetNumberOfPolys()) out.set("polys", cellsOf(data->GetPolys()));
    out.set("pointData", arraysOf(data->GetPointData()));
    out.set("cellData", arraysOf(data->GetCellData()));
  } else if (auto* collection = dynamic_cast<const kvg::CollectionNode*>(&node)) {
    int index = 0;
    for (const kvg::Ptr<kvg::Node>& part : collection->getNodes())
      if (part.get()) out.set("d" + std::to_string(index++), toInline(*part));
  }
  return out;
}
