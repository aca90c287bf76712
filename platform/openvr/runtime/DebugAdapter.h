#pragma once
// The OpenVR SDK's debug interface (IVRDebug_001) over one session of the simulated headset;
// built only against the SDK's header. Any thread; the simulator's debug interface takes its
// own mutex.
#include "openvr.h"

namespace vrsim {
namespace runtime {

class DebugAdapter : public vr::IVRDebug {
 public:
  explicit DebugAdapter(void* debug) : _debug(debug) {}

  vr::EVRDebugError EmitVrProfilerEvent(const char* pchMessage) override;
  vr::EVRDebugError BeginVrProfilerEvent(vr::VrProfilerEventHandle_t* pHandleOut) override;
  vr::EVRDebugError FinishVrProfilerEvent(vr::VrProfilerEventHandle_t hHandle, const char* pchMessage) override;
  uint32_t DriverDebugRequest(vr::TrackedDeviceIndex_t unDeviceIndex, const char* pchRequest,
                              char* pchResponseBuffer, uint32_t unResponseBufferSize) override;

 private:
  void* const _debug;  // the simulator's debug interface of this session
};

}  // namespace runtime
}  // namespace vrsim
