// UTF-8 encoding of single code points and the \u escapes of the properties text form, which
// share it: every code point that cannot stand in UTF-8 becomes U+FFFD.
#include <gtest/gtest.h>

#include "Properties.h"
#include "StringHelper.h"

TEST(StringHelper, AppendUtf8EncodesValidCodePointsAndReplacesTheRest) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    uint32_t codePoint;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, replacement},  // lone high surrogate
      {0xDBFF, replacement},
      {0xDC00, replacement},  // lone low surrogate
      {0xDFFF, replacement},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, replacement},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, replacement},  // past the last code point
      {0xFFFFFFFF, replacement},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    StringHelper::appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << "U+" << c.codePoint;
  }
}

TEST(StringHelper, EscapedCodePointsInPropertiesTextAreValidUtf8) {
  const struct {
    std::string escaped;
    std::string text;
  } cases[] = {
      {"\\u0041", "A"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},             // a pair is one code point
      {"\\ud83d\\ude00x", "\xF0\x9F\x98\x80x"},
      {"\\uD83Dx", "\xEF\xBF\xBDx"},                      // lone high surrogate
      {"\\uDE00", "\xEF\xBF\xBD"},                        // lone low surrogate
      {"\\uD83D\\u0041", "\xEF\xBF\xBD" "A"},             // high surrogate without its low half
      {"\\uD83D\\uD83D\\uDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    Properties p;
    std::string error;
    ASSERT_TRUE(Properties::fromText("s = \"" + c.escaped + "\"\n", p, &error)) << c.escaped << ": " << error;
    EXPECT_EQ(p.getString("s"), c.text) << c.escaped;
  }
  Properties p;
  std::string error;
  EXPECT_FALSE(Properties::fromText("s = \"\\uD83D\\uDE0\"\n", p, &error));
  EXPECT_NE(error.find("bad \\u escape"), std::string::npos) << error;
}

// Bytes that are no UTF-8 (as a file name or a scene's text may hold) become U+FFFD, one for
// each byte of a sequence that is cut short, overlong, a surrogate or past U+10FFFF, and the
// rest stays; wide text of code points UTF-8 cannot hold comes back with U+FFFD in their place.
TEST(StringHelper, InvalidTextIsReplacedNeverThrown) {
  const struct {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"plain", L"plain"},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
      {"a\x80z", L"a\uFFFDz"},                      // a trail byte alone
      {"a\xFF\xFEz", L"a\uFFFD\uFFFDz"},            // bytes that never begin a sequence
      {"a\xC3", L"a\uFFFD"},                        // cut short at the end
      {"a\xE2\x82", L"a\uFFFD\uFFFD"},
      {"a\xF0\x9F\x98", L"a\uFFFD\uFFFD\uFFFD"},
      {"\xC3z", L"\uFFFDz"},                        // cut short by an ASCII byte
      {"\xC0\x80z", L"\uFFFD\uFFFDz"},              // overlong NUL
      {"\xE0\x80\xAFz", L"\uFFFD\uFFFD\uFFFDz"},    // overlong '/'
      {"\xED\xA0\x80z", L"\uFFFD\uFFFD\uFFFDz"},    // an encoded surrogate
      {"\xF4\x90\x80\x80z", L"\uFFFD\uFFFD\uFFFD\uFFFDz"},  // past U+10FFFF
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringHelper::toWString(c.bytes), c.wide) << ::testing::PrintToString(c.bytes);
    // Valid text goes back to the same bytes; replaced text to U+FFFD's.
    const std::string back = StringHelper::toString(StringHelper::toWString(c.bytes));
    EXPECT_EQ(StringHelper::toWString(back), c.wide) << ::testing::PrintToString(c.bytes);
  }
  if (sizeof(wchar_t) == 4) {
    const std::wstring wide = {L'a', wchar_t(0xD800), wchar_t(0x110000), L'z'};
    EXPECT_EQ(StringHelper::toString(wide), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  }
}
