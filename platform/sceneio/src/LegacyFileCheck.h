#pragma once
// Checks a legacy VTK data file (.vtk) before VTK's legacy reader allocates from it: that reader
// allocates whatever count a section states and walks cells by the point counts it finds in them.
// The sections are walked here in the file's order, as the reader walks them: every count is
// weighed against the bytes left in the file and the limits of DataFileCheck, and each cell's
// point count and point numbers against its section and the points stated. A keyword this check
// does not know ends the walk: the reader then names what is wrong or reads what follows.
// Runs on the calling thread (the loader thread); reads the file as a stream, holding no more
// than one binary cell section.
#include <string>

class LegacyFileCheck {
 public:
  // True when the file starts as a legacy VTK data file does.
  static bool isLegacy(const std::string& path);
  // False with the reason when a count, size or cell cannot be those of a sound file.
  static bool check(const std::string& path, std::string& why);
};
