#pragma once
// The frame log (QUONIX_VRSIM_FRAME_LOG): one line "FRAME SECONDS" per submitted frame. Written
// here and read back by readFrameLog (VRSimulator.h), so that the format has one place.
#include <cstdint>
#include <string>

namespace vrsim {

// Appends the frame's line to the file at path (created when missing); false, with errno set,
// when it cannot be written.
bool appendFrameLog(const std::string& path, uint64_t frame, double seconds);

}  // namespace vrsim
