// The simulator's side of the plain-typed port: each call goes to the simulator's own interface
// objects, so both doors share one behaviour.
#include "SimulatorPort.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "Runtime.h"

namespace vrsim {
namespace port {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Pose is passed to the system and compositor as an array of vr::TrackedDevicePose_t without
// copying, so the total size and the offset of each field named here must match.
static_assert(sizeof(Pose) == sizeof(vr::TrackedDevicePose_t), "pose layouts differ");
static_assert(offsetof(Pose, velocity) == offsetof(vr::TrackedDevicePose_t, vVelocity), "pose layouts differ");
static_assert(offsetof(Pose, trackingResult) == offsetof(vr::TrackedDevicePose_t, eTrackingResult),
              "pose layouts differ");
static_assert(offsetof(Pose, valid) == offsetof(vr::TrackedDevicePose_t, bPoseIsValid), "pose layouts differ");
static_assert(offsetof(Pose, connected) == offsetof(vr::TrackedDevicePose_t, bDeviceIsConnected),
              "pose layouts differ");
// loadRenderModel hands rVertexData out as it is, so a caller stepping through the vertex array
// relies on exactly 32 bytes per vertex.
static_assert(sizeof(vr::RenderModel_Vertex_t) == 32, "a render-model vertex is 32 bytes");

// This cast is only sound because of the layout checks above. The array keeps the caller's count,
// and no element is converted.
vr::TrackedDevicePose_t* poses(Pose* p) { return reinterpret_cast<vr::TrackedDevicePose_t*>(p); }

// Every void* handle below is an object that open() returned. These casts assume the handle
// matches the interface kind and check nothing.
vr::IVRSystem* sys(void* s) { return static_cast<vr::IVRSystem*>(s); }
vr::IVRCompositor* comp(void* c) { return static_cast<vr::IVRCompositor*>(c); }
vr::IVRRenderModels* models(void* m) { return static_cast<vr::IVRRenderModels*>(m); }
vr::IVRDebug* debugOf(void* d) { return static_cast<vr::IVRDebug*>(d); }

// Picks the version string the runtime looks the interface up by. RenderModels leaves the switch
// and reaches the final return, which also serves any value outside the enumeration.
const char* versionOf(Kind kind) {
  switch (kind) {
    case Kind::System: return vr::IVRSystem_Version;
    case Kind::Compositor: return vr::IVRCompositor_Version;
    case Kind::Debug: return vr::IVRDebug_Version;
    case Kind::RenderModels: break;
  }
  return vr::IVRRenderModels_Version;
}

// Called with the runtime's mutex held.
bool offeredLocked(Runtime& rt, Kind kind, const char* otherName) {
  // An interface is offered only if the runtime accepts its version string and, when otherName is
  // given, that name is absent from the world's missingInterfaces. A null otherName skips the list
  // check.
  if (!rt.interfaceValid(versionOf(kind))) return false;
  if (otherName)
    for (const std::string& missing : rt.world().missingInterfaces)
      if (missing == otherName) return false;
  return true;
}

}  // namespace

// The init error is converted to int32_t and written even when it is None. The token comes back
// exactly as VR_InitInternal returned it.
uint32_t init(int32_t& error, int32_t applicationType) {
  vr::EVRInitError e = vr::VRInitError_None;
  const uint32_t token = vr::VR_InitInternal(&e, vr::EVRApplicationType(applicationType));
  error = e;
  return token;
}

void shutdown() { vr::VR_ShutdownInternal(); }

bool hmdPresent() { return vr::VR_IsHmdPresent(); }

// Holding the runtime's recursive mutex keeps the version check and the missing-interface list
// consistent with other threads that change the runtime.
bool offers(Kind kind, const char* otherName) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  return offeredLocked(rt, kind, otherName);
}

// The checks run in order under one lock. Token 0 reports Init_NotInitialized before any lookup,
// and an interface not offered reports InterfaceNotFound; both return null. Otherwise
// genericInterface sets the error itself. The returned object is the void* handle the System,
// Compositor, RenderModels and Debug calls below take.
void* open(Kind kind, const char* otherName, int32_t& error) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  if (rt.token() == 0) {
    error = vr::VRInitError_Init_NotInitialized;
    return nullptr;
  }
  if (!offeredLocked(rt, kind, otherName)) {
    error = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
  }
  vr::EVRInitError e = vr::VRInitError_None;
  void* object = rt.genericInterface(versionOf(kind), e);
  error = e;
  return object;
}

// The int is cast straight to the enum, so a value outside it goes to the runtime's lookup
// unchanged.
const char* initErrorSymbol(int32_t error) { return vr::VR_GetVRInitErrorAsSymbol(vr::EVRInitError(error)); }

const char* initErrorDescription(int32_t error) {
  return vr::VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError(error));
}

// --- System

void recommendedRenderTargetSize(void* s, uint32_t* width, uint32_t* height) {
  sys(s)->GetRecommendedRenderTargetSize(width, height);
}

// Copies sizeof result.m bytes from the runtime's 4x4 float block into the port's own matrix type.
Matrix44 projectionMatrix(void* s, int32_t eye, float nearZ, float farZ) {
  const vr::HmdMatrix44_t m = sys(s)->GetProjectionMatrix(vr::EVREye(eye), nearZ, farZ);
  Matrix44 result;
  std::memcpy(result.m, m.m, sizeof result.m);
  return result;
}

void projectionRaw(void* s, int32_t eye, float* left, float* right, float* top, float* bottom) {
  sys(s)->GetProjectionRaw(vr::EVREye(eye), left, right, top, bottom);
}

// Same byte copy as projectionMatrix, for the 3x4 eye-to-head matrix.
Matrix34 eyeToHeadTransform(void* s, int32_t eye) {
  const vr::HmdMatrix34_t m = sys(s)->GetEyeToHeadTransform(vr::EVREye(eye));
  Matrix34 result;
  std::memcpy(result.m, m.m, sizeof result.m);
  return result;
}

// count is how many Pose entries the caller's array holds. The system writes into that array in
// place through the reinterpreted pointer.
void deviceToAbsoluteTrackingPose(void* s, int32_t origin, float predictedSeconds, Pose* p, uint32_t count) {
  sys(s)->GetDeviceToAbsoluteTrackingPose(vr::ETrackingUniverseOrigin(origin), predictedSeconds, poses(p), count);
}

uint32_t deviceIndexForControllerRole(void* s, int32_t role) {
  return sys(s)->GetTrackedDeviceIndexForControllerRole(vr::ETrackedControllerRole(role));
}

int32_t controllerRoleForDeviceIndex(void* s, uint32_t device) {
  return sys(s)->GetControllerRoleForTrackedDeviceIndex(device);
}

int32_t deviceClass(void* s, uint32_t device) { return sys(s)->GetTrackedDeviceClass(device); }

bool deviceConnected(void* s, uint32_t device) { return sys(s)->IsTrackedDeviceConnected(device); }

namespace {
// Shared body of the four scalar property getters. The member-function pointer picks the typed
// getter. The property error starts at TrackedProp_Success and is written back whatever the call
// left in it.
template <class T>
T property(void* s, uint32_t device, int32_t prop, int32_t& error,
           T (vr::IVRSystem::*get)(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty, vr::ETrackedPropertyError*)) {
  vr::ETrackedPropertyError e = vr::TrackedProp_Success;
  const T value = (sys(s)->*get)(device, vr::ETrackedDeviceProperty(prop), &e);
  error = e;
  return value;
}
}  // namespace

bool boolProperty(void* s, uint32_t device, int32_t prop, int32_t& error) {
  return property(s, device, prop, error, &vr::IVRSystem::GetBoolTrackedDeviceProperty);
}

float floatProperty(void* s, uint32_t device, int32_t prop, int32_t& error) {
  return property(s, device, prop, error, &vr::IVRSystem::GetFloatTrackedDeviceProperty);
}

int32_t int32Property(void* s, uint32_t device, int32_t prop, int32_t& error) {
  return property(s, device, prop, error, &vr::IVRSystem::GetInt32TrackedDeviceProperty);
}

uint64_t uint64Property(void* s, uint32_t device, int32_t prop, int32_t& error) {
  return property(s, device, prop, error, &vr::IVRSystem::GetUint64TrackedDeviceProperty);
}

// Returns the getter's own result unchanged, so a caller can compare it with size. value and size
// are passed through untouched.
uint32_t stringProperty(void* s, uint32_t device, int32_t prop, char* value, uint32_t size, int32_t& error) {
  vr::ETrackedPropertyError e = vr::TrackedProp_Success;
  const uint32_t needed =
      sys(s)->GetStringTrackedDeviceProperty(device, vr::ETrackedDeviceProperty(prop), value, size, &e);
  error = e;
  return needed;
}

const char* propertyErrorName(void* s, int32_t error) {
  return sys(s)->GetPropErrorNameFromEnum(vr::ETrackedPropertyError(error));
}

// The event is zeroed first so any field the system leaves unset reads as 0. Only four fields are
// copied. button is read from the controller member of the data union whatever the event type. On
// false, event is left as it was.
bool pollNextEvent(void* s, Event& event) {
  vr::VREvent_t e;
  std::memset(&e, 0, sizeof e);
  if (!sys(s)->PollNextEvent(&e, sizeof e)) return false;
  event.type = e.eventType;
  event.device = e.trackedDeviceIndex;
  event.ageSeconds = e.eventAgeSeconds;
  event.button = e.data.controller.button;
  return true;
}

const char* eventTypeName(void* s, int32_t type) { return sys(s)->GetEventTypeNameFromEnum(vr::EVREventType(type)); }

// state is written from c whether or not the call reports the device as known. The return value
// carries that answer. Each of the k_unControllerStateAxisCount axes becomes an x,y pair.
bool controllerState(void* s, uint32_t device, ControllerState& state) {
  vr::VRControllerState_t c;
  const bool known = sys(s)->GetControllerState(device, &c, sizeof c);
  state.packetNum = c.unPacketNum;
  state.pressed = c.ulButtonPressed;
  state.touched = c.ulButtonTouched;
  for (uint32_t k = 0; k < vr::k_unControllerStateAxisCount; ++k) {
    state.axis[k][0] = c.rAxis[k].x;
    state.axis[k][1] = c.rAxis[k].y;
  }
  return known;
}

void hapticPulse(void* s, uint32_t device, uint32_t axis, uint16_t microseconds) {
  sys(s)->TriggerHapticPulse(device, axis, microseconds);
}

const char* buttonName(void* s, int32_t button) { return sys(s)->GetButtonIdNameFromEnum(vr::EVRButtonId(button)); }

const char* axisTypeName(void* s, int32_t axisType) {
  return sys(s)->GetControllerAxisTypeNameFromEnum(vr::EVRControllerAxisType(axisType));
}

bool inputAvailable(void* s) { return sys(s)->IsInputAvailable(); }

// --- Compositor

void setTrackingSpace(void* c, int32_t origin) { comp(c)->SetTrackingSpace(vr::ETrackingUniverseOrigin(origin)); }

int32_t trackingSpace(void* c) { return comp(c)->GetTrackingSpace(); }

// The render and game arrays both go through the same pose reinterpretation. The compositor's
// error code is returned as an int32_t.
int32_t waitGetPoses(void* c, Pose* render, uint32_t renderCount, Pose* game, uint32_t gameCount) {
  return comp(c)->WaitGetPoses(poses(render), renderCount, poses(game), gameCount);
}

int32_t lastPoses(void* c, Pose* render, uint32_t renderCount, Pose* game, uint32_t gameCount) {
  return comp(c)->GetLastPoses(poses(render), renderCount, poses(game), gameCount);
}

// A non-null bounds is read as four floats in VRTextureBounds_t order. A null bounds passes null
// to Submit, not the full-texture default that b starts with. The texture carries only handle,
// type and colour space.
int32_t submit(void* c, int32_t eye, void* handle, int32_t textureType, int32_t colorSpace, const float* bounds,
               int32_t flags) {
  const vr::Texture_t texture{handle, vr::ETextureType(textureType), vr::EColorSpace(colorSpace)};
  vr::VRTextureBounds_t b{0, 0, 1, 1};
  if (bounds) b = {bounds[0], bounds[1], bounds[2], bounds[3]};
  return comp(c)->Submit(vr::EVREye(eye), &texture, bounds ? &b : nullptr, vr::EVRSubmitFlags(flags));
}

void clearLastSubmittedFrame(void* c) { comp(c)->ClearLastSubmittedFrame(); }

void postPresentHandoff(void* c) { comp(c)->PostPresentHandoff(); }

// m_nSize is set to the struct's size before the call, and framesAgo selects an older frame. On
// false, timing is left untouched. On success each field is copied across, and the HMD pose is
// copied as raw bytes.
bool frameTiming(void* c, FrameTiming& timing, uint32_t framesAgo) {
  vr::Compositor_FrameTiming t;
  std::memset(&t, 0, sizeof t);
  t.m_nSize = sizeof t;
  if (!comp(c)->GetFrameTiming(&t, framesAgo)) return false;
  timing.frameIndex = t.m_nFrameIndex;
  timing.numFramePresents = t.m_nNumFramePresents;
  timing.numMisPresented = t.m_nNumMisPresented;
  timing.numDroppedFrames = t.m_nNumDroppedFrames;
  timing.reprojectionFlags = t.m_nReprojectionFlags;
  timing.systemTimeInSeconds = t.m_flSystemTimeInSeconds;
  timing.preSubmitGpuMs = t.m_flPreSubmitGpuMs;
  timing.postSubmitGpuMs = t.m_flPostSubmitGpuMs;
  timing.totalRenderGpuMs = t.m_flTotalRenderGpuMs;
  timing.compositorRenderGpuMs = t.m_flCompositorRenderGpuMs;
  timing.compositorRenderCpuMs = t.m_flCompositorRenderCpuMs;
  timing.compositorIdleCpuMs = t.m_flCompositorIdleCpuMs;
  timing.clientFrameIntervalMs = t.m_flClientFrameIntervalMs;
  timing.presentCallCpuMs = t.m_flPresentCallCpuMs;
  timing.waitForPresentCpuMs = t.m_flWaitForPresentCpuMs;
  timing.submitFrameMs = t.m_flSubmitFrameMs;
  timing.waitGetPosesCalledMs = t.m_flWaitGetPosesCalledMs;
  timing.newPosesReadyMs = t.m_flNewPosesReadyMs;
  timing.newFrameReadyMs = t.m_flNewFrameReadyMs;
  timing.compositorUpdateStartMs = t.m_flCompositorUpdateStartMs;
  timing.compositorUpdateEndMs = t.m_flCompositorUpdateEndMs;
  timing.compositorRenderStartMs = t.m_flCompositorRenderStartMs;
  std::memcpy(&timing.hmdPose, &t.m_HmdPose, sizeof timing.hmdPose);
  return true;
}

float frameTimeRemaining(void* c) { return comp(c)->GetFrameTimeRemaining(); }

void forceInterleavedReprojection(void* c, bool on) { comp(c)->ForceInterleavedReprojectionOn(on); }

bool fullscreen(void* c) { return comp(c)->IsFullscreen(); }

// --- Render models

int32_t loadRenderModel(void* m, const char* name, Model& model) {
  vr::RenderModel_t* loaded = nullptr;
  // model is written only when the error is None and a model pointer came back. Any other code
  // leaves model as it was and is returned to the caller. The vertex and index pointers point into
  // the loaded object, which model also keeps.
  const vr::EVRRenderModelError error = models(m)->LoadRenderModel_Async(name, &loaded);
  if (error == vr::VRRenderModelError_None && loaded)
    model = {loaded, loaded->rVertexData, loaded->unVertexCount, loaded->rIndexData, loaded->unTriangleCount,
             loaded->diffuseTextureId};
  return error;
}

int32_t loadTexture(void* m, int32_t textureId, TextureMap& texture) {
  vr::RenderModel_TextureMap_t* loaded = nullptr;
  // Same rule as loadRenderModel: texture is filled only on None with a non-null result, and its
  // pixel pointer points into the loaded map.
  const vr::EVRRenderModelError error = models(m)->LoadTexture_Async(textureId, &loaded);
  if (error == vr::VRRenderModelError_None && loaded)
    texture = {loaded, loaded->unWidth, loaded->unHeight, loaded->rubTextureMapData};
  return error;
}

// Returns GetRenderModelName's result unchanged, so the caller can compare it with size.
uint32_t renderModelName(void* m, uint32_t index, char* name, uint32_t size) {
  return models(m)->GetRenderModelName(index, name, size);
}

uint32_t renderModelCount(void* m) { return models(m)->GetRenderModelCount(); }

uint32_t componentCount(void* m, const char* name) { return models(m)->GetComponentCount(name); }

const char* renderModelErrorName(void* m, int32_t error) {
  return models(m)->GetRenderModelErrorNameFromEnum(vr::EVRRenderModelError(error));
}

// --- Debug

int32_t emitProfilerEvent(void* d, const char* message) { return debugOf(d)->EmitVrProfilerEvent(message); }

// The debug interface writes the handle, which is later passed by value to finishProfilerEvent.
int32_t beginProfilerEvent(void* d, uint64_t* handle) { return debugOf(d)->BeginVrProfilerEvent(handle); }

int32_t finishProfilerEvent(void* d, uint64_t handle, const char* message) {
  return debugOf(d)->FinishVrProfilerEvent(handle, message);
}

// response receives at most size bytes. The interface's return value is passed back unchanged.
uint32_t driverDebugRequest(void* d, uint32_t device, const char* request, char* response, uint32_t size) {
  return debugOf(d)->DriverDebugRequest(device, request, response, size);
}

}  // namespace port
}  // namespace vrsim
