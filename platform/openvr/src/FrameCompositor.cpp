/*
 * Collects the two eye textures of each submitted frame. Once both eyes have arrived, it records a
 * frame timing, may save the eyes as PNG files, appends a frame-log line and can end the process
 * after a set count. Environment variables read by configureFromEnvironment choose which counted
 * frames are captured, where the log goes and when to exit, while reset clears the per-session
 * counters. _submitted numbers every completed frame, and _counted numbers only the counted ones,
 * which drive capture and exit.
 */
#include "FrameCompositor.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "FrameLog.h"
#include "PngWriter.h"
#include "SimWorld.h"
#include "TextureReadback.h"
#include "VRProfilerEvents.h"

namespace vrsim {

namespace {

// Bounds the history of completed frames, so frameTiming can look back at most 255 frames.
const size_t kTimingsKept = 256;

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A positive whole number from the environment, 0 when absent; a bad value is reported.
uint64_t positiveFromEnvironment(const char* name) {
  const std::string text = environment(name);
  if (text.empty()) return 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // strtoull would accept "-3" by negating it, so a leading '-' is refused explicitly. Trailing
  // text and zero are refused too: "12x" and "0" both yield 0 with a warning.
  if (*end != '\0' || text[0] == '-' || v == 0) {
    std::cerr << "vrsim: " << name << "=" << text << " is not a positive whole number; ignored"
              << std::endl;
    return 0;
  }
  return v;
}

}  // namespace

// Starts now()'s clock no later than the first compositor's construction, so times count from
// about then.
FrameCompositor::FrameCompositor() { now(); }

double FrameCompositor::now() {
  static const auto epoch = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

void FrameCompositor::configureFromEnvironment() {
  _captureDir = environment("QUONIX_VRSIM_CAPTURE_DIR");
  _captureEvery = positiveFromEnvironment("QUONIX_VRSIM_CAPTURE_EVERY");
  _captureFrames.clear();
  const std::string frames = environment("QUONIX_VRSIM_CAPTURE_FRAMES");
  std::stringstream list(frames);
  std::string item;
  // Each comma-separated item must be a positive decimal number. For example, "3,,10" keeps 3 and
  // 10 and reports the empty item.
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || item[0] == '-' || v == 0)
      std::cerr << "vrsim: QUONIX_VRSIM_CAPTURE_FRAMES: '" << item
                << "' is not a frame number (1, 2, ...); ignored" << std::endl;
    else
      _captureFrames.insert(v);
  }
  _exitAfter = positiveFromEnvironment("QUONIX_VRSIM_EXIT_AFTER");
  _frameLog = environment("QUONIX_VRSIM_FRAME_LOG");
  // Failure flags are reset so that the first capture, write and log failure under this
  // configuration is reported again.
  _exitSent = false;
  _captureFailed = false;
  _writeFailed = false;
  _frameLogFailed = false;
}

void FrameCompositor::reset() {
  _submitted = 0;
  _counted = 0;
  _eyesSubmitted = 0;
  // Starts true, so frames submitted without a beginFrame call count whenever countsFrames allows.
  _frameCounted = true;
  _awaitingSceneShown = false;
  _sceneShown = false;
  _timings.clear();
  _exitSent = false;
}

double FrameCompositor::secondsUntilNextFrame(double rate) const {
  if (rate <= 0) return 0;
  // Display periods begin on a fixed grid, as a display's vertical sync does.
  const double period = 1.0 / rate;
  const double t = now();
  // At 90 Hz the period is about 11.1 ms. At t = 0.015 s, fmod gives 3.9 ms into the period, so
  // the wait is 7.2 ms. The clamp keeps the wait at most one period.
  const double wait = period - std::fmod(t, period);
  return wait > period ? period : wait;
}

float FrameCompositor::frameTimeRemaining(double rate) const {
  return float(secondsUntilNextFrame(rate));
}

void FrameCompositor::beginFrame(bool counted) {
  _eyesSubmitted = 0;
  _frameCounted = counted;
}

void FrameCompositor::awaitSceneShown() {
  // A program that counted frames already, or showed its scene, goes on counting.
  if (_submitted == 0 && !_sceneShown) _awaitingSceneShown = true;
}

void FrameCompositor::profilerEvent(const std::string& text) {
  if (text != vrevents::kSceneShown) return;
  _sceneShown = true;
  _awaitingSceneShown = false;
}

bool FrameCompositor::wantsCapture(uint64_t frame) const {
  if (_captureDir.empty()) return false;
  if (_captureEvery == 0 && _captureFrames.empty()) return true;  // only a folder: every frame
  // With EVERY=30, frames 30, 60, 90 and so on are captured, plus any frame listed in FRAMES.
  if (_captureEvery != 0 && frame % _captureEvery == 0) return true;
  return _captureFrames.count(frame) != 0;
}

vr::EVRCompositorError FrameCompositor::submit(SimWorld& world, vr::EVREye eye,
                                               const vr::Texture_t* texture) {
  if (eye != vr::Eye_Left && eye != vr::Eye_Right) return vr::VRCompositorError_IndexOutOfRange;
  if (!texture || !texture->handle || texture->eType != vr::TextureType_OpenGL)
    return vr::VRCompositorError_InvalidTexture;
  // A nonzero code from world.submitFailure for this eye is returned before the eye image or eye
  // mask changes.
  if (int code = world.submitFailure[eye].take()) return vr::EVRCompositorError(code);

  const bool counted = _frameCounted && countsFrames();
  EyeImage& image = _eyes[eye];
  // Cleared on every submit so writeCapture skips an eye that was not read back for this frame.
  image.rgba.clear();
  // _counted + 1 is the number this frame will get if it completes as a counted frame.
  if (counted && wantsCapture(_counted + 1)) {
    std::string error;
    // The OpenGL texture name travels in the handle pointer itself.
    const auto name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture->handle));
    if (!readTexture(name, image.width, image.height, image.rgba, error)) {
      image.rgba.clear();
      if (!_captureFailed)
        std::cerr << "vrsim: cannot capture the submitted eye: " << error << std::endl;
      _captureFailed = true;
    }
  }
  // Bit 0 marks the left eye and bit 1 the right, so 3 means both have arrived, in either order.
  // Resubmitting one eye only sets its bit again, and the counted flag of the completing submit is
  // the one used.
  _eyesSubmitted |= 1 << eye;
  if (_eyesSubmitted == 3) completeFrame(world, counted);
  return vr::VRCompositorError_None;
}

void FrameCompositor::completeFrame(SimWorld& world, bool counted) {
  _eyesSubmitted = 0;
  ++_submitted;
  if (counted) ++_counted;

  vr::Compositor_FrameTiming timing;
  std::memset(&timing, 0, sizeof timing);
  timing.m_nSize = sizeof timing;
  timing.m_nFrameIndex = uint32_t(_submitted);
  timing.m_nNumFramePresents = 1;
  timing.m_flSystemTimeInSeconds = world.now();
  // The interval is measured from the newest stored frame, which is still at the front before the
  // push; the first frame leaves it at 0.
  if (!_timings.empty())
    timing.m_flClientFrameIntervalMs =
        float((timing.m_flSystemTimeInSeconds - _timings.front().m_flSystemTimeInSeconds) * 1000.0);
  // With several present HMDs the last one wins; with none, the pose stays zeroed.
  for (const SimDevice& d : world.devices())
    if (d.deviceClass == vr::TrackedDeviceClass_HMD && d.present()) timing.m_HmdPose = world.poseOf(d);
  _timings.push_front(timing);
  if (_timings.size() > kTimingsKept) _timings.pop_back();

  // _counted was just incremented, so this checks the same number submit checked. Uncounted frames
  // are logged below with the number 0.
  if (counted && wantsCapture(_counted)) writeCapture(_counted);
  // On the steady clock whatever the script does with the headset's own: the gaps between
  // lines are the gaps the wearer would see.
  if (!_frameLog.empty() && !appendFrameLog(_frameLog, counted ? _counted : 0, now()) && !_frameLogFailed) {
    std::cerr << "vrsim: cannot append to " << _frameLog << ": " << std::strerror(errno) << std::endl;
    _frameLogFailed = true;  // reported once, not every frame
  }

  // _exitSent keeps SIGTERM to a single send even if more frames complete before the process ends.
  if (counted && _exitAfter != 0 && _counted >= _exitAfter && !_exitSent) {
    _exitSent = true;
    std::cerr << "vrsim: " << _counted << " frames submitted; ending the program" << std::endl;
    ::kill(::getpid(), SIGTERM);
  }
}

void FrameCompositor::writeCapture(uint64_t frame) {
  static const char* const eyeNames[2] = {"left", "right"};
  std::error_code ec;
  // Errors here are ignored; a folder that cannot be made shows up as a write failure below.
  std::filesystem::create_directories(_captureDir, ec);
  for (int eye = 0; eye < 2; ++eye) {
    const EyeImage& image = _eyes[eye];
    if (image.rgba.empty()) continue;
    char file[64];
    // Zero padding to six digits keeps the files in frame order. For example, frame 42's left eye
    // becomes frame-000042-left.png.
    std::snprintf(file, sizeof file, "frame-%06llu-%s.png", static_cast<unsigned long long>(frame),
                  eyeNames[eye]);
    const std::string path = (std::filesystem::path(_captureDir) / file).string();
    std::string error;
    if (!PngWriter::writeRGB(path, image.width, image.height, image.rgba, true, error) && !_writeFailed) {
      std::cerr << "vrsim: cannot write " << path << ": " << error << std::endl;
      _writeFailed = true;  // reported once, not every frame
    }
  }
}

// Drops a half-submitted frame, so the next pair of submits starts from no eyes.
void FrameCompositor::clearLastSubmittedFrame() { _eyesSubmitted = 0; }

bool FrameCompositor::frameTiming(vr::Compositor_FrameTiming* timing, uint32_t framesAgo) const {
  // Entry 0 is the newest frame. The caller's m_nSize must match this build's structure, and
  // requests beyond the kept history fail.
  if (!timing || timing->m_nSize != sizeof(vr::Compositor_FrameTiming)) return false;
  if (framesAgo >= _timings.size()) return false;
  *timing = _timings[framesAgo];
  return true;
}

}  // namespace vrsim
