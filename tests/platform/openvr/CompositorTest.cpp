// The compositor without an OpenGL context (nothing is captured): submission errors, frame
// counting (from the program's "scene shown" event), frame timings, the haptic-pulse log and
// the debug interface.
#include <gtest/gtest.h>
#include <openvr.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimulatedHeadset.h"
#include "VRProfilerEvents.h"
#include "VRSimulator.h"

namespace fs = std::filesystem;

class Compositor : public SimulatedHeadset {
 protected:
  void SetUp() override {
    ::unsetenv("QUONIX_VRSIM_CAPTURE_DIR");
    ::unsetenv("QUONIX_VRSIM_EXIT_AFTER");
  }
  vr::EVRCompositorError submit(vr::EVREye eye) {
    // A texture name that is never read: without a capture folder the compositor keeps no image.
    const vr::Texture_t texture = {reinterpret_cast<void*>(uintptr_t(7)), vr::TextureType_OpenGL,
                                   vr::ColorSpace_Gamma};
    return compositor->Submit(eye, &texture, nullptr, vr::Submit_Default);
  }
};

TEST_F(Compositor, CountsFramesOfBothEyes) {
  start();
  frame();
  EXPECT_EQ(submit(vr::Eye_Left), vr::VRCompositorError_None);
  EXPECT_EQ(vrsim::submittedFrameCount(), 0u);
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_None);
  EXPECT_EQ(vrsim::submittedFrameCount(), 1u);
  // One eye and then a new frame: the half frame is dropped.
  frame();
  EXPECT_EQ(submit(vr::Eye_Left), vr::VRCompositorError_None);
  frame();
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_None);
  EXPECT_EQ(vrsim::submittedFrameCount(), 1u);
}

TEST_F(Compositor, RejectsWhatIsNoOpenGLTexture) {
  start();
  EXPECT_EQ(compositor->Submit(vr::Eye_Left, nullptr), vr::VRCompositorError_InvalidTexture);
  const vr::Texture_t null = {nullptr, vr::TextureType_OpenGL, vr::ColorSpace_Gamma};
  EXPECT_EQ(compositor->Submit(vr::Eye_Left, &null), vr::VRCompositorError_InvalidTexture);
  const vr::Texture_t other = {reinterpret_cast<void*>(uintptr_t(7)), vr::TextureType_Vulkan, vr::ColorSpace_Gamma};
  EXPECT_EQ(compositor->Submit(vr::Eye_Left, &other), vr::VRCompositorError_InvalidTexture);
  EXPECT_EQ(submit(vr::EVREye(2)), vr::VRCompositorError_IndexOutOfRange);
}

TEST_F(Compositor, InjectedSubmitErrorsFromTheirFrame) {
  start("frame 2\nfail submit 101 right times 2");
  frame();
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_None);
  frame();
  EXPECT_EQ(submit(vr::Eye_Left), vr::VRCompositorError_None);
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_DoNotHaveFocus);
  frame();
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_DoNotHaveFocus);
  EXPECT_EQ(submit(vr::Eye_Right), vr::VRCompositorError_None);
}

TEST_F(Compositor, FrameTimingsOfPresentedFrames) {
  start();
  vr::Compositor_FrameTiming timing = {};
  timing.m_nSize = sizeof timing;
  EXPECT_FALSE(compositor->GetFrameTiming(&timing, 0));  // nothing presented yet
  for (int i = 0; i < 3; ++i) {
    frame();
    submit(vr::Eye_Left);
    submit(vr::Eye_Right);
  }
  double previous = 1e300;
  for (uint32_t ago = 0; ago < 3; ++ago) {
    timing = {};
    timing.m_nSize = sizeof timing;
    ASSERT_TRUE(compositor->GetFrameTiming(&timing, ago));
    EXPECT_EQ(timing.m_nFrameIndex, 3 - ago);
    EXPECT_LE(timing.m_flSystemTimeInSeconds, previous);  // older frames, earlier times
    previous = timing.m_flSystemTimeInSeconds;
    EXPECT_TRUE(timing.m_HmdPose.bPoseIsValid);
  }
  timing.m_nSize = sizeof timing;
  EXPECT_FALSE(compositor->GetFrameTiming(&timing, 3));
  timing.m_nSize = 100;  // a record of another size is refused
  EXPECT_FALSE(compositor->GetFrameTiming(&timing, 0));
}

TEST_F(Compositor, HapticPulsesReachOnlyConnectedControllers) {
  start("frame 2\nright disconnect");
  frame();
  system->TriggerHapticPulse(1, 0, 500);
  system->TriggerHapticPulse(0, 0, 500);                                  // the headset
  system->TriggerHapticPulse(vr::k_unTrackedDeviceIndexInvalid, 0, 500);  // no controller
  frame();
  system->TriggerHapticPulse(2, 0, 300);  // switched off
  system->TriggerHapticPulse(1, 1, 200);
  const std::vector<vrsim::HapticPulse> pulses = vrsim::hapticPulses();
  ASSERT_EQ(pulses.size(), 2u);
  EXPECT_EQ(pulses[0].frame, 1u);
  EXPECT_EQ(pulses[0].deviceIndex, 1u);
  EXPECT_EQ(pulses[0].axis, 0u);
  EXPECT_EQ(pulses[0].durationMicroSec, 500);
  EXPECT_EQ(pulses[1].frame, 2u);
  EXPECT_EQ(pulses[1].axis, 1u);
  EXPECT_EQ(pulses[1].durationMicroSec, 200);
}

TEST_F(Compositor, PacedWaitReturns) {
  // With the default 90 Hz pacing each wait ends within one display period.
  start("rate 90");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(vrsim::poseFrameCount(), 3u);
  EXPECT_GE(compositor->GetFrameTimeRemaining(), 0.0f);
}

// Which frames count for the script, its captures and its end, as the frame log shows them
// (uncounted ones logged as frame 0). A program that asks for the debug interface before its
// first frame has its frames counted from the first one after its "scene shown" profiler
// event; a "hold-file" line keeps the script on its frame, uncounted, until the file exists.
// Steps: d asks for the debug interface, f runs a frame (both eyes), s emits "scene shown", o
// another event, c creates the held file. After each frame the script's frame number, with *
// when the frame brought events.
TEST_F(Compositor, FramesCountFromTheSceneShownEventAndNotWhileTheScriptIsHeld) {
  const std::string pressAtOne = "frame 1\nright press trigger\n";
  const std::string holdAtTwo = "frame 2\nright tap trigger\nhold-file HELD\nframe 3\nright press grip\n";
  const std::string holdAtStart = "hold-file HELD\nframe 1\nright press grip\n";
  struct Case {
    const std::string& script;
    const char* steps;
    const char* frames;
    std::vector<int> logged;
  };
  const Case cases[] = {
      {pressAtOne, "fff", "1* 2 3", {1, 2, 3}},          // never asked: every frame counts
      {pressAtOne, "dffsff", "0 0 1* 2", {0, 0, 1, 2}},  // start-up frames, then counted ones
      {pressAtOne, "dfofof", "0 0 0", {0, 0, 0}},        // another event is no mark
      {pressAtOne, "dsff", "1* 2", {1, 2}},              // marked before its first frame
      {pressAtOne, "dfsfsf", "0 1* 2", {0, 1, 2}},       // a second mark changes nothing
      {pressAtOne, "fdff", "1* 2 3", {1, 2, 3}},         // asked once frames counted: they go on
      {holdAtTwo, "ffffcff", "1 2* 2 2 3* 4", {1, 2, 0, 0, 3, 4}},  // held after frame 2
      {holdAtTwo, "fcfff", "1 2* 3* 4", {1, 2, 3, 4}},              // the file was there
      {holdAtStart, "dfsfcf", "0 0 1*", {0, 0, 1}},     // a start-up hold outlasts start-up
  };
  const fs::path log = fs::temp_directory_path() / ("vrsim-frames-" + std::to_string(::getpid()) + ".txt");
  const fs::path held = fs::temp_directory_path() / ("vrsim-held-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    std::string script = c.script;
    const size_t at = script.find("HELD");
    if (at != std::string::npos) script.replace(at, 4, held.string());
    SCOPED_TRACE(script + " / " + c.steps);
    fs::remove(log);
    fs::remove(held);
    ::setenv("QUONIX_VRSIM_FRAME_LOG", log.c_str(), 1);
    start(script);
    vr::IVRDebug* debug = nullptr;
    std::string frames;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'd':
          debug = vr::VRDebug();
          ASSERT_NE(debug, nullptr);
          break;
        case 'f': {
          frame();
          submit(vr::Eye_Left);
          submit(vr::Eye_Right);
          vr::VREvent_t event;
          bool events = false;
          while (system->PollNextEvent(&event, sizeof event)) events = true;
          frames += (frames.empty() ? "" : " ") + std::to_string(vrsim::poseFrameCount()) + (events ? "*" : "");
          break;
        }
        case 's':
          EXPECT_EQ(debug->EmitVrProfilerEvent(vrevents::kSceneShown), vr::VRDebugError_Success);
          break;
        case 'o':
          EXPECT_EQ(debug->EmitVrProfilerEvent("Scene"), vr::VRDebugError_Success);
          break;
        case 'c':
          std::ofstream(held.string()) << "go";
          break;
      }
    }
    ::unsetenv("QUONIX_VRSIM_FRAME_LOG");
    EXPECT_EQ(frames, c.frames);
    std::vector<int> logged;
    double previous = 0;
    for (const vrsim::FrameLogLine& line : vrsim::readFrameLog(log.string())) {
      logged.push_back(int(line.frame));
      EXPECT_GE(line.seconds, previous);  // on a steady clock
      previous = line.seconds;
    }
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(vrsim::submittedFrameCount(), c.logged.size());  // every frame was submitted
    vr::VR_Shutdown();
  }
  fs::remove(log);
  fs::remove(held);
}

// The frame log as a reader sees it while the headset writes it: whole lines only.
TEST(FrameLog, ReadsTheWholeLinesOfTheLog) {
  const fs::path log = fs::temp_directory_path() / ("vrsim-log-" + std::to_string(::getpid()) + ".txt");
  struct Case {
    const char* text;  // nullptr: no file
    std::vector<std::pair<uint64_t, double>> lines;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"0 0.250000\n0 0.266667\n1 0.283333\n", {{0, 0.25}, {0, 0.266667}, {1, 0.283333}}},
      {"7 1.500000\n8 1.5", {{7, 1.5}}},  // the second line is still being written
      {"18446744073709551615 2.000000\n", {{18446744073709551615ull, 2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    fs::remove(log);
    if (c.text) std::ofstream(log.string()) << c.text;
    std::vector<std::pair<uint64_t, double>> lines;
    for (const vrsim::FrameLogLine& line : vrsim::readFrameLog(log.string())) lines.emplace_back(line.frame, line.seconds);
    EXPECT_EQ(lines, c.lines);
  }
  fs::remove(log);
}

TEST_F(Compositor, TheDebugInterfaceKeepsItsHandlesAndHasNoDriverToAsk) {
  start();
  vr::IVRDebug* debug = vr::VRDebug();
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->EmitVrProfilerEvent(nullptr), vr::VRDebugError_BadParameter);
  vr::VrProfilerEventHandle_t first = 0, second = 0;
  EXPECT_EQ(debug->BeginVrProfilerEvent(nullptr), vr::VRDebugError_BadParameter);
  ASSERT_EQ(debug->BeginVrProfilerEvent(&first), vr::VRDebugError_Success);
  ASSERT_EQ(debug->BeginVrProfilerEvent(&second), vr::VRDebugError_Success);
  EXPECT_NE(first, second);
  EXPECT_EQ(debug->FinishVrProfilerEvent(second, nullptr), vr::VRDebugError_BadParameter);
  EXPECT_EQ(debug->FinishVrProfilerEvent(second, "second"), vr::VRDebugError_Success);
  EXPECT_EQ(debug->FinishVrProfilerEvent(second, "again"), vr::VRDebugError_BadParameter);
  EXPECT_EQ(debug->FinishVrProfilerEvent(first + second + 1, "never begun"), vr::VRDebugError_BadParameter);
  EXPECT_EQ(debug->FinishVrProfilerEvent(first, "first"), vr::VRDebugError_Success);
  char answer[8] = "unset";
  EXPECT_EQ(debug->DriverDebugRequest(1, "status", answer, sizeof answer), 0u);
  EXPECT_STREQ(answer, "");
  // An ended session's interface answers as an uninitialised runtime would.
  vr::VR_Shutdown();
  EXPECT_EQ(vr::VRDebug(), nullptr);
  EXPECT_EQ(debug->EmitVrProfilerEvent("late"), vr::VRDebugError_BadParameter);
}
