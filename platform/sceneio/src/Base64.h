#pragma once
// Base64 text as VTK's XML writers encode binary data, decoded for the parallel readers and for
// DataFileCheck alike. A table lookup per character: the readers decode whole files with it.
#include <cstddef>
#include <cstdint>

namespace Base64 {

// Decodes `quads` groups of four characters into out (room for quads * 3 bytes); a group with
// padding ('=') ends the text. The bytes written, or -1 when a character is no base64 digit.
ptrdiff_t decode(const char* text, size_t quads, uint8_t* out);

}  // namespace Base64
