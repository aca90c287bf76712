// vrsim-info: starts the VR runtime as the program does and prints what it offers: the
// recommended render size, the eyes, every tracked device with its properties, and the render
// models. With --frames N it then runs N frames and prints each frame's events and controller
// states, which is how a user checks a headset script before running the program with it.
#include <openvr.h>

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLineHelp.h"
#include "VRSimulator.h"
#include "ZeltVersion.h"

namespace {

// The options, declared once for the parser and its help text.
void declare(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Prints the headset, its devices and their properties as the program sees them.\n"
      "The simulated headset reads its script from QUONIX_VRSIM_SCRIPT, or from vrsim.txt\n"
      "beside config.ini (QUONIX_BASE_DIR).");
  // Only --frames takes a value, named N in the help text.
  parser.addOptions({{"frames", "Then run N frames and print each frame's events and controller states.", "N"},
                     {{"h", "help"}, "Print this text."},
                     {"version", "Print the version."}});
}


std::string usage(const QCommandLineParser& parser) { return commandLineHelp(parser, "vrsim-info").toStdString(); }

// Reads a string property in two calls: the first, with no buffer, returns the size needed
// including the terminator, with zero meaning no value; the second fills a buffer of that size.
// The error is left by the last call made, and the caller prints the value only when that is
// success.
std::string stringProperty(vr::IVRSystem* system, vr::TrackedDeviceIndex_t device,
                           vr::ETrackedDeviceProperty property, vr::ETrackedPropertyError& error) {
  const uint32_t size = system->GetStringTrackedDeviceProperty(device, property, nullptr, 0, &error);
  if (size == 0) return std::string();
  std::vector<char> buffer(size);
  system->GetStringTrackedDeviceProperty(device, property, buffer.data(), size, &error);
  return std::string(buffer.data());
}

// Every device class not listed here, the invalid class included, prints as "Invalid".
const char* className(vr::ETrackedDeviceClass c) {
  switch (c) {
    case vr::TrackedDeviceClass_HMD: return "HMD";
    case vr::TrackedDeviceClass_Controller: return "Controller";
    case vr::TrackedDeviceClass_GenericTracker: return "GenericTracker";
    case vr::TrackedDeviceClass_TrackingReference: return "TrackingReference";
    case vr::TrackedDeviceClass_DisplayRedirect: return "DisplayRedirect";
    default: return "Invalid";
  }
}

// Only the two hand roles have names; every other role prints as "no role".
const char* roleName(vr::ETrackedControllerRole role) {
  switch (role) {
    case vr::TrackedControllerRole_LeftHand: return "left hand";
    case vr::TrackedControllerRole_RightHand: return "right hand";
    default: return "no role";
  }
}

// Prints the translation column of the 3 by 4 device-to-tracking matrix as the position and the
// negated third column as forward, since OpenVR devices look along their own -Z. An unrotated
// device therefore prints forward 0 0 -1.
void printPose(const vr::TrackedDevicePose_t& pose) {
  const vr::HmdMatrix34_t& m = pose.mDeviceToAbsoluteTracking;
  std::printf("  position %.3f %.3f %.3f, forward %.3f %.3f %.3f\n", m.m[0][3], m.m[1][3], m.m[2][3],
              0.0f - m.m[0][2], 0.0f - m.m[1][2], 0.0f - m.m[2][2]);
}

void printDevice(vr::IVRSystem* system, vr::TrackedDeviceIndex_t device,
                 const vr::TrackedDevicePose_t& pose) {
  const vr::ETrackedDeviceClass deviceClass = system->GetTrackedDeviceClass(device);
  std::printf("Device %u: %s", device, className(deviceClass));
  if (deviceClass == vr::TrackedDeviceClass_Controller)
    std::printf(", %s", roleName(system->GetControllerRoleForTrackedDeviceIndex(device)));
  std::printf(", %s, pose %s\n", system->IsTrackedDeviceConnected(device) ? "connected" : "not connected",
              pose.bPoseIsValid ? "valid" : "not valid");
  printPose(pose);

  // Each entry pairs a string property with the label it is printed under, padded to 31 columns.
  static const struct {
    vr::ETrackedDeviceProperty property;
    const char* name;
  } strings[] = {
      {vr::Prop_TrackingSystemName_String, "Prop_TrackingSystemName_String"},
      {vr::Prop_ModelNumber_String, "Prop_ModelNumber_String"},
      {vr::Prop_SerialNumber_String, "Prop_SerialNumber_String"},
      {vr::Prop_RenderModelName_String, "Prop_RenderModelName_String"},
      {vr::Prop_ManufacturerName_String, "Prop_ManufacturerName_String"},
      {vr::Prop_ControllerType_String, "Prop_ControllerType_String"},
  };
  for (const auto& s : strings) {
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    const std::string value = stringProperty(system, device, s.property, error);
    // A property the device does not report gives an error and is left out, not printed empty.
    if (error == vr::TrackedProp_Success) std::printf("  %-31s= %s\n", s.name, value.c_str());
  }
  if (deviceClass == vr::TrackedDeviceClass_Controller) {
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    // Each supported button sets the bit given by ButtonMaskFromId, which is 1 shifted by the
    // button id. So the loop below tests every id below k_EButton_Max and names the ones whose bit
    // is set.
    const uint64_t buttons = system->GetUint64TrackedDeviceProperty(device, vr::Prop_SupportedButtons_Uint64, &error);
    std::printf("  buttons:");
    for (int b = 0; b < vr::k_EButton_Max; ++b)
      if (buttons & vr::ButtonMaskFromId(vr::EVRButtonId(b)))
        std::printf(" %s", system->GetButtonIdNameFromEnum(vr::EVRButtonId(b)));
    std::printf("\n");
    // Axis k's type is read from Prop_Axis0Type_Int32 + k, relying on the axis type properties
    // being numbered one after another.
    for (uint32_t k = 0; k < vr::k_unControllerStateAxisCount; ++k) {
      const int32_t type = system->GetInt32TrackedDeviceProperty(
          device, vr::ETrackedDeviceProperty(vr::Prop_Axis0Type_Int32 + k), &error);
      std::printf("  axis %u: %s\n", k,
                  system->GetControllerAxisTypeNameFromEnum(vr::EVRControllerAxisType(type)));
    }
  }
}

// Runs one frame: waits for the next poses, marks the frame as held when the simulator's pose
// frame counter did not move, then empties the event queue onto one line. After that it prints
// each hand's controller state and pose, and the head pose when it is valid.
void printFrame(vr::IVRSystem* system, vr::IVRCompositor* compositor) {
  vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
  const uint64_t before = vrsim::poseFrameCount();
  // WaitGetPoses fills a pose for every device slot, and the indices read below look into that
  // array.
  compositor->WaitGetPoses(poses, vr::k_unMaxTrackedDeviceCount, nullptr, 0);
  const uint64_t frame = vrsim::poseFrameCount();
  // A "hold-file" line keeps the script on its frame.
  std::printf(frame == before ? "Frame %llu (held):" : "Frame %llu:", static_cast<unsigned long long>(frame));
  if (system->IsInputFocusCapturedByAnotherProcess()) std::printf(" input focus captured;");
  vr::VREvent_t event;
  // Every pending event is printed in turn on the same line, each ending with ";", until the queue
  // is empty.
  while (system->PollNextEvent(&event, sizeof event)) {
    std::printf(" %s device %u", system->GetEventTypeNameFromEnum(vr::EVREventType(event.eventType)),
                event.trackedDeviceIndex);
    // The button name is printed only for press and unpress events, the two event types read from
    // the controller data.
    if (event.eventType == vr::VREvent_ButtonPress || event.eventType == vr::VREvent_ButtonUnpress)
      std::printf(" %s", system->GetButtonIdNameFromEnum(vr::EVRButtonId(event.data.controller.button)));
    std::printf(";");
  }
  std::printf("\n");
  const vr::ETrackedControllerRole roles[2] = {vr::TrackedControllerRole_LeftHand,
                                               vr::TrackedControllerRole_RightHand};
  for (vr::ETrackedControllerRole role : roles) {
    const vr::TrackedDeviceIndex_t device = system->GetTrackedDeviceIndexForControllerRole(role);
    if (device == vr::k_unTrackedDeviceIndexInvalid) {
      std::printf("  %s: none\n", roleName(role));
      continue;
    }
    vr::VRControllerState_t state;
    // The state is printed even when the call fails, labelled "no state".
    const bool ok = system->GetControllerState(device, &state, sizeof state);
    std::printf("  %s: device %u, %s, buttons 0x%llx, axes", roleName(role), device,
                ok ? "state" : "no state", static_cast<unsigned long long>(state.ulButtonPressed));
    for (uint32_t k = 0; k < vr::k_unControllerStateAxisCount; ++k)
      std::printf(" (%.2f %.2f)", state.rAxis[k].x, state.rAxis[k].y);
    std::printf("\n");
    // The index is checked against the pose array's size before it is used.
    if (device < vr::k_unMaxTrackedDeviceCount) printPose(poses[device]);
  }
  if (poses[vr::k_unTrackedDeviceIndex_Hmd].bPoseIsValid) {
    std::printf("  head:");
    printPose(poses[vr::k_unTrackedDeviceIndex_Hmd]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCommandLineParser parser;
  declare(parser);
  QStringList words;
  for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  // Positional arguments parse without an error text, so they get their own message; either case
  // exits with code 2.
  if (!parser.parse(words) || !parser.positionalArguments().isEmpty()) {
    std::cerr << "vrsim-info: "
              << (parser.errorText().isEmpty() ? "no arguments besides the options" : parser.errorText().toStdString())
              << "\n"
              << usage(parser);
    return 2;
  }
  if (parser.isSet("help")) {
    std::cout << usage(parser);
    return 0;
  }
  if (parser.isSet("version")) {
    std::cout << ZeltVersion::getSingleton().versionLine("vrsim-info") << "\n";
    return 0;
  }
  // With the default of zero frames, only the static description is printed and no frame is run.
  long frames = 0;
  if (parser.isSet("frames")) {
    const std::string text = parser.value("frames").toStdString();
    char* end = nullptr;
    // The end pointer must reach the terminator: "12" is accepted, "12x" stops at the x and is
    // rejected, "-1" fails the sign test, and an empty value is refused before its zero could
    // pass.
    frames = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || frames < 0) {
      std::cerr << "vrsim-info: --frames wants a whole number of frames" << std::endl;
      return 2;
    }
  }

  // The script name and its errors come from the simulator and are printed before VR_Init starts
  // the runtime.
  const std::string script = vrsim::scriptName();
  std::printf("Script: %s\n", script.empty() ? "none (defaults)" : script.c_str());
  for (const std::string& e : vrsim::scriptErrors()) std::printf("Script error: %s\n", e.c_str());

  vr::EVRInitError error = vr::VRInitError_None;
  // VR_Init returns null on failure, with the reason in error.
  vr::IVRSystem* system = vr::VR_Init(&error, vr::VRApplication_Scene);
  if (!system) {
    std::printf("Initialisation failed: %s\n", vr::VR_GetVRInitErrorAsEnglishDescription(error));
    return 1;
  }
  // The init error's symbol is printed on success too, when it shows VRInitError_None.
  std::printf("Initialisation: %s\n", vr::VR_GetVRInitErrorAsSymbol(error));

  uint32_t width = 0, height = 0;
  system->GetRecommendedRenderTargetSize(&width, &height);
  std::printf("Recommended render size: %u x %u per eye\n", width, height);
  vr::ETrackedPropertyError propError = vr::TrackedProp_Success;
  std::printf("Display frequency: %.1f Hz\n",
              system->GetFloatTrackedDeviceProperty(vr::k_unTrackedDeviceIndex_Hmd,
                                                    vr::Prop_DisplayFrequency_Float, &propError));
  for (int eye = 0; eye < 2; ++eye) {
    float l, r, t, b;
    // GetProjectionRaw gives the tangents of the frustum edges' angles; the eye's offset from the
    // head is the translation column of its eye-to-head matrix.
    system->GetProjectionRaw(vr::EVREye(eye), &l, &r, &t, &b);
    const vr::HmdMatrix34_t m = system->GetEyeToHeadTransform(vr::EVREye(eye));
    std::printf("Eye %d (%s): frustum tangents left %.3f right %.3f top %.3f bottom %.3f; eye at %.4f %.4f %.4f\n",
                eye, eye == 0 ? "left" : "right", l, r, t, b, m.m[0][3], m.m[1][3], m.m[2][3]);
  }

  vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
  // A prediction time of zero gives the current poses in the standing universe, one for each
  // device slot.
  system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses,
                                          vr::k_unMaxTrackedDeviceCount);
  for (vr::TrackedDeviceIndex_t d = 0; d < vr::k_unMaxTrackedDeviceCount; ++d)
    if (system->GetTrackedDeviceClass(d) != vr::TrackedDeviceClass_Invalid) printDevice(system, d, poses[d]);
  // Values 1 and 2 of the role enum are the left and right hand, so each hand without a controller
  // gets one line.
  for (int r = 1; r <= 2; ++r) {
    const vr::TrackedDeviceIndex_t d =
        system->GetTrackedDeviceIndexForControllerRole(vr::ETrackedControllerRole(r));
    if (d == vr::k_unTrackedDeviceIndexInvalid)
      std::printf("No controller has the %s role\n", roleName(vr::ETrackedControllerRole(r)));
  }

  if (vr::IVRRenderModels* models = vr::VRRenderModels()) {
    std::printf("Render models:");
    const uint32_t count = models->GetRenderModelCount();
    for (uint32_t i = 0; i < count; ++i) {
      char name[256] = {0};
      // The call returns the size the name needs, so a name longer than the 256-byte buffer is
      // skipped rather than printed cut off.
      if (models->GetRenderModelName(i, name, sizeof name) <= sizeof name) std::printf(" %s", name);
    }
    std::printf("\n");
  }

  vr::IVRCompositor* compositor = vr::VRCompositor();
  // Frames run only when a compositor is available; with zero frames the loop never runs.
  for (long f = 1; f <= frames && compositor; ++f) printFrame(system, compositor);

  vr::VR_Shutdown();
  return 0;
}
