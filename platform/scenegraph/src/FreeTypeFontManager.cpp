#include "kvg/FreeTypeFontManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include <vtkCellArray.h>
#include <vtkContourTriangulator.h>
#include <vtkFreeTypeTools.h>
#include <vtkIntArray.h>
#include <vtkPath.h>
#include <vtkPoints.h>
#include <vtkStdString.h>
#include <vtkTextProperty.h>
#include <vtkUnicodeString.h>

#include "StringHelper.h"

namespace kvg {

namespace {
bool isFontFile(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension == ".ttf" || extension == ".otf";
}
// Glyph outlines are taken at this size; curves are flattened into this many segments.
constexpr int kOutlineSize = 64;
constexpr int kCurveSegments = 6;

// The path's contours as closed polylines, its curves flattened.
vtkSmartPointer<vtkPolyData> flatten(vtkPath* path) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  vtkPoints* in = path->GetPoints();
  vtkIntArray* codes = path->GetCodes();
  std::vector<vtkIdType> contour;
  auto close = [&] {
    if (contour.size() >= 3) {
      contour.push_back(contour.front());
      lines->InsertNextCell(vtkIdType(contour.size()), contour.data());
    }
    contour.clear();
  };
  double last[3] = {0, 0, 0};
  auto add = [&](const double p[3]) {
    contour.push_back(points->InsertNextPoint(p));
    std::copy(p, p + 3, last);
  };
  const vtkIdType n = in ? in->GetNumberOfPoints() : 0;
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    in->GetPoint(i, p);
    switch (codes->GetValue(i)) {
      case vtkPath::MOVE_TO:
        close();
        add(p);
        break;
      case vtkPath::CONIC_CURVE: {
        if (i + 1 >= n) break;
        double end[3], from[3];
        in->GetPoint(++i, end);
        std::copy(last, last + 3, from);
        for (int s = 1; s <= kCurveSegments; ++s) {
          const double t = double(s) / kCurveSegments, u = 1 - t;
          const double q[3] = {u * u * from[0] + 2 * u * t * p[0] + t * t * end[0],
                               u * u * from[1] + 2 * u * t * p[1] + t * t * end[1], 0};
          add(q);
        }
        break;
      }
      case vtkPath::CUBIC_CURVE: {
        if (i + 2 >= n) break;
        double c2[3], end[3], from[3];
        in->GetPoint(++i, c2);
        in->GetPoint(++i, end);
        std::copy(last, last + 3, from);
        for (int s = 1; s <= kCurveSegments; ++s) {
          const double t = double(s) / kCurveSegments, u = 1 - t;
          const double q[3] = {
              u * u * u * from[0] + 3 * u * u * t * p[0] + 3 * u * t * t * c2[0] + t * t * t * end[0],
              u * u * u * from[1] + 3 * u * u * t * p[1] + 3 * u * t * t * c2[1] + t * t * t * end[1], 0};
          add(q);
        }
        break;
      }
      default:
        add(p);
        break;
    }
  }
  close();
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetLines(lines);
  return data;
}

// The font file's face for looking up its glyphs, opened once and kept for the process, in a
// FreeType library of its own (VTK's may be in use elsewhere); null when FreeType cannot open it.
// Called with the FreeType mutex held.
FT_Face faceOf(const std::string& font) {
  static FT_Library library = nullptr;
  static std::map<std::string, FT_Face> faces;
  auto known = faces.find(font);
  if (known != faces.end()) return known->second;
  FT_Face face = nullptr;
  if ((library || FT_Init_FreeType(&library) == 0) && FT_New_Face(library, font.c_str(), 0, &face) != 0)
    face = nullptr;
  faces.emplace(font, face);
  return face;
}

// VTK 9.1's text overloads for std::string take each byte for a character and drop every one
// beyond ASCII; the deprecated vtkUnicodeString ones decode UTF-8.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The text as the font can draw it, decoded from UTF-8: a character the font has no glyph for
// becomes U+FFFD, or "?" where the font lacks that too, so that it shows rather than vanishes.
// Control characters (line breaks) stay as they are.
vtkUnicodeString drawableText(const std::string& text, FT_Face face) {
  std::wstring characters = StringHelper::toWString(text);
  if (face) {
    const wchar_t missing = FT_Get_Char_Index(face, 0xFFFD) != 0 ? wchar_t(0xFFFD) : L'?';
    for (wchar_t& c : characters)
      if (uint32_t(c) >= 0x20 && FT_Get_Char_Index(face, FT_ULong(c)) == 0) c = missing;
  }
  return vtkUnicodeString::from_utf8(StringHelper::toString(characters));
}

bool stringToPath(vtkFreeTypeTools* tools, vtkTextProperty* property, const vtkUnicodeString& text, vtkPath* path) {
  return tools->StringToPath(property, text, 72, path);
}

// Width in pixels of the characters as drawn with the property; 0 when they cannot be measured.
int textWidth(vtkFreeTypeTools* tools, vtkTextProperty* property, const std::wstring& characters) {
  int box[4] = {0, 0, 0, 0};
  if (characters.empty() ||
      !tools->GetBoundingBox(property, vtkUnicodeString::from_utf8(StringHelper::toString(characters)), 72, box))
    return 0;
  return box[1] - box[0] + 1;
}

bool renderString(vtkFreeTypeTools* tools, vtkTextProperty* property, const std::wstring& characters,
                  vtkImageData* image, int dimensions[2]) {
  return tools->RenderString(property, vtkUnicodeString::from_utf8(StringHelper::toString(characters)), 72, image,
                             dimensions);
}

#pragma GCC diagnostic pop
// VTK's FreeType tools keep one face cache for the process; scenes are built, and titles drawn,
// on several threads.
std::mutex g_freeTypeMutex;
}  // namespace

FreeTypeFontManager& FreeTypeFontManager::getSingleton() {
  static FreeTypeFontManager manager;
  return manager;
}

bool FreeTypeFontManager::addFontDirectory(const std::wstring& folder, bool recursive) {
  const std::filesystem::path root(StringHelper::toString(folder));
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return false;
  std::vector<std::string> found;
  auto consider = [&](const std::filesystem::directory_entry& entry) {
    std::error_code e;
    if (entry.is_regular_file(e) && isFontFile(entry.path())) found.push_back(entry.path().string());
  };
  if (recursive) {
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
      consider(*it);
  } else {
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
      consider(*it);
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  for (const std::string& file : found)
    if (std::find(_fontFiles.begin(), _fontFiles.end(), file) == _fontFiles.end()) _fontFiles.push_back(file);
  return true;
}

std::vector<std::string> FreeTypeFontManager::getFontFiles() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _fontFiles;
}

std::string FreeTypeFontManager::getDefaultFontFile() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _defaultFontFile;
}

void FreeTypeFontManager::setDefaultFontFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  _defaultFontFile = path;
}

vtkSmartPointer<vtkPolyData> FreeTypeFontManager::textOutline(const std::string& text) const {
  const std::string font = getDefaultFontFile();
  vtkFreeTypeTools* tools = vtkFreeTypeTools::GetInstance();
  if (font.empty() || text.empty() || !tools) return nullptr;
  auto property = vtkSmartPointer<vtkTextProperty>::New();
  property->SetFontFamily(VTK_FONT_FILE);
  property->SetFontFile(font.c_str());
  property->SetFontSize(kOutlineSize);
  property->SetJustificationToLeft();
  property->SetVerticalJustificationToBottom();
  // The capital's height sets the scale, as the stroke font's letters are one unit high.
  auto capital = vtkSmartPointer<vtkPath>::New();
  auto glyphs = vtkSmartPointer<vtkPath>::New();
  {
    std::lock_guard<std::mutex> lock(g_freeTypeMutex);
    if (!tools->StringToPath(property, vtkStdString("H"), 72, capital) ||
        !stringToPath(tools, property, drawableText(text, faceOf(font)), glyphs))
      return nullptr;
  }
  double capitalBounds[6];
  capital->GetBounds(capitalBounds);
  const double capitalHeight = capitalBounds[3] - capitalBounds[2];
  if (!(capitalHeight > 0) || glyphs->GetNumberOfPoints() == 0) return nullptr;

  vtkSmartPointer<vtkPolyData> contours = flatten(glyphs);
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  // Outlines and the holes in them run opposite ways: the holes stay open.
  const double normal[3] = {0, 0, -1};
  if (!vtkContourTriangulator::TriangulateContours(contours, 0, contours->GetNumberOfLines(), triangles, normal) ||
      triangles->GetNumberOfCells() == 0)
    return nullptr;
  vtkPoints* points = contours->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    double p[3];
    points->GetPoint(i, p);
    points->SetPoint(i, p[0] / capitalHeight, (p[1] - capitalBounds[2]) / capitalHeight, 0);
  }
  auto outline = vtkSmartPointer<vtkPolyData>::New();
  outline->SetPoints(points);
  outline->SetPolys(triangles);
  return outline;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
vtkSmartPointer<vtkImageData> FreeTypeFontManager::renderText(const std::string& text, vtkTextProperty* style,
                                                              int maxWidth) const {
  vtkFreeTypeTools* tools = vtkFreeTypeTools::GetInstance();
  if (text.empty() || !tools) return nullptr;
  const std::string font = getDefaultFontFile();
  auto property = vtkSmartPointer<vtkTextProperty>::New();
  if (style) property->ShallowCopy(style);
  property->SetOrientation(0.0);
  property->SetJustificationToLeft();
  property->SetVerticalJustificationToBottom();
  if (!font.empty()) {
    property->SetFontFamily(VTK_FONT_FILE);
    property->SetFontFile(font.c_str());
  }

  std::lock_guard<std::mutex> lock(g_freeTypeMutex);
  FT_Face face = font.empty() ? nullptr : faceOf(font);
  std::wstring characters = face ? StringHelper::toWString(drawableText(text, face).utf8_str())
                                 : StringHelper::toWString(strokeFontText(text));
  // Line breaks would stack the title; it is one line.
  for (wchar_t& c : characters)
    if (uint32_t(c) < 0x20) c = L' ';
  if (maxWidth > 0 && textWidth(tools, property, characters) > maxWidth) {
    const std::wstring ellipsis = face && FT_Get_Char_Index(face, 0x2026) != 0 ? std::wstring(1, wchar_t(0x2026)) : L"...";
    // The longest beginning that fits with the ellipsis after it.
    size_t fits = 0, tooLong = characters.size();
    auto shortened = [&](size_t n) {
      std::wstring head = characters.substr(0, n);
      while (!head.empty() && head.back() == L' ') head.pop_back();
      return head + ellipsis;
    };
    while (tooLong - fits > 1) {
      const size_t middle = (fits + tooLong) / 2;
      if (textWidth(tools, property, shortened(middle)) <= maxWidth)
        fits = middle;
      else
        tooLong = middle;
    }
    characters = shortened(fits);
  }

  auto drawn = vtkSmartPointer<vtkImageData>::New();
  int size[2] = {0, 0};
  if (!renderString(tools, property, characters, drawn, size) || size[0] <= 0 || size[1] <= 0 ||
      drawn->GetNumberOfScalarComponents() != 4 || drawn->GetScalarType() != VTK_UNSIGNED_CHAR)
    return nullptr;
  // The tools round the image up to powers of two: only the text's own pixels are kept.
  int extent[6];
  drawn->GetExtent(extent);
  size[0] = std::min(size[0], extent[1] - extent[0] + 1);
  size[1] = std::min(size[1], extent[3] - extent[2] + 1);
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(size[0], size[1], 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
  for (int y = 0; y < size[1]; ++y) {
    const auto* from = static_cast<const unsigned char*>(drawn->GetScalarPointer(extent[0], extent[2] + y, extent[4]));
    auto* to = static_cast<unsigned char*>(image->GetScalarPointer(0, y, 0));
    std::copy(from, from + size_t(size[0]) * 4, to);
  }
  return image;
}
#pragma GCC diagnostic pop

std::string FreeTypeFontManager::strokeFontText(const std::string& text) {
  std::wstring characters = StringHelper::toWString(text);
  for (wchar_t& c : characters)
    if (uint32_t(c) > 0x7E) c = L'?';
  return StringHelper::toString(characters);
}

void FreeTypeFontManager::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _fontFiles.clear();
  _defaultFontFile.clear();
}

}  // namespace kvg

bool setDefaultKvgFont() {
  kvg::FreeTypeFontManager& fonts = kvg::FreeTypeFontManager::getSingleton();
  const std::vector<std::string> files = fonts.getFontFiles();
  if (files.empty()) return false;
  fonts.setDefaultFontFile(files.front());
  return true;
}
