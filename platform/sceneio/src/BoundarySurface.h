#pragma once
// The outer surface of an unstructured grid of tetrahedra, hexahedra, wedges and pyramids: the
// faces no other cell uses all the points of, as vtkGeometryFilter gives them (the same faces
// with their points in the same order, the used points in their order in the grid, point and
// cell data carried over), in grid cell order.
// vtkGeometryFilter builds the point-to-cell links of the whole grid and tests every face of
// every cell against them; here faces are paired by their point sets first, and only the
// unpaired ones, a small part of a large grid, are tested against links of their own points.
// Other grids (other cell types, a cell naming a point twice or one that does not exist, ghost
// cells, global or pedigree ids) give null: the caller then runs vtkGeometryFilter.
// Runs on the calling thread, fanning out through vtkSMPTools for large grids.
#include <memory>
#include <vector>

#include <vtkSmartPointer.h>
#include <vtkType.h>

class vtkPolyData;
class vtkUnstructuredGrid;

class BoundarySurface {
 public:
  static vtkSmartPointer<vtkPolyData> extract(vtkUnstructuredGrid* grid);
  // True for the cell types taken here.
  static bool handles(unsigned char type);

  // For a grid never held whole, its cells seen a slice at a time: a Parity takes every cell's
  // faces, and then names the open points, those where a face may be left unpaired. The cells
  // that use an open point, with the points they use and their data, make a grid whose surface,
  // extracted with the open points, is the whole grid's (the same points, faces and data in the
  // same order): every face with an open lowest point, and every cell using such a point, is in it.
  class Parity {
   public:
    explicit Parity(vtkIdType points);
    ~Parity();
    // Takes count cells, cell k's points at ids[offsets[k] - offsets[0]] on. False when a cell is
    // of a type not handled here or has another number of points, or names a point twice or one
    // that does not exist.
    bool add(vtkIdType count, const unsigned char* types, const vtkTypeInt32* offsets, const vtkTypeInt32* ids,
             bool serial);
    bool add(vtkIdType count, const unsigned char* types, const vtkTypeInt64* offsets, const vtkTypeInt64* ids,
             bool serial);
    // One char a point, 1 for the open ones; the parity is gone after.
    std::vector<char> open();

   private:
    struct Sums;
    std::unique_ptr<Sums> _sums;
  };
  // The surface of a grid of the cells using open points (open: one char for each of its points).
  static vtkSmartPointer<vtkPolyData> extract(vtkUnstructuredGrid* grid, const std::vector<char>& open);
};
