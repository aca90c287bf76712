#pragma once
// Wide <-> narrow conversion; narrow strings are UTF-8 throughout the program.
#include <cstdint>
#include <string>

class StringHelper {
 public:
  // Invalid code points become U+FFFD.
  static std::string toString(const std::wstring& text);
  // Invalid UTF-8 sequences become U+FFFD, one per bad byte.
  static std::wstring toWString(const std::string& text);
  // The code point's UTF-8 bytes onto out; a surrogate (U+D800..U+DFFF) or a value past
  // U+10FFFF becomes U+FFFD.
  static void appendUtf8(std::string& out, uint32_t codePoint);
};
