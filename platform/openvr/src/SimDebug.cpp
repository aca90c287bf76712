/*
 * Implements the debug interface of one session. Every call except DriverDebugRequest takes the
 * runtime's mutex and checks the session token. Emitted events go to the frame record. Begun
 * events get a new handle that stays in _open until it is finished.
 */
#include "SimDebug.h"

#include <mutex>

#include "Runtime.h"

namespace vrsim {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

vr::EVRDebugError SimDebug::EmitVrProfilerEvent(const char* pchMessage) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (!pchMessage || !rt.isCurrent(_token)) return vr::VRDebugError_BadParameter;
  rt.frames().profilerEvent(pchMessage);
  return vr::VRDebugError_Success;
}

vr::EVRDebugError SimDebug::BeginVrProfilerEvent(vr::VrProfilerEventHandle_t* pHandleOut) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (!pHandleOut || !rt.isCurrent(_token)) return vr::VRDebugError_BadParameter;
  *pHandleOut = ++_lastHandle;
  _open.insert(*pHandleOut);
  return vr::VRDebugError_Success;
}

vr::EVRDebugError SimDebug::FinishVrProfilerEvent(vr::VrProfilerEventHandle_t hHandle, const char* pchMessage) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // A handle that is unknown or already finished fails, since erase removes nothing for it.
  if (!pchMessage || !rt.isCurrent(_token) || _open.erase(hHandle) == 0) return vr::VRDebugError_BadParameter;
  return vr::VRDebugError_Success;
}

// Takes no lock and checks no token: it only writes an empty answer when there is room for one
// byte.
uint32_t SimDebug::DriverDebugRequest(vr::TrackedDeviceIndex_t, const char*, char* pchResponseBuffer,
                                      uint32_t unResponseBufferSize) {
  // No simulated driver answers: the answer is empty.
  if (pchResponseBuffer && unResponseBufferSize > 0) pchResponseBuffer[0] = '\0';
  return 0;
}

}  // namespace vrsim
