/*
 * Checks whether two VTK readers gave the same data, and gives each test a scratch folder.
 * sameArray compares name, element type, component and tuple counts, then the raw value bytes.
 * expectSameAttributes applies it to each array of one attribute set and compares which array
 * fills each attribute role. TemporaryFolder removes its folder with everything in it when
 * destroyed, and rewriteFile lets a test damage a written file in place.
 */
#pragma once
// Comparing what two readers give, array by array and byte by byte, and a folder for the files a
// test writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>

// Returns an AssertionResult rather than a bool, so a failing EXPECT_TRUE prints the array and
// what differed; unnamed arrays are reported as "(unnamed)", and two unnamed arrays count as the
// same name.
inline ::testing::AssertionResult sameArray(vtkDataArray* a, vtkDataArray* b) {
  if (!a || !b) return ::testing::AssertionFailure() << "missing array";
  const std::string name = a->GetName() ? a->GetName() : "(unnamed)";
  if (std::string(b->GetName() ? b->GetName() : "(unnamed)") != name)
    return ::testing::AssertionFailure() << "names " << name << " and " << (b->GetName() ? b->GetName() : "(unnamed)");
  if (a->GetDataType() != b->GetDataType() || a->GetNumberOfComponents() != b->GetNumberOfComponents() ||
      a->GetNumberOfTuples() != b->GetNumberOfTuples())
    return ::testing::AssertionFailure() << name << ": types " << a->GetDataTypeAsString() << "/"
                                         << b->GetDataTypeAsString() << ", " << a->GetNumberOfComponents() << "/"
                                         << b->GetNumberOfComponents() << " components, " << a->GetNumberOfTuples()
                                         << "/" << b->GetNumberOfTuples() << " tuples";
  // Value count times element size, for example 4 tuples of 3 doubles gives 12 x 8 = 96 bytes; the
  // shapes already match, so one size serves both, and an empty array skips memcmp.
  const size_t bytes = size_t(a->GetNumberOfValues()) * size_t(a->GetDataTypeSize());
  if (bytes && std::memcmp(a->GetVoidPointer(0), b->GetVoidPointer(0), bytes) != 0)
    return ::testing::AssertionFailure() << name << ": values differ";
  return ::testing::AssertionSuccess();
}

inline void expectSameAttributes(vtkDataSetAttributes* a, vtkDataSetAttributes* b) {
  ASSERT_EQ(a->GetNumberOfArrays(), b->GetNumberOfArrays());
  for (int i = 0; i < a->GetNumberOfArrays(); ++i) {
    EXPECT_STREQ(a->GetArrayName(i), b->GetArrayName(i));
    EXPECT_TRUE(sameArray(a->GetArray(i), b->GetArray(a->GetArrayName(i))));
  }
  auto name = [](vtkAbstractArray* array) { return std::string(array && array->GetName() ? array->GetName() : ""); };
  // For each attribute role, such as scalars or vectors, compares the name of the array holding
  // it, with an empty name where no array holds the role.
  for (int attribute = 0; attribute < vtkDataSetAttributes::NUM_ATTRIBUTES; ++attribute)
    EXPECT_EQ(name(a->GetAbstractAttribute(attribute)), name(b->GetAbstractAttribute(attribute)))
        << vtkDataSetAttributes::GetAttributeTypeAsString(attribute);
}

inline std::string temporaryFolder() {
  char folder[] = "/tmp/quonix-data-XXXXXX";
  // mkdtemp fills in the trailing XXXXXX in place and returns null on failure; the empty path then
  // tells the caller and the destructor that there is no folder.
  return mkdtemp(folder) ? folder : "";
}

// A temporary folder, removed with what it holds when the test ends.
struct TemporaryFolder {
  TemporaryFolder() : path(temporaryFolder()) {}
  ~TemporaryFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  // Copying is deleted, so only one holder removes the folder.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  std::string path;
};

// The file's bytes passed through damage.
inline void rewriteFile(const std::string& path, const std::function<void(std::string&)>& damage) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  damage(text);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
