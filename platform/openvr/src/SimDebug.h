#pragma once
// The debug interface of one runtime session. Profiler events go to the compositor's frame
// record, which reads the program's "scene shown" event; the simulated devices have no driver
// that answers requests. Any thread; every call takes the runtime's mutex.
#include <set>

#include "openvr.h"

namespace vrsim {

class SimDebug : public vr::IVRDebug {
 public:
  explicit SimDebug(uint32_t token) : _token(token) {}
  ~SimDebug() override = default;

  vr::EVRDebugError EmitVrProfilerEvent(const char* pchMessage) override;
  vr::EVRDebugError BeginVrProfilerEvent(vr::VrProfilerEventHandle_t* pHandleOut) override;
  vr::EVRDebugError FinishVrProfilerEvent(vr::VrProfilerEventHandle_t hHandle, const char* pchMessage) override;
  uint32_t DriverDebugRequest(vr::TrackedDeviceIndex_t unDeviceIndex, const char* pchRequest,
                              char* pchResponseBuffer, uint32_t unResponseBufferSize) override;

 private:
  const uint32_t _token;
  vr::VrProfilerEventHandle_t _lastHandle = 0;
  std::set<vr::VrProfilerEventHandle_t> _open;  // begun, not yet finished
};

}  // namespace vrsim
