#include "LegacyFileCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "DataFileCheck.h"

namespace {

constexpr const char* Magic = "# vtk DataFile Version";

// Bytes of one binary value of a legacy type name (lower case); 0 for those of no fixed size.
// The legacy writer writes vtkIdType as 32-bit ints.
int valueSize(const std::string& type) {
  static const struct {
    const char* name;
    int size;
  } types[] = {{"unsigned_char", 1}, {"char", 1},          {"signed_char", 1},  {"unsigned_short", 2},
               {"short", 2},         {"unsigned_int", 4},  {"int", 4},          {"unsigned_long", 8},
               {"long", 8},          {"float", 4},         {"double", 8},       {"vtkidtype", 4},
               {"vtktypeint8", 1},   {"vtktypeuint8", 1},  {"vtktypeint16", 2}, {"vtktypeuint16", 2},
               {"vtktypeint32", 4},  {"vtktypeuint32", 4}, {"vtktypeint64", 8}, {"vtktypeuint64", 8}};
  for (const auto& t : types)
    if (type == t.name) return t.size;
  return 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The keyword a word stands for as the legacy readers take it: the first it starts with ("points}}"
// is "points"), in the order they try them.
std::string keyword(const std::string& word) {
  static const char* const keywords[] = {
      "dataset",       "points",          "dimensions",  "origin",      "spacing",         "aspect_ratio",
      "x_coordinates", "y_coordinates",   "z_coordinates", "vertices",  "lines",           "polygons",
      "triangle_strips", "cells",         "cell_types",  "point_data",  "cell_data",       "scalars",
      "color_scalars", "lookup_table",    "vectors",     "normals",     "tensors6",        "tensors",
      "texture_coordinates", "global_ids", "pedigree_ids", "edge_flags", "field",          "metadata"};
  for (const char* k : keywords)
    if (word.compare(0, std::strlen(k), k) == 0) return k;
  return word;
}

class Walk {
 public:
  Walk(const std::string& path, std::string& why) : _in(path, std::ios::binary), _why(why) {
    _in.seekg(0, std::ios::end);
    _size = uint64_t(std::max<std::streamoff>(0, _in.tellg()));
    _in.seekg(0);
  }

  bool run() {
    std::string line;
    if (!std::getline(_in, line) || line.compare(0, std::strlen(Magic), Magic) != 0) return true;
    _version = std::strtod(line.c_str() + std::strlen(Magic), nullptr);
    std::getline(_in, line);  // the title
    std::string format;
    if (!token(format)) return true;
    // The reader takes the file type by its first letters, as it does keywords ("BINARY?" is binary).
    format = lower(format);
    const bool ascii = format.compare(0, 5, "ascii") == 0;
    _binary = format.compare(0, 6, "binary") == 0;
    if (!ascii && !_binary) return true;
    for (std::string key; token(key);) {
      key = keyword(lower(key));
      bool known = true;
      if (!section(key, known)) return false;
      if (!known || _stop) return true;
    }
    return true;
  }

 private:
  bool fail(const std::string& reason) {
    _why = reason;
    return false;
  }

  bool token(std::string& t) { return bool(_in >> t); }

  bool number(const char* what, long long& v) {
    std::string t;
    char* end = nullptr;
    if (!token(t)) return fail(std::string("its ") + what + " is missing");
    v = std::strtoll(t.c_str(), &end, 10);
    if (!end || *end) return fail(std::string("its ") + what + " '" + t + "' is no whole number");
    if (v < 0) return fail(std::string("its ") + what + " is negative");
    return true;
  }

  uint64_t left() {
    const std::streamoff at = _in.tellg();
    return at < 0 || uint64_t(at) > _size ? 0 : _size - uint64_t(at);
  }

  // Weighs count values of a type against the file and the limits, then passes over them.
  bool values(const std::string& what, uint64_t count, const std::string& type, std::vector<long long>* keep = nullptr) {
    const int size = valueSize(lower(type));
    // Values of no fixed size are left to the reader; a type it does not know ends its read, and
    // the legacy readers then read on in the wrong place.
    const std::string kind = lower(type);
    if (size == 0 && kind != "bit" && kind != "string" && kind != "utf8_string" && kind != "variant")
      return fail(what + " have the value type '" + type.substr(0, 32) + "', which VTK's legacy reader does not know");
    const uint64_t bytes = count * uint64_t(size ? size : 1);
    if (count > DataFileCheck::MaxArrayBytes || bytes > DataFileCheck::MaxArrayBytes)
      return fail(what + " would hold " + std::to_string(bytes) + " bytes, more than the limit of " +
                  std::to_string(DataFileCheck::MaxArrayBytes));
    _total += bytes;
    if (_total > DataFileCheck::MaxFileDataBytes)
      return fail("its arrays would hold more than the limit of " + std::to_string(DataFileCheck::MaxFileDataBytes) +
                  " bytes in all");
    if (count == 0) return true;
    if (_binary) {
      if (size == 0) return _stop = true;  // bits, strings: left to the reader
      std::string rest;
      std::getline(_in, rest);  // the end of the keyword's line, as the reader takes it
      if (bytes > left()) return fail(what + " would take " + std::to_string(count) + " values, more than the file holds");
      if (keep) {
        std::vector<unsigned char> raw{};
        raw.resize(size_t(bytes));
        _in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(bytes));
        keep->resize(size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
          // Legacy binary files are big-endian.
          uint64_t v = 0;
          for (int b = 0; b < size; ++b) v = (v << 8) | raw[size_t(i) * size_t(size) + size_t(b)];
          (*keep)[size_t(i)] = size == 4 ? (long long)int32_t(uint32_t(v)) : (long long)v;
        }
      } else {
        _in.seekg(std::streamoff(bytes), std::ios::cur);
      }
      return true;
    }
    // Text: a number and a blank at the least each.
    if (count > (left() + 1) / 2) return fail(what + " would take " + std::to_string(count) + " values, more than the file holds");
    if (size == 0) return _stop = true;
    // The reader takes each value with operator>>: a token of another kind ends its read, and the
    // legacy readers then read on from a closed file.
    const bool real = kind == "float" || kind == "double";
    if (keep) keep->resize(size_t(count));
    std::string t;
    for (uint64_t i = 0; i < count; ++i) {
      if (!token(t)) return fail(what + " ends before its " + std::to_string(count) + " values");
      char* end = nullptr;
      const long long whole = real ? 0 : std::strtoll(t.c_str(), &end, 10);
      if (real) {
        const double v = std::strtod(t.c_str(), &end);
        if (!std::isfinite(v)) end = nullptr;
      }
      if (!end || *end || t.empty())
        return fail(what + " holds '" + t.substr(0, 32) + "' where value " + std::to_string(i) + " belongs");
      if (keep) (*keep)[size_t(i)] = whole;
    }
    return true;
  }

  // Cells in the older layout: a point count, then that many point numbers, size values in all.
  bool cells(const std::string& what, long long n, long long size) {
    if (n > (long long)DataFileCheck::MaxArrayBytes) return fail(what + " state " + std::to_string(n) + " cells, more than a file may hold");
    std::vector<long long> layout;
    if (!values(what, uint64_t(size), "int", &layout)) return false;
    if (_stop) return true;
    long long cell = 0;
    for (size_t i = 0; i < layout.size(); ++cell) {
      const long long k = layout[i++];
      if (k < 0 || uint64_t(k) > layout.size() - i)
        return fail(what + "' cell " + std::to_string(cell) + " states " + std::to_string(k) +
                    " points, beyond the end of its list");
      for (long long j = 0; j < k; ++j, ++i)
        if (layout[i] < 0 || (_points >= 0 && layout[i] >= _points))
          return fail(what + "' cell " + std::to_string(cell) + " names point " + std::to_string(layout[i]) +
                      ", which does not exist");
    }
    if (cell != n)
      return fail(what + " hold " + std::to_string(cell) + " cells, not the " + std::to_string(n) + " stated");
    return true;
  }

  // One keyword and what follows it; known false for a keyword this walk does not take.
  bool section(const std::string& key, bool& known) {
    std::string name, type, t;
    long long n = 0, m = 0, k = 0;
    if (key == "dataset") return token(t) || true;
    if (key == "points") {
      if (!number("point count", n) || !token(type)) return false;
      if (uint64_t(n) * 3 > DataFileCheck::MaxArrayBytes)
        return fail("it states " + std::to_string(n) + " points, more than the " +
                    std::to_string(DataFileCheck::MaxArrayBytes / 3) + " a file may hold");
      _points = n;
      return values("its points", uint64_t(n) * 3, type);
    }
    if (key == "dimensions" || key == "origin" || key == "spacing" || key == "aspect_ratio") {
      long double product = 1;
      for (int axis = 0; axis < 3; ++axis) {
        if (!token(t)) return fail("its " + key + " are cut off");
        if (key == "dimensions") {
          char* end = nullptr;
          const long long d = std::strtoll(t.c_str(), &end, 10);
          if (!end || *end || d < 0 || d > 2147483647)
            return fail("its dimensions name '" + t + "', not a whole number of points from 0 to 2147483647");
          product *= (long double)d;
        }
      }
      if (product * 3 > (long double)DataFileCheck::MaxArrayBytes)
        return fail("its dimensions span more than the " + std::to_string(DataFileCheck::MaxArrayBytes / 3) +
                    " points a file may hold");
      return true;
    }
    if (key == "x_coordinates" || key == "y_coordinates" || key == "z_coordinates") {
      if (!number("coordinate count", n) || !token(type)) return false;
      return values("its " + key, uint64_t(n), type);
    }
    if (key == "vertices" || key == "lines" || key == "polygons" || key == "triangle_strips" || key == "cells") {
      if (!number("cell count", n) || !number("cell size", m)) return false;
      const std::string what = "its " + key;
      if (_version < 5) return cells(what, n, m);
      // Offsets (one more than the cells) and connectivity, each with its type.
      for (const char* part : {"offsets", "connectivity"}) {
        if (!token(t) || lower(t) != part || !token(type)) return fail(what + " have no " + part);
        if (!values(what + "' " + part, uint64_t(std::strcmp(part, "offsets") == 0 ? n : m), type)) return false;
        if (_stop) return true;
      }
      return true;
    }
    if (key == "cell_types") {
      if (!number("cell type count", n)) return false;
      return values("its cell types", uint64_t(n), "int");
    }
    if (key == "point_data" || key == "cell_data") {
      if (!number("attribute count", n)) return false;
      if (uint64_t(n) > DataFileCheck::MaxArrayBytes)
        return fail("it states " + std::to_string(n) + " tuples of " + key + ", more than a file may hold");
      _tuples = n;
      return true;
    }
    if (key == "scalars") {
      if (!token(name) || !token(type)) return fail("its scalars are cut off");
      // An optional component count ends the line.
      std::string rest;
      std::getline(_in, rest);
      k = std::strtoll(rest.c_str(), nullptr, 10);
      if (k < 1) k = 1;
      if (k > 4096) return fail("its scalars '" + name + "' state " + std::to_string(k) + " components");
      if (!token(t) || lower(t) != "lookup_table" || !token(t)) return fail("its scalars '" + name + "' have no lookup table");
      return values("its scalars '" + name + "'", uint64_t(_tuples) * uint64_t(k), type);
    }
    if (key == "color_scalars") {
      if (!token(name) || !number("colour component count", k)) return false;
      if (k > 4096) return fail("its colour scalars '" + name + "' state " + std::to_string(k) + " components");
      return values("its colour scalars '" + name + "'", uint64_t(_tuples) * uint64_t(k),
                    _binary ? "unsigned_char" : "float");
    }
    if (key == "lookup_table") {
      if (!token(name) || !number("lookup table size", n)) return false;
      return values("its lookup table '" + name + "'", uint64_t(n) * 4, _binary ? "unsigned_char" : "float");
    }
    if (key == "vectors" || key == "normals" || key == "tensors" || key == "tensors6" || key == "global_ids" ||
        key == "pedigree_ids" || key == "edge_flags") {
      if (!token(name) || !token(type)) return fail("its " + key + " are cut off");
      k = key == "vectors" || key == "normals" ? 3 : key == "tensors" ? 9 : key == "tensors6" ? 6 : 1;
      return values("its " + key + " '" + name + "'", uint64_t(_tuples) * uint64_t(k), type);
    }
    if (key == "texture_coordinates") {
      if (!token(name) || !number("texture dimension", k) || !token(type)) return false;
      if (k > 3) return fail("its texture coordinates '" + name + "' have " + std::to_string(k) + " dimensions");
      return values("its texture coordinates '" + name + "'", uint64_t(_tuples) * uint64_t(k), type);
    }
    if (key == "field") {
      if (!token(name) || !number("field array count", n)) return false;
      for (long long a = 0; a < n && !_stop; ++a) {
        if (!token(name)) return fail("its field arrays are cut off");
        if (lower(name) == "null_array") continue;
        if (!number("field array component count", k) || !number("field array tuple count", m) || !token(type))
          return false;
        if (uint64_t(k) > DataFileCheck::MaxArrayBytes || uint64_t(m) > DataFileCheck::MaxArrayBytes)
          return fail("its field array '" + name + "' states more values than a file may hold");
        if (!values("its field array '" + name + "'", uint64_t(k) * uint64_t(m), type)) return false;
        if (!_stop && !metadata()) return false;
      }
      return true;
    }
    if (key == "metadata") return skipMetadata();
    known = false;
    return true;
  }

  // A METADATA block after an array, if one follows.
  bool metadata() {
    const std::streampos at = _in.tellg();
    std::string t;
    if (token(t) && lower(t) == "metadata") return skipMetadata();
    _in.clear();
    _in.seekg(at);
    return true;
  }
  // A METADATA block's lines, up to the blank line that ends it.
  bool skipMetadata() {
    std::string line;
    std::getline(_in, line);
    while (std::getline(_in, line))
      if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
    return true;
  }

  std::ifstream _in;
  std::string& _why;
  uint64_t _size = 0;
  double _version = 0;
  bool _binary = false;
  bool _stop = false;  // values of no fixed size: the rest is the reader's
  long long _points = -1, _tuples = 0;
  uint64_t _total = 0;
};

}  // namespace

bool LegacyFileCheck::isLegacy(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[22] = {0};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::memcmp(head, Magic, sizeof head) == 0;
}

bool LegacyFileCheck::check(const std::string& path, std::string& why) {
  Walk walk(path, why);
  return walk.run();
}
