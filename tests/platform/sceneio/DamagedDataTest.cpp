// Damaged and hostile data files, as a broken exporter or an attacker writes them, loaded by
// `sce-info` as a user runs it: each gives the usual "cannot be loaded" error with its reason,
// and the inspector neither crashes nor takes more address space than a limit set on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkDoubleArray.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLRectilinearGridWriter.h>
#include <vtkXMLStructuredGridWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DataFileCheck.h"
#include "ParallelPolyDataReader.h"
#include "Properties.h"
#include "SceneCorpus.h"
#include "SceneDataLoader.h"

namespace {

// The address space sce-info may take: its libraries and threads (about 0.4 GiB) with room to
// read the small sound files of these tests, below what any of the damaged files would make a
// reader take (the decompression bombs alone ask for 1.5 and 2 GiB).
constexpr rlim_t AddressSpaceLimit = rlim_t(3) << 29;

// Runs sce-info on the scene under the address-space limit; the exit code, or 128 + the signal
// that ended it.
int runLimited(const std::string& scene, std::string& output) {
  // Everything the child needs is made before the fork: it only calls what is safe there.
  const std::string log = scene + ".out";
  // The path and the environment are built before fork, so the child only opens, duplicates, sets
  // a limit and executes.
  const std::string program = binDir() + "/sce-info";
  // Each thread's malloc arena reserves 64 MiB of address space: a few whatever the cores.
  std::vector<std::string> environment{"MALLOC_ARENA_MAX=2"};
  // Every variable except an existing MALLOC_ARENA_MAX is passed on after the new one, so the
  // child sees exactly one such entry; 17 is the length of "MALLOC_ARENA_MAX=".
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MALLOC_ARENA_MAX=", 17) != 0) environment.push_back(*e);
  std::vector<char*> envp;
  // These pointers point into environment's strings, which must live until execve; envp ends with
  // the null that execve needs.
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  // execve takes non-const char pointers; the strings are not changed through them.
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(scene.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 marks a log that could not be opened and 127 a program that could not be started, apart
    // from the 0 and 1 the tests expect of the program itself.
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers reserve terabytes of shadow memory: no limit under them.
    const rlimit limit{AddressSpaceLimit, AddressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The log holds stdout and stderr together, as the child wrote them into one file.
  std::ifstream in(log, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A program ended by a signal gives 128 plus the signal's number: SIGKILL (9) gives 137 and
  // SIGSEGV (11) gives 139, and the checks accept neither.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives an empty string if the file cannot be opened.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The index of a character in Digits is the 6-bit value it stands for.
const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of four characters gives three bytes. '=' counts as 0, so padding yields zero bytes
// rather than a shorter result, and characters after the last whole group are dropped.
std::string base64Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 3 < text.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = text[i + size_t(k)] == '=' ? 0 : int(std::strchr(Digits, text[i + size_t(k)]) - Digits);
    out += char((v[0] << 2) | (v[1] >> 4));
    out += char(((v[1] & 15) << 4) | (v[2] >> 2));
    out += char(((v[2] & 3) << 6) | v[3]);
  }
  return out;
}

// One or two trailing bytes are dropped, so callers pass a length that is a multiple of 3.
std::string base64Encode(const std::string& bytes) {  // whole groups of 3 only
  std::string out;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    out += Digits[b(0) >> 2];
    out += Digits[((b(0) & 3) << 4) | (b(1) >> 4)];
    out += Digits[((b(1) & 15) << 2) | (b(2) >> 6)];
    out += Digits[b(2) & 63];
  }
  return out;
}

// Offsets in an appended file count from the byte after the '_' that follows "<AppendedData", and
// that byte's position is what this returns.
size_t appendedStart(const std::string& t) { return t.find('_', t.find("<AppendedData")) + 1; }

// Where the offset="..." value of the array named name sits in the text.
size_t offsetField(const std::string& t, const std::string& name) {
  const size_t at = t.find("Name=\"" + name + "\"");
  EXPECT_NE(at, std::string::npos) << name;
  // The search goes back from the name to the '<' of the same element, so the offset found belongs
  // to that element, whichever order its attributes come in.
  const size_t open = t.rfind('<', at);
  // Adding 8 skips `offset="` and gives the index of the first digit. Only the first array with
  // the name is found.
  return t.find("offset=\"", open) + 8;
}

// Sets word index of the block header of the named array, in VTK's default layout: appended,
// base64, zlib-compressed.
void setHeaderWord(std::string& t, const std::string& name, int index, uint64_t value) {
  // Header words are 8 bytes when the file declares UInt64 headers, else 4.
  const size_t words = t.find("header_type=\"UInt64\"") != std::string::npos ? 8 : 4;
  // atoll reads the digits and stops at the closing quote.
  const size_t at = appendedStart(t) + size_t(std::atoll(t.c_str() + offsetField(t, name)));
  // (3 * words) / 3 * 4 is words * 4 characters: 32 for 8-byte words and 16 for 4-byte ones. These
  // decode to 24 or 12 bytes, the first three header words, so index must be 0, 1 or 2 (block
  // count, block size, last block size).
  const size_t chars = 3 * words / 3 * 4;  // the first three words are whole base64 groups
  std::string header = base64Decode(t.substr(at, chars));
  // The first `words` bytes of value are copied; on a little-endian host, with 4-byte words, that
  // is its low half.
  std::memcpy(&header[size_t(index) * words], &value, words);
  // Three whole groups re-encode to the same number of characters, so nothing after the header
  // moves and every other offset stays right.
  t.replace(at, chars, base64Encode(header));
}

// Only the first attribute of that name is changed, whatever element it is in.
void setAttribute(std::string& t, const std::string& attribute, const std::string& value) {
  const size_t at = t.find(attribute + "=\"");
  ASSERT_NE(at, std::string::npos) << attribute;
  const size_t from = at + attribute.size() + 2;
  t.replace(from, t.find('"', from) - from, value);
}

// A small grid of hexahedra with a point scalar, in VTK's default layout.
vtkSmartPointer<vtkUnstructuredGrid> hexahedra(int n) {
  // hexahedra(n) has (n+1)^3 points and n^3 cells. For n = 3 that is 64 points, whose three
  // Float32 coordinates take 64 * 12 = 768 bytes, and 27 cells of 8 ids, 216 connectivity ids in
  // all: the figures the expected reasons below quote. Each point's y is shifted by 0.1 * i.
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) points->InsertNextPoint(i, j + 0.1 * i, k);
  grid->SetPoints(points);
  // Point index with i fastest, the order the loops above insert points in. For n = 3, at(1, 2, 0)
  // = (0 * 4 + 2) * 4 + 1 = 9.
  auto at = [n](int i, int j, int k) { return vtkIdType((k * (n + 1) + j) * (n + 1) + i); };
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // The four bottom corners in turn, then the four above them: VTK's corner order for a
        // hexahedron.
        const vtkIdType c[8] = {at(i, j, k),     at(i + 1, j, k),     at(i + 1, j + 1, k),     at(i, j + 1, k),
                                at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
        grid->InsertNextCell(VTK_HEXAHEDRON, 8, c);
      }
  auto pressure = vtkSmartPointer<vtkFloatArray>::New();
  pressure->SetName("pressure");
  // Each point's pressure is its own index.
  for (vtkIdType p = 0; p < grid->GetNumberOfPoints(); ++p) pressure->InsertNextValue(float(p));
  grid->GetPointData()->SetScalars(pressure);
  return grid;
}

// The ASSERT inside a void function only returns from this function, so the caller goes on after a
// failed write.
template <class Writer>
void writeDefault(vtkDataObject* data, const std::string& path) {
  auto writer = vtkSmartPointer<Writer>::New();
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  ASSERT_EQ(writer->Write(), 1);
}

// A 32 x 24 x 16 image, structured grid or rectilinear grid in VTK's default layout with its
// whole extent (not its piece's) set to the text given.
void writeWithWholeExtent(const std::string& path, const char* extent) {
  // Points 0 to 31, 0 to 23 and 0 to 15 along the three axes, written as the extent "0 31 0 23 0
  // 15".
  const int dims[3] = {32, 24, 16};
  // The kind is chosen by the extension in path: .vti for an image, .vts for a structured grid,
  // anything else for a rectilinear grid.
  if (std::strstr(path.c_str(), ".vti")) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(dims);
    image->AllocateScalars(VTK_FLOAT, 1);
    writeDefault<vtkXMLImageDataWriter>(image, path);
  } else if (std::strstr(path.c_str(), ".vts")) {
    auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
    grid->SetDimensions(dims);
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int k = 0; k < dims[2]; ++k)
      for (int j = 0; j < dims[1]; ++j)
        for (int i = 0; i < dims[0]; ++i) points->InsertNextPoint(i, j, k);
    grid->SetPoints(points);
    writeDefault<vtkXMLStructuredGridWriter>(grid, path);
  } else {
    auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
    grid->SetDimensions(dims);
    vtkSmartPointer<vtkDoubleArray> axes[3];
    for (int axis = 0; axis < 3; ++axis) {
      axes[axis] = vtkSmartPointer<vtkDoubleArray>::New();
      for (int i = 0; i < dims[axis]; ++i) axes[axis]->InsertNextValue(i);
    }
    grid->SetXCoordinates(axes[0]);
    grid->SetYCoordinates(axes[1]);
    grid->SetZCoordinates(axes[2]);
    writeDefault<vtkXMLRectilinearGridWriter>(grid, path);
  }
  std::string t = readAll(path);
  // Only the first WholeExtent is rewritten, and 13 is the length of `WholeExtent="`. The piece's
  // own Extent keeps its value.
  const size_t at = t.find("WholeExtent=\"") + 13;
  t.replace(at, t.find('"', at) - at, extent);
  std::ofstream(path, std::ios::binary) << t;
}

// The hexahedra in VTK's default layout, their text then damaged.
void writeDamaged(const std::string& path, const std::function<void(std::string& text)>& damage) {
  // The text is read whole, changed by damage and written back over the file.
  writeDefault<vtkXMLUnstructuredGridWriter>(hexahedra(3), path);
  std::string t = readAll(path);
  damage(t);
  std::ofstream(path, std::ios::binary) << t;
}

// The hexahedra with the offset of every appended array set to the text given.
void writeWithEveryOffset(const std::string& path, const std::string& offset) {
  // Every offset=" value gets the same text, so all appended arrays point at one place; 8 is the
  // length of `offset="`.
  writeDamaged(path, [&](std::string& t) {
    for (size_t at = t.find("offset=\""); at != std::string::npos; at = t.find("offset=\"", at + 1))
      t.replace(at + 8, t.find('"', at + 8) - at - 8, offset);
  });
}

// The hexahedra with their cell arrays replaced: the writer puts them out as they stand.
void writeCells(const std::string& path,
                const std::function<void(vtkIdTypeArray* offsets, vtkUnsignedCharArray* types)>& damage) {
  // The offsets, connectivity and types are copied, damage edits the copies, and the copies are
  // then set back as the grid's cells. For hexahedra(3) the offsets hold 28 values: 0, then the
  // end of each of the 27 cells.
  vtkSmartPointer<vtkUnstructuredGrid> grid = hexahedra(3);
  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  offsets->DeepCopy(grid->GetCells()->GetOffsetsArray());
  auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
  connectivity->DeepCopy(grid->GetCells()->GetConnectivityArray());
  auto types = vtkSmartPointer<vtkUnsignedCharArray>::New();
  types->DeepCopy(grid->GetCellTypesArray());
  damage(offsets, types);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(offsets, connectivity);
  // No face arrays: the types stand as given (else a polyhedron's points are taken for faces).
  grid->SetCells(types, cells, nullptr, nullptr);
  writeDefault<vtkXMLUnstructuredGridWriter>(grid, path);
}

// Three unit cubes in a row: polyhedra of six faces at both ends, a hexahedron between them.
// VTK's writer gives faces of 31 and 62 ids (a face count, then each face's point count and
// points) and face offsets 31, -1, 62.
vtkSmartPointer<vtkUnstructuredGrid> polyhedra() {
  // 4 x 2 x 2 = 16 points, shared by the three cells.
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 3; ++i) points->InsertNextPoint(i, j + 0.1 * i, k);
  grid->SetPoints(points);
  // With i fastest, at(i, j, k) = (k * 2 + j) * 4 + i, so at(3, 1, 1) = 15 is the last point.
  auto at = [](int i, int j, int k) { return vtkIdType((k * 2 + j) * 4 + i); };
  for (int i = 0; i < 3; ++i) {
    const vtkIdType c[8] = {at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 1, 0), at(i, 1, 0),
                            at(i, 0, 1), at(i + 1, 0, 1), at(i + 1, 1, 1), at(i, 1, 1)};
    if (i == 1) {
      grid->InsertNextCell(VTK_HEXAHEDRON, 8, c);
      continue;
    }
    // Six faces, each given as its point count 4 and then four ids, make 30 values. With the face
    // count the writer puts first, that gives the 31 ids of each polyhedron.
    const vtkIdType faces[] = {4, c[0], c[3], c[2], c[1], 4, c[4], c[5], c[6], c[7], 4, c[0], c[1], c[5], c[4],
                               4, c[1], c[2], c[6], c[5], 4, c[2], c[3], c[7], c[6], 4, c[3], c[0], c[4], c[7]};
    grid->InsertNextCell(VTK_POLYHEDRON, 8, c, 6, faces);
  }
  return grid;
}

// The polyhedra appended raw and uncompressed, their face ids and face offsets then damaged in
// the file's text.
void writePolyhedra(const std::string& path, const std::function<void(int64_t* faces, int64_t* offsets)>& damage) {
  auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
  writer->SetInputData(polyhedra());
  writer->SetFileName(path.c_str());
  // Raw, uncompressed, with 64-bit headers and ids: each array is one 8-byte byte count followed
  // by plain int64 values, which can be read and patched in place.
  writer->SetEncodeAppendedData(false);
  writer->SetCompressorTypeToNone();
  writer->SetHeaderTypeToUInt64();
  writer->SetIdTypeToInt64();
  ASSERT_EQ(writer->Write(), 1);
  std::string t = readAll(path);
  auto values = [&t](const char* name) {
    // The search starts at "<Cells>" so the names found are the cell arrays' names, and the +8 in
    // the return skips each array's byte count.
    const size_t field = t.find("offset=\"", t.find(std::string("Name=\"") + name + "\"", t.find("<Cells>")));
    return appendedStart(t) + size_t(std::atoll(t.c_str() + field + 8)) + 8;
  };
  int64_t faces[62], offsets[3];
  std::memcpy(faces, &t[values("faces")], sizeof faces);
  std::memcpy(offsets, &t[values("faceoffsets")], sizeof offsets);
  // If the writer's layout differs from the one the damage assumes, the function returns before
  // writing anything back.
  ASSERT_EQ(offsets[0], 31);
  ASSERT_EQ(offsets[2], 62);
  damage(faces, offsets);
  // The same sizes are written back at the same places, so the file's length and every offset stay
  // as they were.
  std::memcpy(&t[values("faces")], faces, sizeof faces);
  std::memcpy(&t[values("faceoffsets")], offsets, sizeof offsets);
  std::ofstream(path, std::ios::binary) << t;
}

// zlib blocks as VTK's writer frames them: a header of 64-bit words (blocks, block size, last
// block size, each block's compressed size), then the blocks.
std::string compressedArray(const std::string& bytes) {
  // One block: the header states 1 block, a block size and last block size both equal to the whole
  // input, and the compressed size zlib gave.
  uLongf size = compressBound(uLong(bytes.size()));
  std::string block(size, '\0');
  compress(reinterpret_cast<Bytef*>(&block[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           uLong(bytes.size()));
  block.resize(size);
  const uint64_t header[4] = {1, bytes.size(), bytes.size(), size};
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + block;
}

// An array of zeros of the given size in 32 KiB blocks, each compressed to a few dozen bytes.
std::string zeroArray(uint64_t bytes) {
  // The array is bytes / 32768 blocks, with any remainder dropped; 2 GiB gives 65536 blocks. Every
  // block is the same compressed block of zeros, so the file stays small while its header promises
  // the full size.
  const uint64_t blockSize = 32768, blocks = bytes / blockSize;
  const std::string zeros(blockSize, '\0');
  uLongf size = compressBound(uLong(blockSize));
  std::string block(size, '\0');
  compress(reinterpret_cast<Bytef*>(&block[0]), &size, reinterpret_cast<const Bytef*>(zeros.data()), uLong(blockSize));
  block.resize(size);
  std::vector<uint64_t> header{blocks, blockSize, blockSize};
  // After the three fixed words come each block's compressed size, all of them equal.
  header.resize(3 + blocks, size);
  std::string out(reinterpret_cast<const char*>(header.data()), header.size() * 8);
  out.reserve(out.size() + blocks * size);
  for (uint64_t b = 0; b < blocks; ++b) out += block;
  return out;
}

// A hand-written file of the given type: the piece's attributes and its elements, whose
// DataArrays name "@k" for the offset of the k-th of the appended arrays.
void writeAppended(const std::string& path, const std::string& type, const std::string& dataAttributes,
                   const std::string& piece, std::string elements, const std::vector<std::string>& arrays) {
  std::string data;
  // Each "@k" in elements becomes the byte offset of array k in the appended data, which is the
  // sum of the sizes of the arrays before it.
  for (size_t k = 0; k < arrays.size(); ++k) {
    const std::string mark = "@" + std::to_string(k);
    elements.replace(elements.find(mark), mark.size(), std::to_string(data.size()));
    data += arrays[k];
  }
  std::ofstream out(path, std::ios::binary);
  // Raw appended data with UInt64 headers and zlib, the layout compressedArray and zeroArray
  // build. The '_' marks where offsets start counting.
  out << "<?xml version=\"1.0\"?>\n<VTKFile type=\"" << type
      << "\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\" compressor=\"vtkZLibDataCompressor\">\n"
      << "<" << type << dataAttributes << ">\n<Piece " << piece << ">\n"
      << elements << "</Piece>\n</" << type << ">\n<AppendedData encoding=\"raw\">\n_" << data
      << "\n</AppendedData>\n</VTKFile>\n";
}

// Each value becomes a 4-byte float or an 8-byte integer in host byte order; the integer form cuts
// off any fraction.
std::string values(std::initializer_list<double> v, bool asFloat) {
  std::string out;
  for (double d : v) {
    if (asFloat) {
      const float f = float(d);
      out.append(reinterpret_cast<const char*>(&f), 4);
    } else {
      const int64_t i = int64_t(d);
      out.append(reinterpret_cast<const char*>(&i), 8);
    }
  }
  return out;
}

// One tetrahedron's cells, the point array at @0.
const char TetraCells[] =
    "<Cells>\n<DataArray type=\"Int64\" Name=\"connectivity\" format=\"appended\" offset=\"@1\"/>\n"
    "<DataArray type=\"Int64\" Name=\"offsets\" format=\"appended\" offset=\"@2\"/>\n"
    "<DataArray type=\"UInt8\" Name=\"types\" format=\"appended\" offset=\"@3\"/>\n</Cells>\n";

// The arrays for @0 to @3 of TetraCells, in order: the given points, connectivity 0 to 3, the
// single offset 4 and the one cell type. A fifth array pushed after them becomes @4.
std::vector<std::string> tetraArrays(const std::string& points) {
  const char type = VTK_TETRA;
  return {points, compressedArray(values({0, 1, 2, 3}, false)), compressedArray(values({4}, false)),
          compressedArray(std::string(1, type))};
}

std::string pointsElement(const std::string& offset) {
  return "<Points>\n<DataArray type=\"Float32\" Name=\"Points\" NumberOfComponents=\"3\" format=\"appended\" "
         "offset=\"" +
         offset + "\"/>\n</Points>\n";
}

// A quad and a triangle (VTK's writer cannot write a polygon of 2 points), appended raw and
// uncompressed, the triangle's end moved back by one. With shortConnectivity the connectivity
// ends there too, so that the offsets end at its length: the form the parallel reader takes.
// Without, only VTK's reader takes the file.
void writeTwoPointPolygon(const std::string& p, bool shortConnectivity) {
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  // hexahedra(1) gives 8 points.
  poly->SetPoints(hexahedra(1)->GetPoints());
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType quad[4] = {0, 1, 3, 2}, triangle[3] = {4, 5, 6};
  polys->InsertNextCell(4, quad);
  polys->InsertNextCell(3, triangle);
  poly->SetPolys(polys);
  auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
  writer->SetInputData(poly);
  writer->SetFileName(p.c_str());
  writer->SetEncodeAppendedData(false);
  writer->SetCompressorTypeToNone();
  writer->SetHeaderTypeToUInt32();
  writer->SetIdTypeToInt64();
  ASSERT_EQ(writer->Write(), 1);
  std::string t = readAll(p);
  auto arrayStart = [&t](const char* name) {
    const size_t field = t.find("offset=\"", t.find(std::string("Name=\"") + name + "\"", t.find("<Polys>")));
    return appendedStart(t) + size_t(std::atoll(t.c_str() + field + 8));
  };
  const int64_t end = 6;
  // The 4 skips the array's UInt32 byte count and the 8 skips the quad's end, so the 6 lands on
  // the triangle's end and leaves the triangle only points 4 and 5.
  std::memcpy(&t[arrayStart("offsets") + 4 + 8], &end, 8);
  if (shortConnectivity) {
    // Six ids of 8 bytes: the connectivity's byte count drops from 56 to 48, so its last id falls
    // off and it ends where the offsets now end.
    const uint32_t bytes = 6 * 8;
    std::memcpy(&t[arrayStart("connectivity")], &bytes, 4);
  }
  std::ofstream(p, std::ios::binary) << t;
  if (shortConnectivity) {
    // Checks that the parallel reader takes this short form, so the case's expected reason is met
    // by a file that reader accepts.
    EXPECT_TRUE(ParallelPolyDataReader::read(p));
  }
}

// 2^30 = 1073741824 bytes, the per-array limit that the reasons quote.
const uint64_t GiB = uint64_t(1) << 30;

// A parallel grid file beside its pieces, naming each source given in turn.
void writePieceList(const std::string& path, const std::vector<std::string>& sources) {
  // Sources are written as given, duplicates included, each relative to the list's folder.
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\">\n"
         "<PUnstructuredGrid GhostLevel=\"0\">\n<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/>"
         "</PPoints>\n";
  for (const std::string& source : sources) out << "<Piece Source=\"" << source << "\"/>\n";
  out << "</PUnstructuredGrid>\n</VTKFile>\n";
}

// The folder part of a path, with its '/'.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

}  // namespace

// Each case writes a file into a fresh folder, then a scene with one drawable naming it, and runs
// sce-info on the scene under the address-space limit. The run must end with exit code 1 and
// report the frame set, the file and the case's reason.
TEST(DamagedDataFiles, GiveTheReasonInSceInfoWithinBoundedMemory) {
  char folder[] = "/tmp/quonix-damaged-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // Four points of three Float32 coordinates, 48 bytes in all, compressed as one block and shared
  // by the cases that build a tetrahedron.
  const std::string tetraPoints = compressedArray(values({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, true));
  const struct {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> write;
    const char* reason;
  } cases[] = {
      {"a block size of 0", "grid.vtu",
       [](const std::string& p) { writeDamaged(p, [](std::string& t) { setHeaderWord(t, "Points", 1, 0); }); },
       "its array 'Points' states a block size of 0"},
      {"a block count of 0", "grid.vtu",
       [](const std::string& p) { writeDamaged(p, [](std::string& t) { setHeaderWord(t, "Points", 0, 0); }); },
       "its array 'Points' holds 0 bytes where its count needs 768"},
      {"a block count of 2^32-1", "grid.vtu",
       [](const std::string& p) {
         // Word 0 is the block count: the connectivity array now claims 0xffffffff = 4294967295
         // blocks.
         writeDamaged(p, [](std::string& t) { setHeaderWord(t, "connectivity", 0, 0xffffffffu); });
       },
       "its array 'connectivity' states 4294967295 blocks, more than the file holds"},
      {"an array offset of 2^62", "grid.vtu",
       [](const std::string& p) {
         writeDamaged(p, [](std::string& t) {
           const size_t at = offsetField(t, "offsets");
           // 2^62 = 4611686018427387904, far past the end of any file written here.
           t.replace(at, t.find('"', at) - at, "4611686018427387904");
         });
       },
       "its array 'offsets' starts at offset 4611686018427387904, beyond the end of the file"},
      {"every array offset 2^62", "grid.vtu",
       [](const std::string& p) { writeWithEveryOffset(p, "4611686018427387904"); },
       "its array 'pressure' starts at offset 4611686018427387904, beyond the end of the file"},
      {"every array offset 0", "grid.vtu", [](const std::string& p) { writeWithEveryOffset(p, "0"); },
       "its array 'Points' holds 256 bytes where its count needs 768"},
      {"cell offsets of 2^62", "grid.vtu",
       [](const std::string& p) {
         writeCells(p, [](vtkIdTypeArray* o, vtkUnsignedCharArray*) {
           // Offsets 5 to 27 become 2^62, so the last of the 28 offsets lies beyond the 216
           // connectivity ids.
           for (vtkIdType c = 5; c < o->GetNumberOfValues(); ++c) o->SetValue(c, vtkIdType(1) << 62);
         });
       },
       "its Cells' last offset 4611686018427387904 lies beyond its connectivity of 216 ids"},
      {"a last cell offset of 2^40", "grid.vtu",
       [](const std::string& p) {
         // Index 27 is the last of hexahedra(3)'s 28 offsets; 2^40 = 1099511627776.
         writeCells(p, [](vtkIdTypeArray* o, vtkUnsignedCharArray*) { o->SetValue(27, vtkIdType(1) << 40); });
       },
       "its Cells' last offset 1099511627776 lies beyond its connectivity of 216 ids"},
      {"all cell offsets 0", "grid.vtu",
       [](const std::string& p) { writeCells(p, [](vtkIdTypeArray* o, vtkUnsignedCharArray*) { o->Fill(0); }); },
       "cell 0 of type 12 has 0 points, not 8"},
      {"cell type 42 without a face stream", "grid.vtu",
       [](const std::string& p) {
         // 42 is the type the expected reason calls a polyhedron, and writeCells gives it no
         // faces.
         writeCells(p, [](vtkIdTypeArray*, vtkUnsignedCharArray* t) { t->SetValue(3, 42); });
       },
       "cell 3 is a polyhedron without its faces"},
      {"an unknown cell type", "grid.vtu",
       [](const std::string& p) {
         writeCells(p, [](vtkIdTypeArray*, vtkUnsignedCharArray* t) { t->SetValue(7, 200); });
       },
       "cell 7 has the unknown type 200"},
      {"a hexahedron of 5 points", "grid.vtu",
       [](const std::string& p) {
         writeCells(p, [](vtkIdTypeArray* o, vtkUnsignedCharArray*) {
           o->SetValue(1, 5);  // cell 0 ends early, cell 1 takes its last points
         });
       },
       "cell 0 of type 12 has 5 points, not 8"},
      {"2^40 points", "grid.vtu",
       [](const std::string& p) {
         // The file states 2^40 = 1099511627776 points while its arrays stay those of 64 points.
         writeDamaged(p, [](std::string& t) { setAttribute(t, "NumberOfPoints", "1099511627776"); });
       },
       "it states 1099511627776 points, more than the 357913941 a file may hold"},
      {"2^40 cells", "grid.vtu",
       [](const std::string& p) {
         writeDamaged(p, [](std::string& t) { setAttribute(t, "NumberOfCells", "1099511627776"); });
       },
       "it states 1099511627776 cells, more than the 1073741824 a file may hold"},
      {"a 2 GiB array in a small file", "grid.vtu",
       [&](const std::string& p) {
         // The file declares 4 points and a Float32 point array 'bomb' whose header promises 2
         // GiB: 65536 blocks of 32768 zeros, each stored as the same few compressed bytes.
         writeAppended(p, "UnstructuredGrid", "", "NumberOfPoints=\"4\" NumberOfCells=\"1\"",
                       "<PointData Scalars=\"bomb\">\n<DataArray type=\"Float32\" Name=\"bomb\" format=\"appended\" "
                       "offset=\"@4\"/>\n</PointData>\n" +
                           pointsElement("@0") + TetraCells,
                       [&] {
                         auto a = tetraArrays(tetraPoints);
                         a.push_back(zeroArray(2 * GiB));
                         return a;
                       }());
       },
       "its array 'bomb' would decompress to 2147483648 bytes, more than the limit of 1073741824"},
      // A piece list is weighed as one file before VTK's parallel reader reads a piece once for
      // every time it is named, each whole.
      {"a piece list naming one small piece 10000 times", "pieces.pvtu",
       [](const std::string& p) {
         // hexahedra(5) has 216 points and 125 cells, and the list names this one piece 10000
         // times.
         writeDefault<vtkXMLUnstructuredGridWriter>(hexahedra(5), folderOf(p) + "block.vtu");
         writePieceList(p, std::vector<std::string>(10000, "block.vtu"));
       },
       "it names its piece 'block.vtu' 10000 times; a piece list names each piece once"},
      {"three pieces of 0.75 GiB", "pieces.pvtu",
       [&](const std::string& p) {
         // The arrays are built once and written to all three pieces. 3 GiB / 4 = 805306368 bytes,
         // or 24576 blocks, so the three pieces together promise 2415919104 bytes, above the
         // 2147483648 quoted.
         const std::vector<std::string> arrays = [&] {
           auto a = tetraArrays(tetraPoints);
           a.push_back(zeroArray(3 * GiB / 4));
           return a;
         }();
         for (const char* piece : {"heavy0.vtu", "heavy1.vtu", "heavy2.vtu"})
           writeAppended(folderOf(p) + piece, "UnstructuredGrid", "", "NumberOfPoints=\"4\" NumberOfCells=\"1\"",
                         "<PointData Scalars=\"heavy\">\n<DataArray type=\"Float32\" Name=\"heavy\" "
                         "format=\"appended\" offset=\"@4\"/>\n</PointData>\n" +
                             pointsElement("@0") + TetraCells,
                         arrays);
         writePieceList(p, {"heavy0.vtu", "heavy1.vtu", "heavy2.vtu"});
       },
       "its pieces' arrays would hold more than 2147483648 bytes together, the limit of one file"},
      {"2^27 points in a few megabytes", "grid.vtu",
       [](const std::string& p) {
         // 2^27 points of three Float32 coordinates take 12 << 27 = 1610612736 bytes, or 49152
         // blocks of zeros, against a limit of 1073741824.
         writeAppended(p, "UnstructuredGrid", "", "NumberOfPoints=\"134217728\" NumberOfCells=\"1\"",
                       pointsElement("@0") + TetraCells, tetraArrays(zeroArray(uint64_t(12) << 27)));
       },
       "its array 'Points' would hold 1610612736 bytes, more than the limit of 1073741824"},
      {"poly data of 2^27 points in a few megabytes", "surface.vtp",
       [](const std::string& p) {
         // Only the points: with zero polygons, no cell arrays are needed.
         writeAppended(p, "PolyData", "", "NumberOfPoints=\"134217728\" NumberOfPolys=\"0\"", pointsElement("@0"),
                       {zeroArray(uint64_t(12) << 27)});
       },
       "its array 'Points' would hold 1610612736 bytes, more than the limit of 1073741824"},
      {"poly data with a block size of 0", "surface.vtp",
       [](const std::string& p) {
         auto poly = vtkSmartPointer<vtkPolyData>::New();
         // hexahedra(2)'s 27 points carry one quad, and the written Points header then gets a
         // block size of 0.
         vtkSmartPointer<vtkUnstructuredGrid> grid = hexahedra(2);
         poly->SetPoints(grid->GetPoints());
         auto polys = vtkSmartPointer<vtkCellArray>::New();
         const vtkIdType quad[4] = {0, 1, 4, 3};
         polys->InsertNextCell(4, quad);
         poly->SetPolys(polys);
         writeDefault<vtkXMLPolyDataWriter>(poly, p);
         std::string t = readAll(p);
         setHeaderWord(t, "Points", 1, 0);
         std::ofstream(p, std::ios::binary) << t;
       },
       "its array 'Points' states a block size of 0"},
      {"poly data with a last polygon offset of 2^40", "surface.vtp",
       [](const std::string& p) {
         auto poly = vtkSmartPointer<vtkPolyData>::New();
         poly->SetPoints(hexahedra(1)->GetPoints());
         auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
         auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
         for (vtkIdType v : {0, 4, 8}) offsets->InsertNextValue(v);
         for (vtkIdType v : {0, 1, 3, 2, 4, 5, 7, 6}) connectivity->InsertNextValue(v);
         // Two quads over 8 ids; the second quad's end becomes 2^40, and SetData keeps the arrays
         // as they stand.
         offsets->SetValue(2, vtkIdType(1) << 40);
         auto polys = vtkSmartPointer<vtkCellArray>::New();
         polys->SetData(offsets, connectivity);
         poly->SetPolys(polys);
         writeDefault<vtkXMLPolyDataWriter>(poly, p);
       },
       "its Polys' last offset 1099511627776 lies beyond its connectivity of 8 ids"},
      {"poly data with a polygon of 2 points", "surface.vtp",
       [](const std::string& p) { writeTwoPointPolygon(p, false); }, "its polys' cell 1 has 2 points, fewer than 3"},
      {"poly data with a polygon of 2 points, in the parallel reader's form", "surface.vtp",
       [](const std::string& p) { writeTwoPointPolygon(p, true); }, "its polys' cell 1 has 2 points, fewer than 3"},
      // Polyhedra: VTK's reader sizes the faces by the last face offset and walks them by the
      // counts they hold before it compares anything.
      {"a last face offset of 2^40", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t*, int64_t* o) { o[2] = int64_t(1) << 40; }); },
       "its face offsets' last offset 1099511627776 lies beyond its faces of 62 ids"},
      {"a polyhedron of 1000 faces", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t* f, int64_t*) { f[0] = 1000; }); },
       "cell 0 is a polyhedron whose faces run beyond the face list"},
      {"a face of 1000 points", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t* f, int64_t*) { f[1] = 1000; }); },
       "cell 0 is a polyhedron whose faces run beyond the face list"},
      {"a face of -5 points", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t* f, int64_t*) { f[1] = -5; }); },
       "cell 0 is a polyhedron whose face 0 has -5 points, fewer than 3"},
      {"a face naming point 2^40", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t* f, int64_t*) { f[2] = int64_t(1) << 40; }); },
       "cell 0 is a polyhedron whose faces name points that do not exist"},
      // Found by the fuzzer: VTK's surface extraction threw std::length_error from a worker thread.
      {"a face naming another cell's point", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t* f, int64_t*) { f[2] = 15; }); },
       "cell 0 is a polyhedron whose face 0 names point 15, which is not one of its points"},
      {"face offsets that fall", "grid.vtu",
       [](const std::string& p) {
         // The first polyhedron's end becomes 40 and the last one's becomes 31, so the offsets
         // fall from cell 0 to cell 2; the expected reason passes over cell 1's -1.
         writePolyhedra(p, [](int64_t*, int64_t* o) {
           o[0] = 40;
           o[2] = 31;
         });
       },
       "cell 2's face offset 31 lies before the previous one, 40"},
      {"a face offset on a hexahedron", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t*, int64_t* o) { o[1] = 40; }); },
       "cell 1 of type 12 has the face offset 40, not -1"},
      {"a face offset short of its faces' end", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t*, int64_t* o) { o[0] = 30; }); },
       "cell 0 is a polyhedron whose faces end at 31, not at its face offset 30"},
      {"a face offset of -7", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t*, int64_t* o) { o[1] = -7; }); },
       "cell 1 has the face offset -7"},
      {"a polyhedron with the face offset -1", "grid.vtu",
       [](const std::string& p) { writePolyhedra(p, [](int64_t*, int64_t* o) { o[0] = -1; }); },
       "cell 0 is a polyhedron without its faces"},
      {"image data decompressing to 2 GiB", "volume.vti",
       [](const std::string& p) {
         // 1024 * 1024 * 256 points of one Float64 each are 2^28 * 8 = 2147483648 bytes, as many
         // zeros as the appended array promises.
         writeAppended(p, "ImageData", " WholeExtent=\"0 1023 0 1023 0 255\" Origin=\"0 0 0\" Spacing=\"1 1 1\"",
                       "Extent=\"0 1023 0 1023 0 255\"",
                       "<PointData Scalars=\"s\">\n<DataArray type=\"Float64\" Name=\"s\" format=\"appended\" "
                       "offset=\"@0\"/>\n</PointData>\n",
                       {zeroArray(2 * GiB)});
       },
       "its array 's' would hold 2147483648 bytes, more than the limit of 1073741824"},
      {"image data with 2^40 points", "volume.vti",
       [](const std::string& p) {
         auto image = vtkSmartPointer<vtkImageData>::New();
         // 4 * 4 * 4 points are written, then both extents are rewritten to 1048576 * 1048576 * 1
         // = 2^40 points.
         image->SetDimensions(4, 4, 4);
         image->AllocateScalars(VTK_FLOAT, 1);
         writeDefault<vtkXMLImageDataWriter>(image, p);
         std::string t = readAll(p);
         for (const char* attribute : {"WholeExtent", "Extent"}) {
           // The leading space keeps " Extent" from matching inside "WholeExtent"; the 3 added to
           // the name's length covers the space, the '=' and the quote.
           const size_t at = t.find(std::string(" ") + attribute + "=\"");
           const size_t from = at + std::strlen(attribute) + 3;
           t.replace(from, t.find('"', from) - from, "0 1048575 0 1048575 0 0");
         }
         std::ofstream(p, std::ios::binary) << t;
       },
       "its whole extent holds 1099511627776 points, more than the 357913941 a file may hold"},
      // Extents VTK's structured readers would read past their arrays with.
      {"an inverted whole extent", "volume.vti",
       [](const std::string& p) { writeWithWholeExtent(p, "31 0 0 23 0 15"); },
       "its whole extent '31 0 0 23 0 15' runs backwards along x"},
      {"a whole extent of 2^31 points along each axis", "volume.vti",
       [](const std::string& p) { writeWithWholeExtent(p, "0 2147483647 0 2147483647 0 2147483647"); },
       "its whole extent '0 2147483647 0 2147483647 0 2147483647' spans 2147483648 points along x, more than "
       "2147483647"},
      {"a whole extent from -2^31 to 2^31-1", "volume.vti",
       [](const std::string& p) { writeWithWholeExtent(p, "-2147483648 2147483647 0 23 0 15"); },
       "its whole extent '-2147483648 2147483647 0 23 0 15' spans 4294967296 points along x, more than "
       "2147483647"},
      {"a structured grid with an inverted whole extent", "grid.vts",
       [](const std::string& p) { writeWithWholeExtent(p, "31 0 0 23 0 15"); },
       "its whole extent '31 0 0 23 0 15' runs backwards along x"},
      {"a rectilinear grid with a whole extent of 2^31 points along y", "grid.vtr",
       [](const std::string& p) { writeWithWholeExtent(p, "0 31 0 2147483647 0 15"); },
       "its whole extent '0 31 0 2147483647 0 15' spans 2147483648 points along y, more than 2147483647"},
      // Legacy files: counts weighed before the legacy reader allocates, cells walked before it does.
      {"a legacy file stating 2^40 points", "legacy.vtk",
       [](const std::string& p) {
         // ASCII, with only one point's coordinates after the stated 2^40.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 1099511627776 float\n0 0 0\n";
       },
       "it states 1099511627776 points, more than the 357913941 a file may hold"},
      {"a legacy binary file stating more points than it holds", "legacy.vtk",
       [](const std::string& p) {
         // 10000000 points of 3 floats are 30000000 values, yet only 36 zero bytes, nine floats,
         // follow.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nBINARY\nDATASET UNSTRUCTURED_GRID\nPOINTS 10000000 "
                             "float\n"
                          << std::string(36, '\0');
       },
       "its points would take 30000000 values, more than the file holds"},
      {"a legacy polygon running past its list", "legacy.vtk",
       [](const std::string& p) {
         // One cell in a list of 4 values, whose first value claims 1000 points.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nPOLYGONS 1 4\n1000 0 1 2\n";
       },
       "its polygons' cell 0 states 1000 points, beyond the end of its list"},
      {"a legacy connectivity cut off by the next section", "legacy.vtk",
       [](const std::string& p) {
         // In the newer layout, offsets 0 and 3 ask for three connectivity values, but the next
         // section begins after two.
         std::ofstream(p) << "# vtk DataFile Version 5.1\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nPOLYGONS 2 3\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY vtktypeint64\n0 1\nPOINT_DATA 3\n";
       },
       "its polygons' connectivity holds 'POINT_DATA' where value 2 belongs"},
      {"a legacy cell list of 2^40 values", "legacy.vtk",
       [](const std::string& p) {
         // 2^40 values, at the 4 bytes each that the reason's 4398046511104 implies.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 "
                             "0 0 1 0\nCELLS 1 1099511627776\n3 0 1 2\n";
       },
       "its cells would hold 4398046511104 bytes, more than the limit of 1073741824"},
      // Legacy files VTK's legacy readers crash on, leak with or never finish: the check walks them
      // as the reader will and refuses them.
      {"a legacy version VTK cannot scan, with cells in the newer layout", "legacy.vtk",
       [](const std::string& p) {
         // The cells are read in the older layout, so the first value read is the word 'OFFSETS'.
         std::ofstream(p) << "# vtk DataFile Version 5.x\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 "
                             "0 0 1 0\nCELLS 2 3\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY vtktypeint64\n0 1 2\n";
       },
       "its cells hold 'OFFSETS' where value 0 belongs"},
      {"a legacy structured grid with an array named 'field...'", "legacy.vtk",
       [](const std::string& p) {
         // A SCALARS array whose name begins with 'field'.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET STRUCTURED_GRID\nDIMENSIONS 1 1 1\nPOINTS 1 "
                             "float\n0 0 0\nPOINT_DATA 1\nSCALARS fieldstrength float\nLOOKUP_TABLE default\n1\n";
       },
       "VTK's structured grid reader takes the word 'fieldstrength' for field data, which it cannot read there: its "
       "field array count is 'LOOKUP_TABLE', no whole number"},
      {"a legacy connectivity naming a point beyond the points", "legacy.vtk",
       [](const std::string& p) {
         // The last polygon names point 7, but only three points exist.
         std::ofstream(p) << "# vtk DataFile Version 5.1\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nPOLYGONS 2 3\nOFFSETS vtktypeint64\n0 3\nCONNECTIVITY vtktypeint64\n0 1 7\n";
       },
       "its polygons name point 7, but it has 3 points"},
      {"legacy cells before fewer points", "legacy.vtk",
       [](const std::string& p) {
         // CELLS comes before POINTS and names point 5 of the three points that follow.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nCELLS 1 4\n3 0 1 5\n"
                             "CELL_TYPES 1\n5\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
       },
       "its cells name point 5, but it has 3 points"},
      {"legacy field data of a type VTK does not know", "legacy.vtk",
       [](const std::string& p) {
         // A field array of 1 component and 2 tuples, with the type 'bogus'.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nFIELD FieldData 1\nvalues 1 2 "
                             "bogus\n1 2\n";
       },
       "the values of its field array 'values' have the value type 'bogus', which VTK's legacy reader does not know"},
      {"legacy cells stated twice", "legacy.vtk",
       [](const std::string& p) {
         // The same CELLS section appears twice.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 "
                             "0 0 1 0\nCELLS 1 4\n3 0 1 2\nCELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\n";
       },
       "it states its cells twice"},
      {"fewer legacy cell types than cells", "legacy.vtk",
       [](const std::string& p) {
         // Two cells but only one cell type.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 "
                             "0 0 1 0\nCELLS 2 8\n3 0 1 2\n3 0 1 2\nCELL_TYPES 1\n5\n";
       },
       "its 1 cell types do not match its 2 cells"},
      {"a legacy information entry of -5 values", "legacy.vtk",
       [](const std::string& p) {
         // An information entry stating -5 values.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nMETADATA\nINFORMATION 1\nNAME COMPONENT_RANGE LOCATION vtkDataArray\nDATA -5 0 1\n\n";
       },
       "the information entry 'COMPONENT_RANGE' of its points states -5 values"},
      // VTK's reader fails on the value, then looks for the next entry's line without end.
      {"a legacy information value beyond an int", "legacy.vtk",
       [](const std::string& p) {
         // 99999999999 is beyond an int's 2147483647, and a second entry follows it.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nMETADATA\nINFORMATION 2\nNAME FIELD_ASSOCIATION LOCATION vtkDataObject\nDATA "
                             "99999999999\nNAME UNITS_LABEL LOCATION vtkDataArray\nDATA K\n\n";
       },
       "the information entry 'FIELD_ASSOCIATION' of its points has no value"},
      {"300 blanks after a legacy array", "legacy.vtk",
       [](const std::string& p) {
         // 300 spaces follow the last coordinate before the line ends.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0"
                          << std::string(300, ' ') << "\nPOINT_DATA 3\n";
       },
       "its points are followed by 256 blanks, past which VTK's legacy reader never gets"},
      {"a legacy float beyond a float's range", "legacy.vtk",
       [](const std::string& p) {
         // 1e39 lies above the largest float, about 3.4e38; counting from 0, it is value 3.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1e39 0 0 0 1 "
                             "0\nVERTICES 1 2\n1 0\n";
       },
       "its points hold '1e39' where value 3 belongs"},
      // VTK's reader takes a line starting with a zero byte for the empty line that ends METADATA.
      {"legacy METADATA ended by a zero byte before a cut-off polygon", "legacy.vtk",
       [](const std::string& p) {
         // The line after METADATA starts with a zero byte, and the polygon then gives only 3 of
         // its 4 values.
         std::ofstream(p, std::ios::binary) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 "
                                               "0 0 1 0 0 0 1 0\nMETADATA\n"
                                            << std::string(1, '\0') << " zero\nPOLYGONS 1 4\n3 0 1\n";
       },
       "its polygons end before value 3"},
      {"a legacy polygon list holding a word", "legacy.vtk",
       [](const std::string& p) {
         // 'x' stands where the polygon's third point id belongs, value 3 counting from 0.
         std::ofstream(p) << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 "
                             "0\nPOLYGONS 1 4\n3 0 1 x\n";
       },
       "its polygons hold 'x' where value 3 belongs"},
      {"a legacy binary string of 2^30 bytes", "legacy.vtk",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary)
             << "# vtk DataFile Version 3.0\nx\nBINARY\nDATASET POLYDATA\nFIELD FieldData 1\nnames 1 1 string\n"
             << std::string("\0\0\0\0\x40\0\0\0", 8) << "ab\n";
       },
       "the values of its field array 'names' hold a string (value 0) of 1073741824 bytes, more than the file holds"},
      {"legacy point and cell data switching 80 times", "legacy.vtk",
       [](const std::string& p) {
         std::ofstream f(p);
         f << "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOINT_DATA 3\n";
         // 40 rounds of two switches make 80 switches after the opening POINT_DATA, above the 64
         // allowed.
         for (int i = 0; i < 40; ++i) f << "CELL_DATA 0\nPOINT_DATA 0\n";
       },
       "it switches between point and cell data more than 64 times"},
      {"a structured grid whose whole extent spans 2^30 points", "grid.vts",
       [](const std::string& p) { writeWithWholeExtent(p, "0 1023 0 1023 0 1023"); },
       "its whole extent holds 1073741824 points, more than the 357913941 a file may hold"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case's name to every failure reported inside the loop body.
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.file;
    c.write(file);
    // Image files are drawn as a volume and every other file as a surface.
    const bool volume = std::strstr(c.file, ".vti") != nullptr;
    // Each case rewrites the scene, so it always names the current case's file.
    std::ofstream(dir + "/scene.sce") << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames "
                                         "{ f { drawables {\n    d { type = "
                                      << (volume ? "Volume" : "Surface") << ", name = \"D\", data = \"" << c.file
                                      << "\" }\n  } } } }\n}\n";
    std::string out;
    // 1 is the exit code for a scene that cannot be loaded. A crash or a broken limit gives 128
    // plus a signal number, or some other code, and fails here.
    EXPECT_EQ(runLimited(dir + "/scene.sce", out), 1) << out;
    EXPECT_NE(out.find("cannot be loaded: Frame set 'S', frame 0: "), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("the data file '") + c.file + "' cannot be read: " + c.reason), std::string::npos)
        << out;
    ::unlink(file.c_str());
  }
  // Sound polyhedra in that layout load.
  writePolyhedra(dir + "/grid.vtu", [](int64_t*, int64_t*) {});
  // The unchanged polyhedra layout, run under the same limit.
  std::ofstream(dir + "/scene.sce")
      << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames { f { drawables {\n    d { type "
         "= Surface, name = \"D\", data = \"grid.vtu\" }\n  } } } }\n}\n";
  {
    std::string out;
    // Exit 0, and the inspector's count line for the 16 points.
    EXPECT_EQ(runLimited(dir + "/scene.sce", out), 0) << out;
    EXPECT_NE(out.find("grid.vtu: 16 points, 14 cells"), std::string::npos) << out;
  }
  // The same scene with a sound file loads within the limit: the limit leaves room for reading.
  writeDefault<vtkXMLUnstructuredGridWriter>(hexahedra(20), dir + "/grid.vtu");
  // hexahedra(20) has 9261 points and 8000 cells, read here under the same limit.
  std::ofstream(dir + "/scene.sce")
      << "format = quonix-scene\nversion = 1\nframeSets {\n  s { title = \"S\", frames { f { drawables {\n    d { type "
         "= Surface, name = \"D\", data = \"grid.vtu\" }\n  } } } }\n}\n";
  std::string out;
  EXPECT_EQ(runLimited(dir + "/scene.sce", out), 0) << out;
  // rm -rf also removes the piece files that the piece-list cases wrote beside their lists.
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Sound files of every layout VTK's writers give (the fuzzers' seeds: appended raw or base64,
// compressed with zlib or LZ4 or not, inline binary, ASCII; grids, surfaces and images; grids of
// polyhedra in four of those layouts) pass the checks and load.
TEST(DamagedDataFiles, SoundFilesOfEveryLayoutPassTheChecks) {
  // The seed files are read from the source tree named by this variable, and the test stops
  // without it.
  const char* source = std::getenv("QUONIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  char folder[] = "/tmp/quonix-layouts-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  int files = 0;
  for (const char* kind : {"vtu", "vtp", "vti"}) {
    // Seven layouts for each kind and four more for grids: 11 + 7 + 7 = 25 files, the count
    // checked at the end.
    std::vector<std::string> layouts{"default", "zlib_raw_h64", "plain_base64", "plain_raw", "ascii", "binary", "lz4"};
    if (std::string(kind) == "vtu")
      for (const char* polyhedra : {"poly_default", "poly_ascii", "poly_raw", "poly_binary_lz4"})
        layouts.push_back(polyhedra);
    for (const std::string& layout : layouts) {
      SCOPED_TRACE(std::string(kind) + " " + layout);
      const std::string seed = std::string(source) + "/tests/fuzz/corpus/data_" + kind + "/" + layout;
      const std::string path = dir + "/data." + kind;
      // Each seed is copied to data.<kind>, so its extension matches its kind; the same path is
      // reused each time.
      std::ofstream(path, std::ios::binary) << readAll(seed);
      std::string why;
      // Both the check on its own and a full load must accept the file.
      EXPECT_TRUE(DataFileCheck::checkFile(path, why)) << why;
      Properties drawable;
      drawable.set("data", std::string("data.") + kind);
      // The loader resolves the drawable's "data" value against dir.
      SceneDataLoader loader(dir);
      std::string error;
      // Images are asked for as ImageData and everything else as AnyData.
      EXPECT_TRUE(loader.load(
          drawable, "data", std::string(kind) == "vti" ? SceneDataLoader::ImageData : SceneDataLoader::AnyData, error))
          << error;
      ++files;
    }
  }
  // 25 proves that every seed was tried.
  EXPECT_EQ(files, 25);
  std::system(("rm -rf '" + dir + "'").c_str());
}
