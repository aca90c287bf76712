#pragma once
// Control and inspection of the simulated headset behind openvr.h, for tests and tools.
// The program itself never includes this header: it sees only the VR runtime interface.
#include <cstdint>
#include <string>
#include <vector>

namespace vrsim {

// One haptic pulse a controller received.
struct HapticPulse {
  uint64_t frame;          // the script's frame (see poseFrameCount) when it was triggered
  uint32_t deviceIndex;
  uint32_t axis;
  uint16_t durationMicroSec;
};

// Shuts down any running session and makes the next VR_InitInternal build the simulated
// world from this script text instead of the QUONIX_VRSIM_SCRIPT file (or "vrsim.txt" beside
// "config.ini"). sourceName names the text in error messages. Returns the script's errors
// (each "name:line: message"); lines with errors are skipped, the rest is used.
std::vector<std::string> useScript(const std::string& text, const std::string& sourceName = "script");
// Shuts down any running session; the next initialisation reads the script file again.
void useScriptFile();

// Where the current world's script came from ("" when the defaults run unscripted) and the
// errors its lines had.
std::string scriptName();
std::vector<std::string> scriptErrors();

// The script's frame: pose frames begun (WaitGetPoses calls) but for start-up frames and those
// a "hold-file" line holds; and every frame submitted (both eyes) in this world.
uint64_t poseFrameCount();
uint64_t submittedFrameCount();

// Every haptic pulse delivered to a controller, oldest first.
std::vector<HapticPulse> hapticPulses();

// One line of the frame log (QUONIX_VRSIM_FRAME_LOG), which every submitted frame appends to:
// the script's frame, 0 for a frame it does not count (a start-up frame, or one a "hold-file"
// line holds), and when it was submitted, in seconds on a steady clock from the runtime's first
// use.
struct FrameLogLine {
  uint64_t frame = 0;
  double seconds = 0;
};
// Any thread, any process: the lines of the frame log at path, oldest first; none when there is
// no such file. A line still being written is left out.
std::vector<FrameLogLine> readFrameLog(const std::string& path);

// Begins the next pose frame without waiting, as WaitGetPoses does (tests of the system
// interface alone use it).
void advanceFrame();

}  // namespace vrsim
