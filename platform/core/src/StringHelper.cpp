#include "StringHelper.h"

#include <iterator>

#include <vtk_utf8.h>

namespace {
bool isScalarValue(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }
}  // namespace

void StringHelper::appendUtf8(std::string& out, uint32_t cp) {
  utf8::append(isScalarValue(cp) ? cp : 0xFFFD, std::back_inserter(out));
}

std::string StringHelper::toString(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    // Wide strings of two bytes a character hold UTF-16: a surrogate pair is one code point.
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      const uint32_t lo = static_cast<uint32_t>(text[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::wstring StringHelper::toWString(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  // The valid stretches convert as they stand; each byte where no valid sequence starts becomes
  // U+FFFD, and the search goes on from the next byte.
  for (auto from = text.begin(); from != text.end();) {
    const auto bad = utf8::find_invalid(from, text.end());
    if (sizeof(wchar_t) == 2)
      utf8::unchecked::utf8to16(from, bad, std::back_inserter(out));
    else
      utf8::unchecked::utf8to32(from, bad, std::back_inserter(out));
    if (bad == text.end()) break;
    out += wchar_t(0xFFFD);
    from = bad + 1;
  }
  return out;
}
