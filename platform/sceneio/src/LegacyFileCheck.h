#pragma once
// Checks a legacy VTK data file (.vtk) before VTK's legacy readers read it. Those readers trust
// what they read: they allocate whatever count a section states, walk cells by the point counts
// they find in them, leave values they fail to parse unset and read on, and take a failed field
// data section for one they can free. So the file is walked here as the reader of its kind walks
// it (the same words of at most 255 characters, the same numbers as operator>> takes them, the
// same keywords by their first letters, the METADATA after each array, and for structured grids
// the reader's first pass over every word of the file): every count is weighed against the bytes
// left and the limits of DataFileCheck, every value parsed as the reader will, cells and their
// point numbers against their sections and the points stated. Whatever the reader would fail on,
// or read past, is refused with the reason.
// Runs on the calling thread (the loader thread); reads the file as a stream, holding no more
// than a block of binary values at a time.
#include <string>

class LegacyFileCheck {
 public:
  // True when the file starts as a legacy VTK data file does.
  static bool isLegacy(const std::string& path);
  // False with the reason when a count, size, value or cell cannot be those of a sound file.
  static bool check(const std::string& path, std::string& why);
};
