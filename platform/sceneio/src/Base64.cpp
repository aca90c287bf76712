/*
 * Decodes base64 text a group of four characters at a time, looking each character up in a
 * 256-entry table of digit values and stopping at the first group with padding.
 */
#include "Base64.h"

#include <cstring>

namespace {

// Digit values, -1 for characters that are none.
struct Table {
  signed char value[256];
  Table() {
    std::memset(value, -1, sizeof(value));
    const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(digits[i])] = static_cast<signed char>(i);
  }
};
// Built once at static initialization, so decoding only indexes it.
const Table table;

inline int digit(char c) { return table.value[static_cast<unsigned char>(c)]; }

}  // namespace

ptrdiff_t Base64::decode(const char* c, size_t quads, uint8_t* out) {
  uint8_t* w = out;
  for (size_t q = 0; q < quads; ++q, c += 4) {
    const int a = digit(c[0]), b = digit(c[1]);
    if (a < 0 || b < 0) return -1;
    *w++ = uint8_t((a << 2) | (b >> 4));
    // Padding here keeps one byte from this group and ends the whole decode, leaving later groups
    // unread.
    if (c[2] == '=') break;
    const int d = digit(c[2]);
    if (d < 0) return -1;
    *w++ = uint8_t(((b & 15) << 4) | (d >> 2));
    if (c[3] == '=') break;
    const int e = digit(c[3]);
    if (e < 0) return -1;
    *w++ = uint8_t(((d & 3) << 6) | e);
  }
  // At most quads * 3.
  return w - out;
}
