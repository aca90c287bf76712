/*
 * Each debug call is forwarded unchanged to the simulator port together with this adapter's
 * session object. The port's int32 results are cast back to the SDK's EVRDebugError, and the
 * profiler handle pointer is passed through as uint64_t*.
 */
#include "DebugAdapter.h"

#include "SimulatorPort.h"

namespace vrsim {
namespace runtime {

vr::EVRDebugError DebugAdapter::EmitVrProfilerEvent(const char* pchMessage) {
  return vr::EVRDebugError(port::emitProfilerEvent(_debug, pchMessage));
}

vr::EVRDebugError DebugAdapter::BeginVrProfilerEvent(vr::VrProfilerEventHandle_t* pHandleOut) {
  return vr::EVRDebugError(port::beginProfilerEvent(_debug, pHandleOut));
}

vr::EVRDebugError DebugAdapter::FinishVrProfilerEvent(vr::VrProfilerEventHandle_t hHandle, const char* pchMessage) {
  return vr::EVRDebugError(port::finishProfilerEvent(_debug, hHandle, pchMessage));
}

uint32_t DebugAdapter::DriverDebugRequest(vr::TrackedDeviceIndex_t unDeviceIndex, const char* pchRequest,
                                          char* pchResponseBuffer, uint32_t unResponseBufferSize) {
  // The port's byte count and the caller's buffer pass through untouched.
  return port::driverDebugRequest(_debug, unDeviceIndex, pchRequest, pchResponseBuffer, unResponseBufferSize);
}

}  // namespace runtime
}  // namespace vrsim
