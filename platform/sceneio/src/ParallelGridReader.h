#pragma once
// Reads VTK XML unstructured grid files of the form VTK's writer gives by default (one piece,
// arrays appended raw or base64, zlib-compressed or not, little-endian) with the blocks of all
// arrays decoded and decompressed on every core, straight into the grid's arrays; VTK's reader
// takes them one after another on one thread, seconds for a grid of millions of cells. The grid
// is the one VTK's reader gives: the same arrays, types, values and active attributes.
// Any other form, and any damage, gives null: the caller then reads the file with VTK's reader,
// which knows every form and names what is wrong.
// Runs on the calling thread, fanning out through vtkSMPTools for files of a megabyte or more.
#include <string>

#include <vtkSmartPointer.h>

#include "AppendedDataReader.h"

class vtkUnsignedCharArray;
class vtkUnstructuredGrid;

class ParallelGridReader {
 public:
  static vtkSmartPointer<vtkUnstructuredGrid> read(const std::string& path);

  // The grid the file describes, with its points and point and cell data, its arrays (and the
  // cells' offsets, connectivity and types) queued on the reader, or planned only when it defers;
  // null for a form not read here.
  static vtkSmartPointer<vtkUnstructuredGrid> describe(AppendedDataReader& file, AppendedDataReader::PendingCells& cells,
                                                      vtkSmartPointer<vtkUnsignedCharArray>& types);
};
