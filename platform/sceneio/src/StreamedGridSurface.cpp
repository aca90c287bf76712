#include "StreamedGridSurface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include "AppendedDataReader.h"
#include "BoundarySurface.h"
#include "HugePages.h"
#include "ParallelGridReader.h"
#include "SmallWork.h"

namespace {

using Id = vtkIdType;

// Cells and points decoded at once: slices of tens of megabytes, each spread over every core (a
// slice of hexahedra spans hundreds of the writer's blocks).
constexpr Id DefaultSlice = Id(1) << 20;

// Memory of at least a size, never zeroed, on huge pages when large: a slice's buffers are
// written whole before they are read, and each fresh page's fault costs about as much as the
// decoding that fills it.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { std::free(_data); }
  void* reserve(size_t bytes) {
    if (bytes > _capacity || !_data) {
      std::free(_data);
      _data = HugePages::allocate(bytes);
      if (!_data) _data = std::malloc(std::max<size_t>(bytes, 1));
      _capacity = _data ? bytes : 0;
    }
    return _data;
  }

 private:
  void* _data = nullptr;
  size_t _capacity = 0;
};

// Value: the integer type of the file's offsets and connectivity.
template <class Value>
class Streamer {
 public:
  Streamer(AppendedDataReader& file, vtkUnstructuredGrid* grid, const AppendedDataReader::PendingCells& cells,
           vtkUnsignedCharArray* types, double maxCoordinate, Id slice)
      : _file(file),
        _grid(grid),
        _offsets(file.planOf(cells.offsets)),
        _connectivity(file.planOf(cells.connectivity)),
        _typesArray(types),
        _cells(cells.cells),
        _points(0),
        _maxCoordinate(maxCoordinate),
        _slice(slice),
        _serial(file.serial()) {}

  vtkSmartPointer<vtkPolyData> run() {
    const AppendedDataReader::Plan* points = _file.planOf(_grid->GetPoints()->GetData());
    if (!_offsets || !_connectivity || !points || _offsets->valueSize != int(sizeof(Value)) ||
        _connectivity->valueSize != int(sizeof(Value)))
      return nullptr;
    _points = points->tuples;
    std::vector<char> open;
    if (!readTypes() || !findOpenPoints(open) || !keepCells(open)) return nullptr;
    const std::vector<char> keptOpen = renumber(open);
    open = std::vector<char>();
    if (!keepData()) return nullptr;

    auto offsets = vtkSmartPointer<vtkCellArray::ArrayType64>::New();
    auto connectivity = vtkSmartPointer<vtkCellArray::ArrayType64>::New();
    offsets->SetNumberOfValues(Id(_keptOffsets.size()));
    std::copy(_keptOffsets.begin(), _keptOffsets.end(), offsets->GetPointer(0));
    connectivity->SetNumberOfValues(Id(_keptIds.size()));
    std::copy(_keptIds.begin(), _keptIds.end(), connectivity->GetPointer(0));
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);
    auto types = vtkSmartPointer<vtkUnsignedCharArray>::New();
    types->SetNumberOfValues(Id(_keptTypes.size()));
    std::copy(_keptTypes.begin(), _keptTypes.end(), types->GetPointer(0));
    _grid->SetCells(types, cells);
    return BoundarySurface::extract(_grid, keptOpen);
  }

 private:
  static uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

  // Every cell's type, a byte each, kept for the passes below; false for a type not taken.
  bool readTypes() {
    const AppendedDataReader::Plan* plan = _file.planOf(_typesArray);
    if (!plan || plan->valueSize != 1 || plan->tuples != _cells) return false;
    _typesArray->SetNumberOfValues(_cells);
    _types = _typesArray->GetPointer(0);
    if (!_file.decodeSpan(*plan, 0, uint64_t(_cells), _types, _serial)) return false;
    std::atomic<bool> taken{true};
    SmallWork::forRange(_serial, 0, _cells, [&](Id first, Id last) {
      for (Id c = first; c < last && taken; ++c)
        if (!BoundarySurface::handles(_types[c])) taken = false;
    });
    return taken;
  }

  // Cells [first, last): their offsets (and the next cell's) into _ends, their points into _ids.
  bool decodeCells(Id first, Id last) {
    const Id n = last - first;
    const uint64_t v = sizeof(Value);
    _ends = static_cast<Value*>(_endsScratch.reserve((size_t(n) + 1) * sizeof(Value)));
    _lastEnd = -1;
    if (!_ends) return false;
    if (first == 0) {
      _ends[0] = 0;
      if (!_file.decodeSpan(*_offsets, 0, uint64_t(n) * v, bytes(_ends + 1), _serial)) return false;
    } else if (!_file.decodeSpan(*_offsets, uint64_t(first - 1) * v, uint64_t(last) * v, bytes(_ends),
                                 _serial)) {
      return false;
    }
    if (_ends[0] < 0 || _ends[size_t(n)] < _ends[0] || Id(_ends[size_t(n)]) > _connectivity->tuples) return false;
    _ids = static_cast<Value*>(_idsScratch.reserve(size_t(_ends[size_t(n)] - _ends[0]) * sizeof(Value)));
    _lastEnd = _ends[size_t(n)];
    return _file.decodeSpan(*_connectivity, uint64_t(_ends[0]) * v, uint64_t(_ends[size_t(n)]) * v, bytes(_ids),
                            _serial);
  }

  template <class F>
  bool forEachSlice(F f) {
    for (Id first = 0; first < _cells; first += _slice) {
      const Id last = std::min(_cells, first + _slice);
      if (!decodeCells(first, last) || !f(first, last)) return false;
    }
    // The last cell ends where the connectivity does.
    return Id(_lastEnd) == _connectivity->tuples;
  }

  // The first pass: every cell's faces into the parity, which then names the open points.
  bool findOpenPoints(std::vector<char>& open) {
    BoundarySurface::Parity parity(_points);
    if (!forEachSlice([&](Id first, Id last) {
          return parity.add(last - first, _types + first, _ends, _ids, _serial);
        }))
      return false;
    open = parity.open();
    return true;
  }

  // The second pass: the cells using an open point, their points marked (2) in open. The cells
  // are weighed again: the file may have changed since the first pass.
  bool keepCells(std::vector<char>& open) {
    std::vector<char> uses;
    _keptOffsets.assign(1, 0);
    return forEachSlice([&](Id first, Id last) {
      const Id n = last - first;
      uses.assign(size_t(n), 0);
      std::atomic<bool> sound{true};
      SmallWork::forRange(_serial, 0, n, [&](Id a, Id b) {
        for (Id k = a; k < b && sound; ++k) {
          const Value from = _ends[size_t(k)], to = _ends[size_t(k) + 1];
          if (from < _ends[0] || to < from || to > _ends[size_t(n)]) sound = false;
          for (Value i = from; i < to && sound; ++i) {
            const Value id = _ids[size_t(i - _ends[0])];
            if (id < 0 || id >= _points) sound = false;
            else if (open[size_t(id)] & 1) uses[size_t(k)] = 1;
          }
        }
      });
      if (!sound) return false;
      for (Id k = 0; k < n; ++k) {
        if (!uses[size_t(k)]) continue;
        _keptCells.push_back(first + k);
        _keptTypes.push_back(_types[first + k]);
        for (Value i = _ends[size_t(k)]; i < _ends[size_t(k) + 1]; ++i) {
          const Id id = _ids[size_t(i - _ends[0])];
          _keptIds.push_back(id);
          open[size_t(id)] |= 2;
        }
        _keptOffsets.push_back(Id(_keptIds.size()));
      }
      return true;
    });
  }

  // The kept cells' points in grid order, the cells' ids renumbered to them; gives which of them
  // are open.
  std::vector<char> renumber(const std::vector<char>& open) {
    for (Id p = 0; p < _points; ++p)
      if (open[size_t(p)] & 2) _keptPoints.push_back(p);
    std::vector<char> keptOpen(_keptPoints.size());
    for (size_t i = 0; i < _keptPoints.size(); ++i) keptOpen[i] = open[size_t(_keptPoints[i])] & 1;
    SmallWork::forRange(_serial, 0, Id(_keptIds.size()), [&](Id a, Id b) {
      for (Id i = a; i < b; ++i)
        _keptIds[size_t(i)] = Id(std::lower_bound(_keptPoints.begin(), _keptPoints.end(), _keptIds[size_t(i)]) -
                                 _keptPoints.begin());
    });
    // The types are read again no more.
    _typesArray->Initialize();
    return keptOpen;
  }

  // The last pass: the kept points' coordinates and point data, and the kept cells' cell data,
  // every block decoded (so that damage anywhere gives null, as reading the file whole does).
  bool keepData() {
    vtkPoints* points = _grid->GetPoints();
    const int type = points->GetDataType();
    const double limit = _maxCoordinate;
    auto usable = [limit](double v) { return std::isfinite(v) && std::fabs(v) <= limit; };
    const auto finite = [&](const uint8_t* values, Id count) {
      std::atomic<bool> all{true};
      SmallWork::forRange(_serial, 0, count * 3, [&](Id a, Id b) {
        for (Id i = a; i < b && all; ++i)
          if (!usable(type == VTK_FLOAT ? double(reinterpret_cast<const float*>(values)[i])
                                        : reinterpret_cast<const double*>(values)[i]))
            all = false;
      });
      return bool(all);
    };
    if (!keepTuples(points->GetData(), _keptPoints, _points, _slice, finite)) return false;
    points->Modified();
    vtkPointData* pd = _grid->GetPointData();
    for (int a = 0; a < pd->GetNumberOfArrays(); ++a)
      if (!keepTuples(pd->GetArray(a), _keptPoints, _points, _slice, nullptr)) return false;
    vtkCellData* cd = _grid->GetCellData();
    for (int a = 0; a < cd->GetNumberOfArrays(); ++a)
      if (!keepTuples(cd->GetArray(a), _keptCells, _cells, _slice, nullptr)) return false;
    return true;
  }

  // The tuples of the kept items (ascending ids among items) of a planned array into it, decoded
  // a slice of items at a time; check, when given, sees every slice's values.
  bool keepTuples(vtkDataArray* array, const std::vector<Id>& kept, Id items, Id slice,
                  const std::function<bool(const uint8_t*, Id)>& check) {
    const AppendedDataReader::Plan* plan = array ? _file.planOf(array) : nullptr;
    if (!plan || plan->tuples != items) return false;
    const size_t tupleBytes = size_t(plan->components) * size_t(plan->valueSize);
    array->SetNumberOfTuples(Id(kept.size()));
    uint8_t* out = bytes(array->GetVoidPointer(0));
    Scratch scratch;
    auto at = kept.begin();
    for (Id first = 0; first < items; first += slice) {
      const Id last = std::min(items, first + slice);
      auto* buffer = static_cast<uint8_t*>(scratch.reserve(size_t(last - first) * tupleBytes));
      if (!buffer ||
          !_file.decodeSpan(*plan, uint64_t(first) * tupleBytes, uint64_t(last) * tupleBytes, buffer, _serial) ||
          (check && !check(buffer, last - first)))
        return false;
      const auto end = std::lower_bound(at, kept.end(), last);
      const size_t base = size_t(at - kept.begin());
      for (size_t i = base, stop = size_t(end - kept.begin()); i < stop; ++i)
        std::memcpy(out + i * tupleBytes, buffer + size_t(kept[i] - first) * tupleBytes, tupleBytes);
      at = end;
    }
    return true;
  }

  AppendedDataReader& _file;
  vtkUnstructuredGrid* _grid;  // described, its arrays planned: given the kept tuples at the end
  const AppendedDataReader::Plan* _offsets;
  const AppendedDataReader::Plan* _connectivity;
  vtkUnsignedCharArray* _typesArray;
  unsigned char* _types = nullptr;
  const Id _cells;
  Id _points;
  const double _maxCoordinate;
  const Id _slice;
  const bool _serial;  // on the calling thread alone
  Scratch _endsScratch, _idsScratch;
  Value* _ends = nullptr;  // the slice's offsets, and the next slice's first
  Value* _ids = nullptr;   // the slice's points
  Value _lastEnd = -1;     // where the slice's last cell ends
  std::vector<Id> _keptCells, _keptPoints, _keptOffsets, _keptIds;
  std::vector<unsigned char> _keptTypes;
};

}  // namespace

vtkSmartPointer<vtkPolyData> StreamedGridSurface::read(const std::string& path, double maxCoordinate, vtkIdType slice) {
#ifdef VTK_WORDS_BIGENDIAN
  // Files are read as little-endian words.
  return nullptr;
#endif
  // Pages are read as the slices need them and given back after.
  MappedFile mapped(path, false);
  if (!mapped.data()) return nullptr;
  AppendedDataReader file(mapped, true);
  AppendedDataReader::PendingCells cells;
  vtkSmartPointer<vtkUnsignedCharArray> types;
  vtkSmartPointer<vtkUnstructuredGrid> grid = ParallelGridReader::describe(file, cells, types);
  if (!grid || !types || !cells.offsets || !grid->GetPoints()) return nullptr;
  if (slice <= 0) slice = DefaultSlice;
  if (cells.offsets->GetDataType() == VTK_TYPE_INT64)
    return Streamer<vtkTypeInt64>(file, grid, cells, types, maxCoordinate, slice).run();
  return Streamer<vtkTypeInt32>(file, grid, cells, types, maxCoordinate, slice).run();
}
