#pragma once
// The outer surface of a VTK XML unstructured grid file of the form ParallelGridReader reads,
// extracted while the file is decoded a slice at a time, so that the whole grid is never held:
// only the surface is kept, and decoding a grid of millions of cells whole before extracting it
// took three times the memory the surface and its drawing keep.
// The cells are decoded twice: first into BoundarySurface's face parity, which names the points
// where faces may be left unpaired; then keeping only the cells that use such a point. The points
// and the point and cell data are decoded once, keeping the tuples of the kept cells and their
// points. BoundarySurface extracts the surface of that small grid, which is the whole grid's: the
// same points, faces and data in the same order as BoundarySurface::extract of the grid read whole.
// Null for any file or grid that path does not take (another form, damage, cells BoundarySurface
// leaves to vtkGeometryFilter, a point not finite or farther than maxCoordinate from the origin):
// the caller then reads the file whole, which says what is wrong.
// Runs on the calling thread, fanning out through vtkSMPTools for files of a megabyte or more.
#include <string>

#include <vtkSmartPointer.h>
#include <vtkType.h>

class vtkPolyData;

class StreamedGridSurface {
 public:
  // slice: the cells, and the points, decoded at once (0: about a million).
  static vtkSmartPointer<vtkPolyData> read(const std::string& path, double maxCoordinate, vtkIdType slice = 0);
};
