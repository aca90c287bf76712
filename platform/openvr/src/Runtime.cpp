/*
 * Holds the runtime's one process-wide instance and routes both the OpenVR entry points and the
 * control API through it, each taking the recursive mutex before touching any state. The world is
 * built lazily by world(): from script text given through useScript, or else from the file named
 * by QUONIX_VRSIM_SCRIPT or vrsim.txt in the base directory, parsed into a timeline whose frame-0
 * actions are applied at once. init starts a session with a fresh nonzero token and fresh
 * interface objects; shutdown clears the token and the current pointers but keeps older objects
 * alive. beginFrame ties the compositor's frame counting to the script's frame advance.
 */
#include "Runtime.h"

#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ErrorText.h"
#include "Platform.h"
#include "ScriptParser.h"
#include "SimCompositor.h"
#include "SimDebug.h"
#include "SimRenderModels.h"
#include "SimSystem.h"
#include "StringHelper.h"
#include "VRSimulator.h"

namespace vrsim {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

// The function-local static is initialised once, on the first call from any entry point, and C++
// makes that initialisation thread-safe.
Runtime& Runtime::instance() {
  // Never destroyed: interface pointers handed out stay callable during the exit handlers.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() = default;

// A world dropped by useScriptFile is rebuilt here on the next call, which also resets the frame
// record and the script errors.
SimWorld& Runtime::world() {
  if (!_world) buildWorld();
  return *_world;
}

// A nonempty QUONIX_VRSIM_SCRIPT wins. Without it, a missing vrsim.txt just returns false with no
// error, so the headset silently runs with its defaults. Only a file that exists but cannot be
// read is reported.
bool Runtime::readScriptFile(std::string& text, std::string& name) {
  const char* env = std::getenv("QUONIX_VRSIM_SCRIPT");
  std::string path;
  if (env && *env) {
    path = env;
  } else {
    std::wstring base;
    Platform::filesystem().getBaseDirectory(base);
    const std::wstring candidate = base + L"/vrsim.txt";
    if (!Platform::filesystem().fileExists(candidate)) return false;
    path = StringHelper::toString(candidate);
  }
  name = path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  if (in) content << in.rdbuf();
  // A failed open leaves in false, and a read error sets its badbit; either way no text is used.
  if (!in || in.bad()) {
    _scriptErrors.push_back(path + ": cannot read the script; the headset runs with its defaults");
    return false;
  }
  text = content.str();
  return true;
}

// The frame record is reset and the errors are cleared before parsing, so that the new world
// starts with no frames and parse appends only this script's errors.
void Runtime::buildWorld() {
  _world = std::make_unique<SimWorld>();
  _frames.reset();
  _scriptErrors.clear();
  std::string text;
  std::string name;
  bool haveText = false;
  if (_haveScriptText) {
    text = _scriptText;
    name = _scriptName;
    haveText = true;
  } else {
    haveText = readScriptFile(text, name);
  }
  // When no script text was found the name is emptied, so scriptName() reports no script rather
  // than a path that failed.
  _scriptName = haveText ? name : std::string();
  if (haveText) {
    _world->setTimeline(ScriptParser::parse(text, name, _scriptErrors));
    // Frame-0 actions run before any program call can see the world.
    _world->applyFrame(0);
  }
  // The errors are printed each time a world is built, including rebuilds after useScript.
  for (const std::string& e : _scriptErrors) std::cerr << "vrsim: " << e << std::endl;
}

uint32_t Runtime::init(vr::EVRInitError& error, vr::EVRApplicationType) {
  // world() is called first, so a script's injected init failure is already in place on the very
  // first init.
  SimWorld& w = world();
  // A second init while a session runs returns the same token, so repeated init calls share one
  // session.
  if (_token != 0) {
    error = vr::VRInitError_None;
    return _token;
  }
  // A nonzero injected code becomes the init error, and no session starts.
  if (int code = w.initFailure.take()) {
    error = vr::EVRInitError(code);
    return 0;
  }
  _token = ++_lastToken;
  // Token 0 means "not initialised", so a wrap to 0 is skipped: with _lastToken at UINT32_MAX the
  // first increment gives 0 and the second gives 1.
  if (_token == 0) _token = ++_lastToken;
  // Each session gets new objects bound to its token. The previous ones stay in the vectors, so
  // pointers a program kept still point at live objects, which answer through isCurrent as if the
  // runtime were not initialised.
  _systems.push_back(std::make_unique<SimSystem>(_token));
  _compositors.push_back(std::make_unique<SimCompositor>(_token));
  _renderModelSets.push_back(std::make_unique<SimRenderModels>(_token));
  _debugSets.push_back(std::make_unique<SimDebug>(_token));
  _system = _systems.back().get();
  _compositor = _compositors.back().get();
  _renderModels = _renderModelSets.back().get();
  _debug = _debugSets.back().get();
  // The environment is reread at each init, so a new session picks up changed capture or exit
  // settings.
  _frames.configureFromEnvironment();
  _termination = std::make_unique<TerminationWatch>();
  error = vr::VRInitError_None;
  return _token;
}

// Only the session ends here. The world, the frame record and every interface object survive, so a
// later init continues in the same world.
void Runtime::shutdown() {
  _token = 0;
  _termination.reset();
  _system = nullptr;
  _compositor = nullptr;
  _renderModels = nullptr;
  _debug = nullptr;
}

void* Runtime::genericInterface(const char* version, vr::EVRInitError& error) {
  if (_token == 0) {
    error = vr::VRInitError_Init_NotInitialized;
    return nullptr;
  }
  // Besides unknown versions, this also refuses interfaces that a script's "fail interface" line
  // removed.
  if (!interfaceValid(version)) {
    error = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
  }
  error = vr::VRInitError_None;
  const std::string v = version;
  // The cast to the interface type makes the void* point at the subobject the caller will cast it
  // back to.
  if (v == vr::IVRSystem_Version) return static_cast<vr::IVRSystem*>(_system);
  if (v == vr::IVRCompositor_Version) return static_cast<vr::IVRCompositor*>(_compositor);
  if (v == vr::IVRDebug_Version) {
    // A program that asks for it before its first frame marks when its scene is shown.
    if (world().frame() == 0) _frames.awaitSceneShown();
    return static_cast<vr::IVRDebug*>(_debug);
  }
  // After interfaceValid, only IVRRenderModels_Version can reach this line.
  return static_cast<vr::IVRRenderModels*>(_renderModels);
}

bool Runtime::interfaceValid(const char* version) {
  if (_token == 0 || !version) return false;
  const std::string v = version;
  if (v != vr::IVRSystem_Version && v != vr::IVRCompositor_Version && v != vr::IVRRenderModels_Version &&
      v != vr::IVRDebug_Version)
    return false;
  // Versions added by a "fail interface" line are refused even though the runtime knows them.
  for (const std::string& missing : world().missingInterfaces)
    if (missing == v) return false;
  return true;
}

// Held frames and start-up frames still go through the compositor as uncounted frames, but they
// leave the script on its current frame.
void Runtime::beginFrame() {
  const bool held = world().holding();
  const bool counted = _frames.countsFrames() && !held;
  _frames.beginFrame(counted);
  if (counted) world().advanceFrame();
}

std::vector<std::string> Runtime::useScript(const std::string& text, const std::string& name) {
  // Ending the running session first makes the old interface objects answer as uninitialised
  // against the new world.
  shutdown();
  // From now on, every rebuild uses this text instead of the file, until useScriptFile.
  _haveScriptText = true;
  _scriptText = text;
  _scriptName = name;
  buildWorld();
  return _scriptErrors;
}

// Dropping the world makes the next world() call read the script file again.
void Runtime::useScriptFile() {
  shutdown();
  _haveScriptText = false;
  _world.reset();
}

// ---------------------------------------------------------------------------------------------
// Control API

std::vector<std::string> useScript(const std::string& text, const std::string& sourceName) {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  return rt.useScript(text, sourceName);
}

void useScriptFile() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  rt.useScriptFile();
}

std::string scriptName() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // Calling world() forces a build, so the name and the errors describe the current script even
  // before the program has made any call.
  rt.world();
  return rt.scriptName();
}

std::vector<std::string> scriptErrors() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  rt.world();
  return rt.scriptErrors();
}

uint64_t poseFrameCount() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // The script's frame, which moves on only for counted frames.
  return rt.world().frame();
}

uint64_t submittedFrameCount() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // Counts every complete frame, counted or not, so it can run ahead of poseFrameCount.
  return rt.frames().submittedFrames();
}

std::vector<HapticPulse> hapticPulses() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  return rt.world().hapticPulses();
}

void advanceFrame() {
  Runtime& rt = Runtime::instance();
  Guard guard(rt.mutex());
  // Stands in for a WaitGetPoses return, for a tool that drives the world itself.
  rt.beginFrame();
  // Held here too, with the mutex kept: only this thread drives such a world.
  const double delay = rt.world().takePendingDelay();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
}

}  // namespace vrsim

// -----------------------------------------------------------------------------------------------
// Runtime entry points

namespace vr {

using vrsim::Runtime;

// init ignores the application type. peError may be null, in which case the error is dropped.
uint32_t VR_InitInternal(EVRInitError* peError, EVRApplicationType eApplicationType) {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  EVRInitError error = VRInitError_None;
  const uint32_t token = rt.init(error, eApplicationType);
  if (peError) *peError = error;
  return token;
}

void VR_ShutdownInternal() {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  rt.shutdown();
}

bool VR_IsHmdPresent() {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  vrsim::SimWorld& world = rt.world();
  // An active injected init failure with HmdNotFound hides the headset; otherwise presence follows
  // the script's "hmd" device.
  if (world.initFailure.active() && world.initFailure.code == VRInitError_Init_HmdNotFound) return false;
  vrsim::SimDevice* hmd = world.deviceByName("hmd");
  return hmd && hmd->present();
}

// The simulated runtime always reports itself as installed.
bool VR_IsRuntimeInstalled() { return true; }

// Gives 0 while no session runs.
uint32_t VR_GetInitToken() {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  return rt.token();
}

void* VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError) {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  EVRInitError error = VRInitError_None;
  void* result = rt.genericInterface(pchInterfaceVersion, error);
  if (peError) *peError = error;
  return result;
}

bool VR_IsInterfaceVersionValid(const char* pchInterfaceVersion) {
  Runtime& rt = Runtime::instance();
  std::lock_guard<std::recursive_mutex> guard(rt.mutex());
  return rt.interfaceValid(pchInterfaceVersion);
}

// Both error texts come from the tables in ErrorText.
const char* VR_GetVRInitErrorAsSymbol(EVRInitError error) { return vrsim::initErrorSymbol(error); }

const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error) {
  return vrsim::initErrorDescription(error);
}

}  // namespace vr
