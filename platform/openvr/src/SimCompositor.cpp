/*
 * Implements the compositor interface of one runtime session on top of the shared Runtime. Each
 * call takes the runtime's recursive mutex and checks that its session token is still current
 * before it touches the world or the frame record. WaitGetPoses paces the frame to the world's
 * rate, begins the frame, and serves any scripted holds with the mutex released. It then writes
 * the world's poses into its own cache and into the caller's arrays. GetLastPoses answers from
 * that cache, so it repeats what the last WaitGetPoses reported, and the submit and timing calls
 * forward to the runtime's frame record.
 */
#include "SimCompositor.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "Runtime.h"
#include "TerminationWatch.h"

namespace vrsim {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

void SimCompositor::SetTrackingSpace(vr::ETrackingUniverseOrigin eOrigin) {
  Guard guard(Runtime::instance().mutex());
  _origin = eOrigin;
}

vr::ETrackingUniverseOrigin SimCompositor::GetTrackingSpace() {
  Guard guard(Runtime::instance().mutex());
  return _origin;
}

vr::EVRCompositorError SimCompositor::WaitGetPoses(vr::TrackedDevicePose_t* renderPoses,
                                                   uint32_t renderCount,
                                                   vr::TrackedDevicePose_t* gamePoses,
                                                   uint32_t gameCount) {
  Runtime& rt = Runtime::instance();
  double wait = 0;
  {
    Guard guard(rt.mutex());
    // A session that is no longer current gets RequestFailed. The same check is repeated after
    // every point where the mutex was let go, because the session may end while it is free.
    if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
    // On a scripted clock frames are not paced: wait stays 0 and the sleep below is skipped.
    if (!rt.world().scriptedClock) wait = rt.frames().secondsUntilNextFrame(rt.world().rate);
  }
  // At most one display period; the runtime's mutex stays free meanwhile.
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));

  Guard guard(rt.mutex());
  if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
  SimWorld& world = rt.world();
  rt.beginFrame();
  // A scripted "time" or "wait-file" line holds the frame, the runtime's mutex free meanwhile; a
  // quit of the program ends the hold, as it would end a real compositor's wait. The runtime's
  // watch has noted signals since init: a quit sent while the previous frame drew counts too.
  const TerminationWatch& watch = rt.termination();
  // Releases the mutex, polls every 5 ms until done() is true, a signal is noted or the time runs
  // out, then locks again and returns whether done() ended it. For example, 0.5 s with a done()
  // that never ends polls about 100 times. unlock() drops the one level taken by the guard above,
  // and relocking keeps that guard's later unlock balanced.
  auto heldUntil = [&](const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    rt.mutex().unlock();
    bool ended = false;
    while (!(ended = done()) && !watch.signalled() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rt.mutex().lock();
    return ended;
  };
  // Each pass takes and zeroes the pending delay, so a delay added while the mutex was free is
  // served on the next pass. On a scripted clock takePendingDelay returns 0, so the loop never
  // runs.
  for (double delay = world.takePendingDelay(); delay > 0; delay = world.takePendingDelay()) {
    heldUntil([] { return false; }, delay);
    if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
    // After a quit, no further delays are held, but the poses are still filled and the call
    // succeeds.
    if (watch.signalled()) break;
  }
  // "wait-file": until the file is there, at most a minute. access(), not open(): opening a FIFO
  // would wait for a writer.
  if (!world.pendingFile.empty()) {
    const std::string path = world.pendingFile;
    // Cleared before the wait, so the file is waited for once even if it never appears.
    world.pendingFile.clear();
    const bool came = heldUntil([&path] { return ::access(path.c_str(), F_OK) == 0; }, 60.0);
    if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
    // No message when a quit ended the wait early.
    if (!came && !watch.signalled())
      std::cerr << "vrsim: wait-file " << path << ": no such file after a minute; the frame goes on" << std::endl;
  }
  // The cache always gets the full device count, so GetLastPoses can answer any index below the
  // maximum.
  world.fillPoses(_lastPoses, vr::k_unMaxTrackedDeviceCount);
  world.fillPoses(renderPoses, renderCount);
  world.fillPoses(gamePoses, gameCount);
  return vr::VRCompositorError_None;
}

vr::EVRCompositorError SimCompositor::GetLastPoses(vr::TrackedDevicePose_t* renderPoses,
                                                   uint32_t renderCount,
                                                   vr::TrackedDevicePose_t* gamePoses,
                                                   uint32_t gameCount) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
  // Both arrays are handled alike, and a null array is skipped.
  vr::TrackedDevicePose_t* arrays[2] = {renderPoses, gamePoses};
  const uint32_t counts[2] = {renderCount, gameCount};
  for (int a = 0; a < 2; ++a) {
    if (!arrays[a]) continue;
    for (uint32_t i = 0; i < counts[a]; ++i) {
      // Slots past the cache are zeroed and marked Uninitialized, matching what fillPoses writes
      // for an index with no device.
      if (i < vr::k_unMaxTrackedDeviceCount) {
        arrays[a][i] = _lastPoses[i];
      } else {
        std::memset(&arrays[a][i], 0, sizeof arrays[a][i]);
        arrays[a][i].eTrackingResult = vr::TrackingResult_Uninitialized;
      }
    }
  }
  return vr::VRCompositorError_None;
}

vr::EVRCompositorError SimCompositor::Submit(vr::EVREye eEye, const vr::Texture_t* pTexture,
                                             const vr::VRTextureBounds_t*, vr::EVRSubmitFlags) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (!rt.isCurrent(_token)) return vr::VRCompositorError_RequestFailed;
  // The texture bounds and submit flags are ignored; the frame record decides the result from the
  // world, the eye and the texture.
  return rt.frames().submit(rt.world(), eEye, pTexture);
}

void SimCompositor::ClearLastSubmittedFrame() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (rt.isCurrent(_token)) rt.frames().clearLastSubmittedFrame();
}

bool SimCompositor::GetFrameTiming(vr::Compositor_FrameTiming* pTiming, uint32_t unFramesAgo) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // False when the session is not current or the frame record has no timing for that frame.
  return rt.isCurrent(_token) && rt.frames().frameTiming(pTiming, unFramesAgo);
}

float SimCompositor::GetFrameTimeRemaining() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // 0 when the session is no longer current.
  return rt.isCurrent(_token) ? rt.frames().frameTimeRemaining(rt.world().rate) : 0.0f;
}

void SimCompositor::ForceInterleavedReprojectionOn(bool bOverride) {
  Guard guard(Runtime::instance().mutex());
  _interleaved = bOverride;  // a simulated display never reprojects; kept for completeness
}

}  // namespace vrsim
