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
