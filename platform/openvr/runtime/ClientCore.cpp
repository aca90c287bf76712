/*
 * Implements the loader-facing client core. Start, stop, headset presence and error texts are
 * forwarded straight to the simulator port. Each requested interface version is first mapped to a
 * port kind, and the port then either grants the running session's object or reports why not. Only
 * a granted object gets an adapter, which is built once per object under _mutex and reused on
 * later requests for that object.
 */
#include "ClientCore.h"

#include <cstring>

#include "CompositorAdapter.h"
#include "DebugAdapter.h"
#include "RenderModelsAdapter.h"
#include "SimulatorPort.h"
#include "SystemAdapter.h"

namespace vrsim {
namespace runtime {

namespace {

// The kind of interface an SDK version names; false for every version the simulator lacks.
bool kindOf(const char* version, port::Kind& kind) {
  // A null version matches nothing, so both IsInterfaceVersionValid and GetGenericInterface reject
  // it rather than passing null to strcmp.
  if (!version) return false;
  if (std::strcmp(version, vr::IVRSystem_Version) == 0) {
    kind = port::Kind::System;
    return true;
  }
  if (std::strcmp(version, vr::IVRCompositor_Version) == 0) {
    kind = port::Kind::Compositor;
    return true;
  }
  if (std::strcmp(version, vr::IVRRenderModels_Version) == 0) {
    kind = port::Kind::RenderModels;
    return true;
  }
  if (std::strcmp(version, vr::IVRDebug_Version) == 0) {
    kind = port::Kind::Debug;
    return true;
  }
  return false;
}

template <class Adapter>
Adapter* adapterFor(std::map<void*, std::unique_ptr<Adapter>>& adapters, void* object) {
  // operator[] inserts an empty pointer for an object not seen before, so the first request builds
  // the adapter and later requests for the same object get the same pointer back.
  std::unique_ptr<Adapter>& adapter = adapters[object];
  if (!adapter) adapter.reset(new Adapter(object));
  return adapter.get();
}

}  // namespace

ClientCore& ClientCore::instance() {
  // Never destroyed: the loader may call it while the process exits.
  static ClientCore* core = new ClientCore();
  return *core;
}

ClientCore::ClientCore() = default;
ClientCore::~ClientCore() = default;

vr::EVRInitError ClientCore::Init(vr::EVRApplicationType eApplicationType, const char*) {
  int32_t error = vr::VRInitError_None;
  port::init(error, eApplicationType);
  return vr::EVRInitError(error);
}

void ClientCore::Cleanup() { port::shutdown(); }

vr::EVRInitError ClientCore::IsInterfaceVersionValid(const char* pchInterfaceVersion) {
  port::Kind kind;
  // A version passes only if the simulator knows it and the running session still offers it, since
  // the script can withdraw a known version.
  if (!kindOf(pchInterfaceVersion, kind) || !port::offers(kind, pchInterfaceVersion))
    return vr::VRInitError_Init_InvalidInterface;
  return vr::VRInitError_None;
}

void* ClientCore::GetGenericInterface(const char* pchNameAndVersion, vr::EVRInitError* peError) {
  port::Kind kind;
  if (!kindOf(pchNameAndVersion, kind)) {
    if (peError) *peError = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
  }
  int32_t error = vr::VRInitError_None;
  void* object = port::open(kind, pchNameAndVersion, error);
  // The port's code is copied out whether or not an object came back, so a refused open reports
  // the port's own reason.
  if (peError) *peError = vr::EVRInitError(error);
  if (!object) return nullptr;
  // The port call above runs outside _mutex; the lock guards only the adapter maps.
  std::lock_guard<std::mutex> guard(_mutex);
  switch (kind) {
    case port::Kind::System: return static_cast<vr::IVRSystem*>(adapterFor(_systems, object));
    case port::Kind::Compositor: return static_cast<vr::IVRCompositor*>(adapterFor(_compositors, object));
    case port::Kind::Debug: return static_cast<vr::IVRDebug*>(adapterFor(_debugs, object));
    case port::Kind::RenderModels: break;
  }
  // RenderModels breaks out of the switch to reach this return, which also gives the function a
  // return after the switch.
  return static_cast<vr::IVRRenderModels*>(adapterFor(_renderModels, object));
}

bool ClientCore::BIsHmdPresent() { return port::hmdPresent(); }

const char* ClientCore::GetEnglishStringForHmdError(vr::EVRInitError eError) {
  return port::initErrorDescription(eError);
}

const char* ClientCore::GetIDForVRInitError(vr::EVRInitError eError) { return port::initErrorSymbol(eError); }

}  // namespace runtime
}  // namespace vrsim
