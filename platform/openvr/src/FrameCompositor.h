#pragma once
// The compositor's record of frames: pacing of WaitGetPoses, the eyes submitted for the frame
// in progress, timings of presented frames, capture of submitted eyes to PNG files and the
// clean end of the program after a number of frames. Guarded by the runtime's mutex.
//
// Only counted frames are numbered, captured and count for the end: a program that asked for
// the debug interface before its first frame has its frames counted from the first one after
// its "scene shown" profiler event (the frames before are its start-up frames), and the frames
// a script holds on its frame (SimWorld::holding) are not counted either.
#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "openvr.h"

namespace vrsim {

class SimWorld;

class FrameCompositor {
 public:
  FrameCompositor();

  // Reads QUONIX_VRSIM_CAPTURE_DIR, QUONIX_VRSIM_CAPTURE_EVERY, QUONIX_VRSIM_CAPTURE_FRAMES,
  // QUONIX_VRSIM_EXIT_AFTER and QUONIX_VRSIM_FRAME_LOG (at every initialisation).
  void configureFromEnvironment();
  // Forgets every frame (a new world).
  void reset();

  // Time to wait until the next display period begins at rate Hz (0: none); at most one period.
  double secondsUntilNextFrame(double rate) const;
  float frameTimeRemaining(double rate) const;
  // A new frame begins (WaitGetPoses returned): an eye submitted without its partner is dropped.
  // An uncounted frame keeps the script's frame number.
  void beginFrame(bool counted = true);

  // The program asked for the debug interface: when no frame was counted yet, frames are not
  // counted until the program's "scene shown" profiler event.
  void awaitSceneShown();
  // A profiler event the program emitted.
  void profilerEvent(const std::string& text);
  // False while frames wait for the program's "scene shown" event.
  bool countsFrames() const { return !_awaitingSceneShown; }

  vr::EVRCompositorError submit(SimWorld& world, vr::EVREye eye, const vr::Texture_t* texture);
  void clearLastSubmittedFrame();
  bool frameTiming(vr::Compositor_FrameTiming* timing, uint32_t framesAgo) const;
  // Complete frames (both eyes), counted or not.
  uint64_t submittedFrames() const { return _submitted; }

  // Seconds on the runtime's clock (steady, from the first use of the runtime).
  static double now();

 private:
  struct EyeImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // bottom row first, as OpenGL reads it
  };

  bool wantsCapture(uint64_t frame) const;
  void completeFrame(SimWorld& world, bool counted);
  void writeCapture(uint64_t frame);

  std::string _captureDir;
  // Appended a line "FRAME SECONDS" per submitted frame; FRAME is 0 for an uncounted one.
  std::string _frameLog;
  uint64_t _captureEvery = 0;
  std::set<uint64_t> _captureFrames;
  uint64_t _exitAfter = 0;
  bool _exitSent = false;

  uint64_t _submitted = 0;  // complete frames (both eyes)
  uint64_t _counted = 0;    // of those, the counted ones: the number of the last
  int _eyesSubmitted = 0;   // bits of the frame in progress
  bool _frameCounted = true;  // the frame in progress counts
  bool _awaitingSceneShown = false;
  bool _sceneShown = false;
  EyeImage _eyes[2];
  bool _captureFailed = false;  // reported once
  bool _writeFailed = false;
  bool _frameLogFailed = false;
  std::deque<vr::Compositor_FrameTiming> _timings;  // newest first
};

}  // namespace vrsim
