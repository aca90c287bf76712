#include "LegacyFileCheck.h"

#include <vtkInformationDoubleKey.h>
#include <vtkInformationDoubleVectorKey.h>
#include <vtkInformationIdTypeKey.h>
#include <vtkInformationIntegerKey.h>
#include <vtkInformationIntegerVectorKey.h>
#include <vtkInformationKeyLookup.h>
#include <vtkInformationStringKey.h>
#include <vtkInformationStringVectorKey.h>
#include <vtkInformationUnsignedLongKey.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "DataFileCheck.h"

namespace {

constexpr const char* Magic = "# vtk DataFile Version";
// The legacy reader reads its words and lines into 256 bytes.
constexpr size_t WordLength = 255;
// Point data within cell data within point data ... : the reader goes one call deeper at each
// switch. A sound file switches once.
constexpr int MaxSwitches = 64;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// A word of the file for a message: its first 32 characters, what cannot be shown as '?'.
std::string shown(const std::string& s) {
  std::string t = s.substr(0, 32);
  for (char& c : t)
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  return s.size() > 32 ? t + "..." : t;
}

// A value type as the legacy reader takes its name (lower case), by the first letters it compares,
// in its order.
struct ValueType {
  enum Kind { Whole, Real, Bit, String, Variant } kind = Whole;
  int size = 0;                  // bytes of one binary value
  long long low = 0;             // the range operator>> takes without failing
  unsigned long long high = 0;
  bool single = false;           // float rather than double
  bool sign = true;              // binary values are signed
};

bool valueType(const std::string& name, ValueType& t) {
  auto whole = [&t](int size, long long low, unsigned long long high, bool sign = true) {
    t = ValueType{ValueType::Whole, size, low, high, false, sign};
    return true;
  };
  // Chars are read as ints, and vtkIdType as int as the writer writes it.
  if (startsWith(name, "bit")) return t = ValueType{ValueType::Bit, 0, 0, 0, false}, true;
  if (name == "char" || name == "signed_char") return whole(1, INT_MIN, INT_MAX);
  if (startsWith(name, "unsigned_char")) return whole(1, INT_MIN, INT_MAX, false);
  if (startsWith(name, "short")) return whole(2, SHRT_MIN, SHRT_MAX);
  if (startsWith(name, "unsigned_short")) return whole(2, -(long long)USHRT_MAX, USHRT_MAX, false);
  if (startsWith(name, "vtkidtype")) return whole(4, INT_MIN, INT_MAX);
  if (startsWith(name, "int")) return whole(4, INT_MIN, INT_MAX);
  if (startsWith(name, "unsigned_int")) return whole(4, -(long long)UINT_MAX, UINT_MAX, false);
  if (startsWith(name, "long")) return whole(8, LLONG_MIN, LLONG_MAX);
  if (startsWith(name, "unsigned_long")) return whole(8, LLONG_MIN, ULLONG_MAX, false);
  if (startsWith(name, "vtktypeint64")) return whole(8, LLONG_MIN, LLONG_MAX);
  if (startsWith(name, "vtktypeuint64")) return whole(8, LLONG_MIN, ULLONG_MAX, false);
  if (startsWith(name, "float")) return t = ValueType{ValueType::Real, 4, 0, 0, true}, true;
  if (startsWith(name, "double")) return t = ValueType{ValueType::Real, 8, 0, 0, false}, true;
  if (startsWith(name, "string") || startsWith(name, "utf8_string"))
    return t = ValueType{ValueType::String, 0, 0, 0, false}, true;
  if (startsWith(name, "variant")) return t = ValueType{ValueType::Variant, 0, 0, 0, false}, true;
  return false;
}

// The file as the legacy reader's stream reads it.
class Scanner {
 public:
  explicit Scanner(const std::string& path) {
    _file.open(path, std::ios::in | std::ios::binary);
    _buf = _file.rdbuf();
    _size = uint64_t(std::max<std::streamoff>(0, _buf->pubseekoff(0, std::ios::end, std::ios::in)));
    _buf->pubseekoff(0, std::ios::beg, std::ios::in);
  }
  bool isOpen() const { return _file.is_open(); }

  uint64_t at() {
    const std::streamoff p = _buf->pubseekoff(0, std::ios::cur, std::ios::in);
    return p < 0 ? _size : uint64_t(p);
  }
  void seek(uint64_t to) { _buf->pubseekpos(std::streamoff(std::min(to, _size)), std::ios::in); }
  uint64_t left() {
    const uint64_t p = at();
    return p > _size ? 0 : _size - p;
  }
  void skip(uint64_t bytes) { seek(at() + bytes); }
  bool read(void* into, size_t bytes) {
    return uint64_t(_buf->sgetn(static_cast<char*>(into), std::streamsize(bytes))) == bytes;
  }

  int peek() { return _buf->sgetc(); }
  void bump() { _buf->sbumpc(); }
  static bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  void skipBlanks() {
    while (blank(peek())) bump();
  }

  // A word as operator>> reads it into the reader's 256 bytes: at most 255 characters, the rest
  // of a longer one the next word; the reader sees it up to a zero byte. False at the end of the
  // file.
  bool word(std::string& w, size_t most = WordLength) {
    w.clear();
    skipBlanks();
    for (int c = peek(); c != EOF && !blank(c) && w.size() < most; c = peek()) {
      w += char(c);
      bump();
    }
    const bool read = !w.empty();
    asText(w);
    return read;
  }
  static void asText(std::string& s) {
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
  }

  // A line as the reader's ReadLine reads it: its first 255 characters without a final '\r', the
  // rest passed over. False at the end of the file.
  bool line(std::string& l) {
    l.clear();
    int c = peek();
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = peek()) {
      if (l.size() < WordLength) l += char(c);
      bump();
    }
    if (c == '\n') bump();
    asText(l);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return true;
  }

  // The rest of a keyword's line before binary values, as the reader passes over it (getline into
  // 256 bytes): false when it runs past 255 characters, which fails the reader's stream.
  bool restOfLine() {
    size_t n = 0;
    for (int c = peek(); c != EOF; c = peek()) {
      bump();
      if (c == '\n') return true;
      if (++n > WordLength) return false;
    }
    return true;
  }

  // A whole number as operator>> takes it: blanks, a sign, digits, within [low, high] (an
  // unsigned type takes a negative number down to -high); what follows stays.
  bool integer(long long& v, long long low, unsigned long long high) {
    skipBlanks();
    _taken.clear();
    bool negative = false;
    int c = peek();
    if (c == '+' || c == '-') {
      negative = c == '-';
      _taken += char(c);
      bump();
      c = peek();
    }
    if (c == EOF || !std::isdigit(c)) return false;
    unsigned long long m = 0;
    bool over = false;
    for (; c != EOF && std::isdigit(c); c = peek()) {
      const unsigned d = unsigned(c - '0');
      if (m > (ULLONG_MAX - d) / 10) over = true;
      else m = m * 10 + d;
      if (_taken.size() < 32) _taken += char(c);
      bump();
    }
    if (over) return false;
    if (negative) {
      const unsigned long long most = low < 0 ? (unsigned long long)(-(low + 1)) + 1 : 0;
      if (m > most) return false;
      v = m == 0 ? 0 : -(long long)(m - 1) - 1;
    } else {
      if (m > high) return false;
      v = m > (unsigned long long)LLONG_MAX ? LLONG_MAX : (long long)m;
    }
    return true;
  }

  // A real number as operator>> takes it: a sign, digits, a point, digits, an exponent; no
  // infinities, and none beyond the type's range.
  bool real(double& v, bool single) {
    skipBlanks();
    std::string& s = _taken;
    s.clear();
    int c = peek();
    if (c == '+' || c == '-') {
      s += char(c);
      bump();
      c = peek();
    }
    bool digits = false;
    auto run = [&] {
      for (c = peek(); c != EOF && std::isdigit(c); c = peek()) {
        s += char(c);
        digits = true;
        bump();
      }
    };
    run();
    if (c == '.') {
      s += '.';
      bump();
      run();
    }
    if (digits && (c == 'e' || c == 'E')) {
      s += 'e';
      bump();
      c = peek();
      if (c == '+' || c == '-') {
        s += char(c);
        bump();
      }
      const bool mantissa = digits;
      digits = false;
      run();
      if (!digits) return false;
      digits = mantissa;
    }
    if (!digits) return false;
    char* end = nullptr;
    v = single ? double(std::strtof(s.c_str(), &end)) : std::strtod(s.c_str(), &end);
    return end && *end == '\0' && !std::isinf(v);
  }

  // The word a number failed on (what the number took of it and what stands after), for a
  // message; empty at the end of the file.
  std::string next() {
    std::string w;
    const bool rest = !blank(peek()) && word(w, 32);
    w = _taken + (rest ? w : std::string());
    _taken.clear();
    return w.empty() ? w : "'" + shown(w) + "'";
  }

 private:
  std::ifstream _file;
  std::streambuf* _buf = nullptr;
  uint64_t _size = 0;
  std::string _taken;  // what the last number read took
};

class Walk {
 public:
  Walk(const std::string& path, std::string& why) : _in(path), _why(why) {}

  bool run() {
    if (!_in.isOpen()) return true;
    std::string line;
    if (!_in.line(line) || !startsWith(line, Magic)) return true;
    version(line.substr(std::strlen(Magic)));
    if (!_in.line(line)) return true;  // no title: the reader says so
    std::string format;
    if (!_in.word(format)) return true;
    // The reader takes the file type by its first letters ("BINARY?" is binary).
    format = lower(format);
    _binary = startsWith(format, "binary");
    if (!_binary && !startsWith(format, "ascii")) return true;

    std::string key;
    if (!_in.word(key)) return true;
    key = lower(key);
    if (startsWith(key, "dataset")) {
      std::string kind;
      if (!_in.word(kind)) return true;
      kind = lower(kind);
      // As vtkDataSetReader tells the kinds apart.
      if (startsWith(kind, "polydata")) return cellSets(false);
      if (startsWith(kind, "structured_points")) return grid(Image);
      if (startsWith(kind, "structured_grid")) return firstPass() && grid(Structured);
      if (startsWith(kind, "rectilinear_grid")) return grid(Rectilinear);
      if (startsWith(kind, "unstructured_grid")) return cellSets(true);
      return true;  // the reader names the kind it does not read
    }
    // Attributes without a data set.
    if (startsWith(key, "point_data") || startsWith(key, "cell_data")) {
      long long n = 0;
      if (!count(key + " count", n)) return false;
      return attributes(startsWith(key, "point_data"), n);
    }
    return true;
  }

 private:
  enum Grid { Image, Structured, Rectilinear };

  bool fail(const std::string& reason) {
    _why = reason;
    return false;
  }

  // The version as the reader scans it ("%d.%d"); one it cannot scan is taken for 0.0, whose
  // cells are in the older layout.
  void version(const std::string& text) {
    int minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &_major, &minor) != 2) _major = 0;
  }

  // A count (a vtkIdType) that must be there and not be negative.
  bool count(const std::string& what, long long& n) {
    if (!_in.integer(n, LLONG_MIN, LLONG_MAX)) return notWhole(what);
    if (n < 0) return fail("its " + what + " is negative");
    return true;
  }
  bool intValue(const std::string& what, long long& n) { return _in.integer(n, INT_MIN, INT_MAX) || notWhole(what); }
  bool notWhole(const std::string& what) {
    const std::string found = _in.next();
    return fail("its " + what + (found.empty() ? " is missing" : " is " + found + ", no whole number"));
  }
  // A value the reader fails on: what stands in its place, or the end of the file.
  bool badValue(const std::string& what, uint64_t i, const char* hold = " hold ") {
    const std::string found = _in.next();
    if (found.empty()) return fail(what + " end before value " + std::to_string(i));
    return fail(what + hold + found + " where value " + std::to_string(i) + " belongs");
  }

  bool word(const std::string& what, std::string& w) {
    if (!_in.word(w)) return fail(what + " are cut off");
    return true;
  }

  enum class Need { Any, Numbers, WholeNumbers };

  // An array as vtkDataReader::ReadArray reads it, then the METADATA that may follow it. each is
  // given every value of a whole-number array.
  bool array(const std::string& what, const std::string& typeName, uint64_t tuples, uint64_t components, Need need,
             const std::function<bool(long long, uint64_t)>& each = nullptr) {
    const std::string type = lower(typeName);
    ValueType t;
    if (!valueType(type, t))
      return fail(what + " have the value type '" + shown(typeName) + "', which VTK's legacy reader does not know");
    if (need != Need::Any && (t.kind == ValueType::String || t.kind == ValueType::Variant))
      return fail(what + " have the value type '" + shown(typeName) + "', which holds no numbers");
    if (need == Need::WholeNumbers && t.kind != ValueType::Whole)
      return fail(what + " have the value type '" + shown(typeName) + "', which holds no whole numbers");
    if (tuples > DataFileCheck::MaxArrayBytes || components > DataFileCheck::MaxArrayBytes)
      return fail(what + " state more values than a file may hold");
    const uint64_t count = tuples * components;
    const uint64_t bytes = t.kind == ValueType::Bit ? (count + 7) / 8 : count * uint64_t(std::max(t.size, 1));
    if (!weigh(what, count, bytes)) return false;
    const std::string many = what + " would take " + std::to_string(count) + " values, more than the file holds";
    if (t.kind == ValueType::String) {
      // The reader passes over the rest of the keyword's line even when no strings follow.
      if (!_binary) {
        std::string line;
        _in.line(line);
        for (uint64_t i = 0; i < count; ++i)
          if (!_in.line(line)) return fail(what + " end before their " + std::to_string(count) + " strings");
      } else {
        if (!_in.restOfLine()) return fail("the line before " + what + " runs past 255 characters");
        for (uint64_t i = 0; i < count; ++i)
          if (!binaryString(what, i)) return false;
      }
      return metadata(what, components);
    }
    if (count == 0) return metadata(what, components);
    if (t.kind == ValueType::Variant) {
      // Read as a type number and a word, in either file type.
      if (count > (_in.left() + 1) / 4) return fail(many);
      for (uint64_t i = 0; i < count; ++i) {
        long long kind = 0;
        std::string text;
        if (!_in.integer(kind, INT_MIN, INT_MAX) || !_in.word(text, std::string::npos))
          return badValue(what, i);
      }
      return metadata(what, components);
    }
    if (_binary) {
      if (!_in.restOfLine()) return fail("the line before " + what + " runs past 255 characters");
      if (bytes > _in.left()) return fail(many);
      if (each && t.kind == ValueType::Whole) {
        if (!binaryWholes(t, count, each)) return false;
      } else {
        _in.skip(bytes);
      }
      return metadata(what, components);
    }
    // Text: a number and a blank at the least each. A value the reader fails on leaves this and
    // every later value unset, and the reader reads on.
    if (count > (_in.left() + 1) / 2) return fail(many);
    for (uint64_t i = 0; i < count; ++i) {
      long long v = 0;
      double r = 0;
      const bool read = t.kind == ValueType::Real  ? _in.real(r, t.single)
                        : t.kind == ValueType::Bit ? _in.integer(v, LLONG_MIN, LLONG_MAX)
                                                   : _in.integer(v, t.low, t.high);
      if (!read) {
        // What is named may be one thing (a connectivity) or many (points).
        const bool one = what.size() >= 12 && what.compare(what.size() - 12, 12, "connectivity") == 0;
        return badValue(what, i, one ? " holds " : " hold ");
      }
      if (each && t.kind == ValueType::Whole && !each(v, i)) return false;
    }
    return metadata(what, components);
  }

  // Counts and sizes against the limits of one array and of the file's arrays together.
  bool weigh(const std::string& what, uint64_t count, uint64_t bytes) {
    if (count > DataFileCheck::MaxArrayBytes || bytes > DataFileCheck::MaxArrayBytes)
      return fail(what + " would hold " + std::to_string(bytes) + " bytes, more than the limit of " +
                  std::to_string(DataFileCheck::MaxArrayBytes));
    _total += bytes;
    if (_total > DataFileCheck::MaxFileDataBytes)
      return fail("its arrays would hold more than the limit of " + std::to_string(DataFileCheck::MaxFileDataBytes) +
                  " bytes in all");
    return true;
  }

  // Ints the readers read themselves (older cells, cell types): the rest of the keyword's line
  // passed over in a binary file even when none follow, and no METADATA after them.
  bool ints(const std::string& what, uint64_t count, const std::function<bool(long long, uint64_t)>& each) {
    if (!weigh(what, count, count * 4)) return false;
    const std::string many = what + " would take " + std::to_string(count) + " values, more than the file holds";
    ValueType t;
    valueType("int", t);
    if (_binary) {
      if (!_in.restOfLine()) return fail("the line before " + what + " runs past 255 characters");
      if (count * 4 > _in.left()) return fail(many);
      return binaryWholes(t, count, each);
    }
    if (count > (_in.left() + 1) / 2) return fail(many);
    for (uint64_t i = 0; i < count; ++i) {
      long long v = 0;
      if (!_in.integer(v, INT_MIN, INT_MAX))
        return badValue(what, i);
      if (!each(v, i)) return false;
    }
    return true;
  }

  // Big-endian binary whole numbers, a block at a time.
  bool binaryWholes(const ValueType& t, uint64_t count, const std::function<bool(long long, uint64_t)>& each) {
    std::vector<unsigned char> block;
    const uint64_t perBlock = 1 << 16;
    for (uint64_t first = 0; first < count; first += perBlock) {
      const uint64_t n = std::min(perBlock, count - first);
      block.resize(size_t(n) * size_t(t.size));
      if (!_in.read(block.data(), block.size())) return fail("the file ends inside its binary values");
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t u = 0;
        for (int b = 0; b < t.size; ++b) u = (u << 8) | block[size_t(i) * size_t(t.size) + size_t(b)];
        long long v = (long long)u;
        if (t.sign && t.size < 8 && (u >> (8 * t.size - 1)) != 0) v -= (long long)1 << (8 * t.size);
        if (!each(v, first + i)) return false;
      }
    }
    return true;
  }

  // One binary string: a length of 1, 2, 4 or 8 bytes (its two top bits say which), then the bytes.
  bool binaryString(const std::string& what, uint64_t i) {
    unsigned char head[8] = {0};
    const int c = _in.peek();
    if (c == EOF) return fail(what + " end before value " + std::to_string(i));
    const int kind = (c >> 6) & 3;
    const size_t size = kind == 3 ? 1 : kind == 2 ? 2 : kind == 1 ? 4 : 8;
    if (!_in.read(head, size)) return fail(what + " end inside the length of value " + std::to_string(i));
    uint64_t length = 0;
    for (size_t b = 0; b < size; ++b) length = (length << 8) | head[b];
    if (size < 8) length &= (uint64_t(1) << (size * 8 - 2)) - 1;
    if (length > _in.left())
      return fail(what + " hold a string (value " + std::to_string(i) + ") of " + std::to_string(length) +
                  " bytes, more than the file holds");
    _in.skip(length);
    return true;
  }

  // The METADATA block the reader looks for after each array: past blank lines, a line starting
  // "METADATA", then COMPONENT_NAMES and INFORMATION entries up to an empty line.
  bool metadata(const std::string& what, uint64_t components) {
    uint64_t from = _in.at();
    for (;;) {
      _in.seek(from);
      int i = 0;
      int c = _in.peek();
      for (; i < 256 && (c == ' ' || c == '\r'); ++i, c = _in.peek()) _in.bump();
      if (i < 256 && c == '\n') {
        from = _in.at() + 1;
        continue;
      }
      // The reader looks 256 bytes ahead at a time and never past a longer run of blanks.
      if (i == 256) return fail(what + " are followed by 256 blanks, past which VTK's legacy reader never gets");
      break;
    }
    _in.seek(from);
    char head[8];
    if (_in.left() < 8 || !_in.read(head, 8)) {
      _in.seek(from);
      return true;
    }
    _in.seek(from);
    if (lower(std::string(head, 8)) != "metadata") return true;
    std::string line;
    _in.line(line);
    while (_in.line(line)) {
      line = lower(line);
      if (line.empty()) break;
      if (startsWith(line, "component_names")) {
        for (uint64_t i = 0; i < components; ++i)
          if (!_in.line(line)) return fail("the component names of " + what + " are cut off");
        continue;
      }
      int keys = 0;
      if (startsWith(line, "information") && std::sscanf(line.c_str(), "information %d", &keys) == 1 &&
          !information(what, keys))
        return false;
    }
    return true;
  }

  // INFORMATION entries as the reader reads them, each key by its kind.
  bool information(const std::string& what, int keys) {
    std::string line;

    for (int k = 0; k < keys; ++k) {
      do {
        if (!_in.line(line)) return fail("the information of " + what + " is cut off");
      } while (line.empty());
      if (!startsWith(line, "NAME ")) continue;
      char name[256], location[256];
      if (std::sscanf(line.c_str(), "NAME %255s LOCATION %255s", name, location) != 2) continue;
      vtkInformationKey* key = vtkInformationKeyLookup::Find(name, location);
      if (!key) continue;
      const std::string entry = "the information entry '" + shown(name) + "' of " + what + " ";
      std::string data;
      long long length = 0;
      double value = 0;
      if (vtkInformationDoubleKey::SafeDownCast(key) || vtkInformationIdTypeKey::SafeDownCast(key) ||
          vtkInformationIntegerKey::SafeDownCast(key) || vtkInformationUnsignedLongKey::SafeDownCast(key)) {
        // A value the reader fails on leaves its stream failed, and the next entry's search for a
        // line never ends.
        const bool real = vtkInformationDoubleKey::SafeDownCast(key);
        const bool integer = vtkInformationIntegerKey::SafeDownCast(key);
        const bool id = vtkInformationIdTypeKey::SafeDownCast(key);
        if (!_in.word(data) || data.compare(0, 4, "DATA") != 0 ||
            !(real      ? _in.real(value, false)
              : integer ? _in.integer(length, INT_MIN, INT_MAX)
              : id      ? _in.integer(length, LLONG_MIN, LLONG_MAX)
                        : _in.integer(length, LLONG_MIN, ULLONG_MAX)))
          return fail(entry + "has no value");
        _in.line(line);
      } else if (vtkInformationDoubleVectorKey::SafeDownCast(key) ||
                 vtkInformationIntegerVectorKey::SafeDownCast(key)) {
        const bool real = vtkInformationDoubleVectorKey::SafeDownCast(key);
        if (!_in.word(data) || data.compare(0, 4, "DATA") != 0 || !_in.integer(length, INT_MIN, INT_MAX))
          return fail(entry + "has no length");
        // The reader reserves room for the length stated.
        if (length < 0) return fail(entry + "states " + std::to_string(length) + " values");
        if (uint64_t(length) > (_in.left() + 1) / 2)
          return fail(entry + "states " + std::to_string(length) + " values, more than the file holds");
        if (length == 0) continue;
        long long whole = 0;
        for (long long i = 0; i < length; ++i)
          if (!(real ? _in.real(value, false) : _in.integer(whole, INT_MIN, INT_MAX)))
            return badValue(entry, uint64_t(i), "holds ");
        _in.line(line);
      } else if (vtkInformationStringKey::SafeDownCast(key)) {
        if (!_in.line(line)) return fail(entry + "is cut off");
      } else if (vtkInformationStringVectorKey::SafeDownCast(key)) {
        if (!_in.word(data) || data.compare(0, 4, "DATA") != 0 || !_in.integer(length, INT_MIN, INT_MAX))
          return fail(entry + "has no length");
        _in.line(line);
        for (long long i = 0; i < length; ++i)
          if (!_in.line(line)) break;
      }
    }
    return true;
  }

  // Field data as vtkDataReader::ReadFieldData reads it. A data set's reader frees what that gives
  // without asking whether it read anything, so none of it may fail.
  bool field(const std::string& where) {
    std::string name, type;
    long long arrays = 0;
    if (!_in.word(name)) return fail(where + " field data is cut off");
    if (!intValue("field array count", arrays)) return false;
    if (arrays < 0) return fail(where + " field data states " + std::to_string(arrays) + " arrays");
    if (uint64_t(arrays) > (_in.left() + 1) / 2)
      return fail(where + " field data states " + std::to_string(arrays) + " arrays, more than the file holds");
    for (long long a = 0; a < arrays; ++a) {
      if (!_in.word(name)) return fail(where + " field data ends before its " + std::to_string(arrays) + " arrays");
      if (name == "NULL_ARRAY") continue;
      long long components = 0, tuples = 0;
      const std::string what = "the values of its field array '" + shown(name) + "'";
      if (!count("field array '" + shown(name) + "' component count", components) ||
          !count("field array '" + shown(name) + "' tuple count", tuples))
        return false;
      if (!_in.word(type)) return fail("its field array '" + shown(name) + "' has no value type");
      if (!array(what, type, uint64_t(tuples), uint64_t(components), Need::Any)) return false;
    }
    return true;
  }

  // Point or cell attributes as vtkDataReader::ReadPointData and ReadCellData read them, to the end
  // of the file; each switch between them goes one call deeper in the reader.
  bool attributes(bool points, long long n) {
    std::string key, name, type, t;
    int switches = 0;
    while (_in.word(key)) {
      const std::string k = lower(key);
      if (startsWith(k, "scalars")) {
        if (!word("its scalars", name) || !word("its scalars", type) || !word("its scalars", t)) return false;
        long long components = 1;
        if (lower(t) != "lookup_table") {
          // atoi: the leading whole number of the word, 0 when there is none.
          char* end = nullptr;
          errno = 0;
          components = std::strtoll(t.c_str(), &end, 10);
          if (components < 1 || components > INT_MAX || errno == ERANGE)
            return fail("its scalars '" + shown(name) + "' state '" + shown(t) + "' components");
          if (!word("its scalars", t)) return false;
        }
        if (lower(t) != "lookup_table") return fail("its scalars '" + shown(name) + "' have no lookup table");
        if (!word("its scalars", t)) return false;
        if (!array("its scalars '" + shown(name) + "'", type, uint64_t(n), uint64_t(components), Need::Numbers))
          return false;
      } else if (startsWith(k, "vectors") || startsWith(k, "tensors") || startsWith(k, "normals") ||
                 startsWith(k, "global_ids") || startsWith(k, "pedigree_ids") ||
                 (points && startsWith(k, "edge_flags"))) {
        const char* kind = startsWith(k, "vectors")        ? "vectors"
                           : startsWith(k, "tensors6")     ? "tensors"
                           : startsWith(k, "tensors")      ? "tensors"
                           : startsWith(k, "normals")      ? "normals"
                           : startsWith(k, "global_ids")   ? "global ids"
                           : startsWith(k, "pedigree_ids") ? "pedigree ids"
                                                           : "edge flags";
        const uint64_t components = startsWith(k, "vectors") || startsWith(k, "normals") ? 3
                                    : startsWith(k, "tensors6")                          ? 6
                                    : startsWith(k, "tensors")                           ? 9
                                                                                         : 1;
        const bool any = startsWith(k, "pedigree_ids") || startsWith(k, "edge_flags");
        if (!word(std::string("its ") + kind, name) || !word(std::string("its ") + kind, type)) return false;
        if (!array(std::string("its ") + kind + " '" + shown(name) + "'", type, uint64_t(n), components,
                   any ? Need::Any : Need::Numbers))
          return false;
      } else if (startsWith(k, "texture_coordinates")) {
        long long dimension = 0;
        if (!word("its texture coordinates", name) || !intValue("texture coordinate dimension", dimension)) return false;
        if (dimension < 1 || dimension > 3)
          return fail("its texture coordinates '" + shown(name) + "' have " + std::to_string(dimension) + " dimensions");
        if (!word("its texture coordinates", type)) return false;
        if (!array("its texture coordinates '" + shown(name) + "'", type, uint64_t(n), uint64_t(dimension),
                   Need::Numbers))
          return false;
      } else if (startsWith(k, "color_scalars")) {
        long long components = 0;
        if (!word("its colour scalars", name) || !intValue("colour component count", components)) return false;
        if (components < 1)
          return fail("its colour scalars '" + shown(name) + "' state " + std::to_string(components) + " components");
        if (!array("its colour scalars '" + shown(name) + "'", _binary ? "unsigned_char" : "float", uint64_t(n),
                   uint64_t(components), Need::Numbers))
          return false;
      } else if (startsWith(k, "lookup_table")) {
        if (!lookupTable()) return false;
      } else if (startsWith(k, "field")) {
        if (!field("its")) return false;
      } else if (startsWith(k, points ? "cell_data" : "point_data")) {
        if (++switches > MaxSwitches)
          return fail("it switches between point and cell data more than " + std::to_string(MaxSwitches) + " times");
        if (!count(points ? "cell data count" : "point data count", n)) return false;
        points = !points;
      } else {
        return fail("its " + std::string(points ? "point" : "cell") + " data hold '" + shown(key) +
                    "' where an attribute belongs");
      }
    }
    return true;
  }

  bool lookupTable() {
    std::string name;
    long long size = 0;
    if (!word("its lookup table", name) || !intValue("lookup table size", size)) return false;
    if (size < 0) return fail("its lookup table '" + shown(name) + "' states " + std::to_string(size) + " colours");
    const uint64_t values = uint64_t(size) * 4;
    const std::string many = "its lookup table '" + shown(name) + "' would take " + std::to_string(values) +
                             " values, more than the file holds";
    if (_binary) {
      if (!_in.restOfLine()) return fail("the line before its lookup table '" + shown(name) + "' runs past 255 characters");
      if (values > _in.left()) return fail(many);
      _in.skip(values);
      return true;
    }
    if (values > (_in.left() + 1) / 2) return fail(many);
    for (uint64_t i = 0; i < values; ++i) {
      double v = 0;
      if (!_in.real(v, true))
        return badValue("its lookup table '" + shown(name) + "'", i, " holds ");
    }
    return true;
  }

  // A cell section of poly data or an unstructured grid; gives the cells it holds.
  bool cells(const std::string& section, bool grid, long long& cellCount) {
    const std::string what = "its " + section;
    auto point = [this, what](long long id, uint64_t) {
      if (id < 0) return fail(what + " name point " + std::to_string(id) + ", which does not exist");
      if (id > _highestPoint) {
        _highestPoint = id;
        _highestIn = what;
      }
      return true;
    };
    if (_major >= 5) {
      // Offsets (one more than the cells) and connectivity, each with its type; no offsets, no cells.
      long long offsets = 0, ids = 0;
      if (!_in.integer(offsets, LLONG_MIN, LLONG_MAX) || !_in.integer(ids, LLONG_MIN, LLONG_MAX))
        return fail(what + " state no offset and connectivity counts");
      cellCount = 0;
      if (offsets < 1) return true;
      if (ids < 0) return fail(what + " state a negative connectivity count");
      std::string t, type;
      if (!_in.word(t) || lower(t) != "offsets" || !_in.word(type)) return fail(what + " have no offsets");
      if (!array(what + "' offsets", type, uint64_t(offsets), 1, Need::WholeNumbers)) return false;
      if (!_in.word(t) || lower(t) != "connectivity" || !_in.word(type)) return fail(what + " have no connectivity");
      if (!array(what + "' connectivity", type, uint64_t(ids), 1, Need::WholeNumbers, point)) return false;
      cellCount = offsets - 1;
      return true;
    }
    // The older layout: a point count, then that many point numbers, size values in all.
    long long stated = 0, size = 0;
    if (!count(section + " cell count", stated) || !count(section + " cell size", size)) return false;
    if (stated > (long long)DataFileCheck::MaxArrayBytes)
      return fail(what + " state " + std::to_string(stated) + " cells, more than a file may hold");
    long long cell = 0, left = 0;  // points left of the cell at hand
    auto layout = [&](long long v, uint64_t i) {
      if (left == 0) {
        if (v < 0 || uint64_t(v) > uint64_t(size) - i - 1)
          return fail(what + "' cell " + std::to_string(cell) + " states " + std::to_string(v) +
                      " points, beyond the end of its list");
        left = v;
        ++cell;
        return true;
      }
      --left;
      return point(v, i);
    };
    if (!ints(what, uint64_t(size), layout)) return false;
    // An unstructured grid's reader reads as many cells as stated, and its cell types and cell data
    // count them so.
    if (grid && cell != stated)
      return fail(what + " hold " + std::to_string(cell) + " cells, not the " + std::to_string(stated) + " stated");
    cellCount = cell;
    _gridCells = stated;
    return true;
  }

  // The points: a count, a type and three values each.
  bool points() {
    long long n = 0;
    std::string type;
    if (!count("point count", n)) return false;
    if (uint64_t(n) * 3 > DataFileCheck::MaxArrayBytes)
      return fail("it states " + std::to_string(n) + " points, more than the " +
                  std::to_string(DataFileCheck::MaxArrayBytes / 3) + " a file may hold");
    if (!_in.word(type)) return fail("its points have no value type");
    if (!array("its points", type, uint64_t(n), 3, Need::Numbers)) return false;
    _points = n;
    return true;
  }

  // Poly data (vtkPolyDataReader) or an unstructured grid (vtkUnstructuredGridReader).
  bool cellSets(bool grid) {
    std::map<std::string, long long> sets;  // cells of each section
    long long types = -1, gridCells = -1;
    bool cellsRead = false;
    std::string key;
    while (_in.word(key)) {
      const std::string k = lower(key);
      if (startsWith(k, "field")) {
        if (!field("its")) return false;
      } else if (startsWith(k, "points")) {
        if (!points()) return false;
      } else if (grid ? startsWith(k, "cells") : startsWith(k, "vertices") ||
                                                                               startsWith(k, "lines") ||
                                                                               startsWith(k, "polygons") ||
                                                                               startsWith(k, "triangle_strips")) {
        const std::string section = grid                        ? "cells"
                                    : startsWith(k, "vertices") ? "vertices"
                                    : startsWith(k, "lines")    ? "lines"
                                    : startsWith(k, "polygons") ? "polygons"
                                                                : "triangle strips";
        // The reader keeps only the last of a section and, for a grid, loses the first.
        if (grid && cellsRead) return fail("it states its cells twice");
        cellsRead = true;
        long long n = 0;
        _gridCells = -1;
        if (!cells(section, grid, n)) return false;
        sets[section] = n;
        if (_gridCells >= 0) gridCells = _gridCells;
      } else if (grid && startsWith(k, "cell_types")) {
        if (types >= 0) return fail("it states its cell types twice");
        if (!count("cell type count", types)) return false;
        if (!ints("its cell types", uint64_t(types), [](long long, uint64_t) { return true; })) return false;
        gridCells = types;
      } else if (startsWith(k, "cell_data") || startsWith(k, "point_data")) {
        const bool pointData = startsWith(k, "point_data");
        long long n = 0;
        if (!count(pointData ? "point data count" : "cell data count", n)) return false;
        long long cellCount = 0;
        for (const auto& s : sets) cellCount += s.second;
        const long long expected = pointData ? _points : grid ? gridCells : cellCount;
        if (n != std::max(expected, 0LL))
          return fail("its " + std::string(pointData ? "point" : "cell") + " data state " + std::to_string(n) +
                      " values for its " + std::to_string(std::max(expected, 0LL)) +
                      (pointData ? " points" : " cells"));
        if (!attributes(pointData, n)) return false;
        break;
      } else {
        return fail("it holds '" + shown(key) + "' where a section belongs");
      }
    }
    if (_highestPoint >= std::max(_points, 0LL))
      return fail(_highestIn + " name point " + std::to_string(_highestPoint) + ", but it has " +
                  std::to_string(std::max(_points, 0LL)) + " points");
    if (grid && types >= 0 && sets.count("cells") && types != sets["cells"])
      return fail("its " + std::to_string(types) + " cell types do not match its " + std::to_string(sets["cells"]) +
                  " cells");
    return true;
  }

  // Dimensions or an extent, as the structured readers read them.
  bool extentOf(bool dimensions, long long& pointCount, long long& cellCount) {
    long long v[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < (dimensions ? 3 : 6); ++i)
      if (!intValue(dimensions ? "dimensions" : "extent", v[i])) return false;
    long long d[3];
    for (int axis = 0; axis < 3; ++axis) {
      d[axis] = dimensions ? v[axis] : v[2 * axis + 1] - v[2 * axis] + 1;
      if (d[axis] < 0 || d[axis] > INT_MAX)
        return fail(std::string("its ") + (dimensions ? "dimensions" : "extent") + " give " +
                    std::to_string(d[axis]) + " points along " + "xyz"[axis]);
    }
    const long double product = (long double)d[0] * d[1] * d[2];
    if (product * 3 > (long double)DataFileCheck::MaxArrayBytes)
      return fail("its dimensions span more than the " + std::to_string(DataFileCheck::MaxArrayBytes / 3) +
                  " points a file may hold");
    pointCount = d[0] * d[1] * d[2];
    cellCount = pointCount == 0 ? 0 : std::max(d[0] - 1, 1LL) * std::max(d[1] - 1, 1LL) * std::max(d[2] - 1, 1LL);
    return true;
  }

  // vtkStructuredGridReader first reads every word of the file looking for field data and the
  // dimensions; field data that fails there is freed as if read. A word starting "field" in any
  // array's name or binary values is taken for field data.
  bool firstPass() {
    const uint64_t from = _in.at();
    bool dimensions = false;
    std::string w;
    while (_in.word(w)) {
      const std::string k = lower(w);
      if (startsWith(k, "field")) {
        if (!field("its")) {
          _why = "VTK's structured grid reader takes the word '" + shown(w) +
                 "' for field data, which it cannot read there: " + _why;
          return false;
        }
      } else if (!dimensions && (startsWith(k, "dimensions") || startsWith(k, "extent"))) {
        long long p = 0, c = 0;
        if (!extentOf(startsWith(k, "dimensions"), p, c)) return false;
        dimensions = true;
      }
    }
    _in.seek(from);
    _total = 0;
    return true;
  }

  // Structured points, a structured grid or a rectilinear grid.
  bool grid(Grid kind) {
    long long pointCount = 0, cellCount = 0, pointsRead = 0;
    bool dimensions = false;
    std::string key, type;
    while (_in.word(key)) {
      const std::string k = lower(key);
      if (startsWith(k, "field")) {
        if (!field("its")) return false;
      } else if (startsWith(k, "extent") && !dimensions) {
        if (!extentOf(false, pointCount, cellCount)) return false;
        dimensions = true;
      } else if (startsWith(k, "dimensions")) {
        // The reader's first pass takes the first, its second the last.
        if (dimensions) return fail("it states its dimensions twice");
        if (!extentOf(true, pointCount, cellCount)) return false;
        dimensions = true;
      } else if (kind == Image && (startsWith(k, "aspect_ratio") || startsWith(k, "spacing") || startsWith(k, "origin"))) {
        for (int i = 0; i < 3; ++i) {
          double v = 0;
          if (!_in.real(v, false))
            return badValue(std::string("its ") + (startsWith(k, "origin") ? "origin" : "spacing"), uint64_t(i),
                            " holds ");
        }
      } else if (kind == Structured && startsWith(k, "points")) {
        if (!points()) return false;
        pointsRead = _points;
      } else if (kind == Structured && _major < 4 && startsWith(k, "blanking")) {
        long long n = 0;
        if (!count("blanking count", n)) return false;
        if (!_in.word(type)) return fail("its blanking has no value type");
        if (!array("its blanking", type, uint64_t(pointCount), 1, Need::Numbers)) return false;
      } else if (kind == Rectilinear && (startsWith(k, "x_coordinate") || startsWith(k, "y_coordinate") ||
                                         startsWith(k, "z_coordinate"))) {
        const std::string what = std::string("its ") + k[0] + " coordinates";
        long long n = 0;
        if (!count(std::string(1, k[0]) + " coordinate count", n)) return false;
        if (!_in.word(type)) return fail(what + " have no value type");
        if (!array(what, type, uint64_t(n), 1, Need::Numbers)) return false;
      } else if (startsWith(k, "cell_data") || startsWith(k, "point_data")) {
        const bool pointData = startsWith(k, "point_data");
        long long n = 0;
        if (!count(pointData ? "point data count" : "cell data count", n)) return false;
        // A structured grid's point data count the points read, the others' the dimensions.
        const long long expected = pointData ? (kind == Structured ? pointsRead : pointCount) : cellCount;
        if (n != expected)
          return fail("its " + std::string(pointData ? "point" : "cell") + " data state " + std::to_string(n) +
                      " values for its " + std::to_string(expected) + (pointData ? " points" : " cells"));
        return attributes(pointData, n);
      } else {
        return fail("it holds '" + shown(key) + "' where a section belongs");
      }
    }
    return true;
  }

  Scanner _in;
  std::string& _why;
  bool _binary = false;
  int _major = 0;  // from 5 on, cells are offsets and connectivity rather than counts and points
  long long _points = 0;
  long long _highestPoint = -1;  // the highest point number a cell names, and where
  std::string _highestIn;
  long long _gridCells = -1;  // the cells an older cell section states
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
