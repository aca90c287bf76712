/*
 * Reads a one-piece unstructured grid through an AppendedDataReader, handling only the layout
 * described below and returning null for anything else. The Reader class keeps the state and must
 * be used in this order: parseHead takes the piece and its point and cell counts; buildGrid hands
 * the points, the point and cell data, the cells and the types array to the AppendedDataReader;
 * runJobs runs what was handed over; finishCells builds the cell array and sets it on the grid.
 * describe stops after buildGrid and passes the pending cells and types to its caller.
 */
#include "ParallelGridReader.h"

#include <algorithm>
#include <cstring>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataElement.h>

#include "AppendedDataReader.h"

namespace {

class Reader {
 public:
  explicit Reader(AppendedDataReader& file) : _file(file) {}

  vtkSmartPointer<vtkUnstructuredGrid> read() {
    vtkSmartPointer<vtkUnstructuredGrid> grid = describe();
    // runJobs must come before finishCells, because finishCells reads the values of the types
    // array and the pending cells.
    if (!grid || !_file.runJobs()) return nullptr;
    return finishCells(grid) ? grid : nullptr;
  }

  vtkSmartPointer<vtkUnstructuredGrid> describe() { return parseHead() ? buildGrid() : nullptr; }
  const AppendedDataReader::PendingCells& pending() const { return _pending; }
  vtkUnsignedCharArray* types() const { return _types; }

 private:
  bool parseHead() {
    // A piece that has zero points or zero cells, or whose counts cannot be read, makes describe
    // return null.
    _piece = _file.parseHead("UnstructuredGrid", {"NumberOfPoints", "NumberOfCells"});
    // Empty grids are left to VTK's reader, which gives them their empty arrays.
    return _piece && AppendedDataReader::readCount(_piece, "NumberOfPoints", _points) &&
           AppendedDataReader::readCount(_piece, "NumberOfCells", _cells) && _points > 0 && _cells > 0;
  }

  vtkSmartPointer<vtkUnstructuredGrid> buildGrid() {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkXMLDataElement *pointData = nullptr, *cellData = nullptr, *points = nullptr, *cells = nullptr;
    if (!AppendedDataReader::childrenByName(
            _piece, {{"PointData", &pointData}, {"CellData", &cellData}, {"Points", &points}, {"Cells", &cells}}) ||
        !_file.queuePointSet(points, pointData, cellData, _points, _cells, grid))
      return nullptr;
    // Exactly three nested elements are required, because the loop below looks only at those
    // three.
    if (!cells || cells->GetNumberOfNestedElements() != 3 || !_file.queueCells(cells, _cells, _pending)) return nullptr;
    vtkXMLDataElement* eTypes = nullptr;
    // If more than one element is named "types", the last one is used; if none is, _types stays
    // null and the grid is refused.
    for (int i = 0; i < 3; ++i) {
      const char* name = cells->GetNestedElement(i)->GetAttribute("Name");
      if (name && std::strcmp(name, "types") == 0) eTypes = cells->GetNestedElement(i);
    }
    // The types array has one unsigned-char value per cell; SafeDownCast gives null for any other
    // value type, and that refuses the grid.
    _types = eTypes ? vtkUnsignedCharArray::SafeDownCast(_file.queueArray(eTypes, _cells, 1)) : nullptr;
    return _types ? grid : nullptr;
  }

  bool finishCells(vtkUnstructuredGrid* grid) {
    // A polyhedron's faces come in arrays not read here, and SetCells would take its points for
    // a face list.
    const unsigned char* types = _types->GetPointer(0);
    // Every one of the _cells type values is scanned, so a single polyhedron makes the whole file
    // return null.
    if (std::find(types, types + _cells, static_cast<unsigned char>(VTK_POLYHEDRON)) != types + _cells) return false;
    // As VTK's reader leaves them: the cell arrays named, the types not.
    _types->SetName(nullptr);
    vtkSmartPointer<vtkCellArray> cells = AppendedDataReader::finishCells(_pending);
    if (!cells) return false;
    grid->SetCells(_types, cells);
    return true;
  }

  AppendedDataReader& _file;
  vtkXMLDataElement* _piece = nullptr;
  // Both counts stay 0 when readCount fails, and parseHead then returns false.
  vtkIdType _points = 0, _cells = 0;
  AppendedDataReader::PendingCells _pending;
  vtkSmartPointer<vtkUnsignedCharArray> _types;
};

}  // namespace

vtkSmartPointer<vtkUnstructuredGrid> ParallelGridReader::read(const std::string& path) {
#ifdef VTK_WORDS_BIGENDIAN
  // Files are read as little-endian words.
  return nullptr;
#endif
  MappedFile file(path);
  // A file that cannot be mapped gives null, so the caller uses VTK's reader instead.
  if (!file.data()) return nullptr;
  AppendedDataReader appended(file);
  return Reader(appended).read();
}

vtkSmartPointer<vtkUnstructuredGrid> ParallelGridReader::describe(AppendedDataReader& file,
                                                                  AppendedDataReader::PendingCells& cells,
                                                                  vtkSmartPointer<vtkUnsignedCharArray>& types) {
  Reader reader(file);
  vtkSmartPointer<vtkUnstructuredGrid> grid = reader.describe();
  // The pending cells and the types are copied out even when grid is null, so the caller must
  // check grid before using them.
  cells = reader.pending();
  types = reader.types();
  return grid;
}
