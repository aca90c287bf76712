// Initialisation, shut-down, the interface cache and injected initialisation errors.
#include <gtest/gtest.h>
#include <openvr.h>

#include <cstring>
#include <string>

#include "SimulatedHeadset.h"
#include "VRSimulator.h"

using InterfaceAccess = SimulatedHeadset;

// With an empty script loaded but no initialisation, every accessor gives null and the token is 0.
// VR_GetGenericInterface also reports NotInitialized through its error argument instead of leaving
// it at None.
TEST_F(InterfaceAccess, AccessorsYieldNullWhileNotInitialised) {
  vrsim::useScript("", "test");
  EXPECT_EQ(vr::VR_GetInitToken(), 0u);
  EXPECT_EQ(vr::VRSystem(), nullptr);
  EXPECT_EQ(vr::VRCompositor(), nullptr);
  EXPECT_EQ(vr::VRRenderModels(), nullptr);
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_GetGenericInterface(vr::IVRSystem_Version, &error), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_NotInitialized);

  // A full start followed by VR_Shutdown must bring the accessors back to null, so shut-down
  // clears the interfaces they had cached.
  start();
  vr::VR_Shutdown();
  EXPECT_EQ(vr::VRSystem(), nullptr);
  EXPECT_EQ(vr::VRCompositor(), nullptr);
  EXPECT_EQ(vr::VRRenderModels(), nullptr);
}

// Each initialisation hands out a new token, and interfaces fetched in one session are never
// reused in the next, even when the cache is not cleared by hand.
TEST_F(InterfaceAccess, NewInitialisationFetchesFreshInterfaces) {
  start();
  const uint32_t firstToken = vr::VR_GetInitToken();
  vr::IVRSystem* firstSystem = vr::VRSystem();
  vr::IVRCompositor* firstCompositor = vr::VRCompositor();
  vr::IVRRenderModels* firstModels = vr::VRRenderModels();
  ASSERT_NE(firstToken, 0u);
  ASSERT_NE(firstModels, nullptr);
  EXPECT_EQ(vr::VRSystem(), firstSystem);  // cached

  vr::VR_Shutdown();
  vr::EVRInitError error = vr::VRInitError_None;
  // The openvr.h accessors compare their stored token with VR_GetInitToken, so the new token alone
  // should make them fetch again.
  vr::VR_InitInternal(&error, vr::VRApplication_Scene);  // no explicit cache clear
  ASSERT_EQ(error, vr::VRInitError_None);
  const uint32_t secondToken = vr::VR_GetInitToken();
  EXPECT_NE(secondToken, firstToken);

  vr::IVRSystem* secondSystem = vr::VRSystem();
  EXPECT_NE(secondSystem, firstSystem);
  EXPECT_NE(vr::VRCompositor(), firstCompositor);
  EXPECT_NE(vr::VRRenderModels(), firstModels);
  EXPECT_EQ(secondSystem, vr::VR_GetGenericInterface(vr::IVRSystem_Version, &error));
  EXPECT_EQ(secondSystem->GetTrackedDeviceClass(0), vr::TrackedDeviceClass_HMD);

  // A pointer of the ended session is harmless: it answers as an uninitialised runtime.
  EXPECT_EQ(firstSystem->GetTrackedDeviceClass(0), vr::TrackedDeviceClass_Invalid);
  // The old compositor answers RequestFailed at once instead of waiting for poses in the new
  // session.
  EXPECT_EQ(firstCompositor->WaitGetPoses(poses, vr::k_unMaxTrackedDeviceCount, nullptr, 0),
            vr::VRCompositorError_RequestFailed);
}

// A second initialisation while one is live returns the same token, reports no error and keeps the
// fixture's system pointer valid.
TEST_F(InterfaceAccess, InitialisingTwiceKeepsTheSession) {
  start();
  const uint32_t token = vr::VR_GetInitToken();
  // The error starts at Unknown so that the test can see the call overwrite it with None.
  vr::EVRInitError error = vr::VRInitError_Unknown;
  EXPECT_EQ(vr::VR_InitInternal(&error, vr::VRApplication_Scene), token);
  EXPECT_EQ(error, vr::VRInitError_None);
  EXPECT_EQ(vr::VRSystem(), system);
}

// "fail init 108" makes every initialisation fail with code 108, which is Init_HmdNotFound.
// VR_IsHmdPresent also reports false and no token is handed out.
TEST_F(InterfaceAccess, InjectedInitErrorHasItsEnglishDescription) {
  vrsim::useScript("fail init 108", "test");
  EXPECT_FALSE(vr::VR_IsHmdPresent());
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_HmdNotFound);
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(error), "Hmd Not Found (108)");
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsSymbol(error), "VRInitError_Init_HmdNotFound");
  EXPECT_EQ(vr::VR_GetInitToken(), 0u);
  EXPECT_EQ(vr::VRSystem(), nullptr);
  // Every further attempt fails the same way.
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_HmdNotFound);
}

// "times 1" limits the injected failure to a single attempt: the first VR_Init fails with 301
// (IPC_ConnectFailed) and the second succeeds.
TEST_F(InterfaceAccess, InitErrorForANumberOfAttempts) {
  vrsim::useScript("fail init 301 times 1", "test");
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  EXPECT_EQ(error, vr::VRInitError_IPC_ConnectFailed);
  EXPECT_NE(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  EXPECT_EQ(error, vr::VRInitError_None);
}

// Each description is the words for the code followed by the number in brackets. A value outside
// the enum, such as 9999, gets "Unknown Error (9999)".
TEST(InitErrorText, DescriptionsEndWithTheNumber) {
  const struct {
    vr::EVRInitError error;
    const char* description;
  } cases[] = {
      {vr::VRInitError_None, "No Error (0)"},
      {vr::VRInitError_Init_InterfaceNotFound, "Interface Not Found (105)"},
      {vr::VRInitError_Init_HmdNotFound, "Hmd Not Found (108)"},
      {vr::VRInitError_Init_NotInitialized, "Not Initialized (109)"},
      {vr::VRInitError_Compositor_Failed, "Compositor Failed To Start (400)"},
      {vr::EVRInitError(9999), "Unknown Error (9999)"},
  };
  // The codes cover no error, init errors in the 100s, the compositor's 400 and an unknown value.
  for (const auto& c : cases) EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(c.error), c.description);
  // The texts stay valid: the same pointer comes back.
  EXPECT_EQ(vr::VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError(9999)),
            vr::VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError(9999)));
}

// Withholding IVRSystem_015 makes VR_Init fail with InterfaceNotFound and leaves no session
// behind, so the token is back at 0.
TEST_F(InterfaceAccess, MissingSystemInterfaceShutsDownWithInterfaceNotFound) {
  vrsim::useScript("fail interface IVRSystem_015", "test");
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_InterfaceNotFound);
  EXPECT_EQ(vr::VR_GetInitToken(), 0u);
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(error), "Interface Not Found (105)");
}

// Only these exact version strings are accepted. An older system version, null and any interface
// not offered (here an overlay) are refused, and the lookup reports InterfaceNotFound.
TEST_F(InterfaceAccess, OnlyTheFourVersionsAreOffered) {
  start();
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid("IVRSystem_015"));
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid("IVRCompositor_020"));
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid("IVRRenderModels_005"));
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid("IVRDebug_001"));
  EXPECT_FALSE(vr::VR_IsInterfaceVersionValid("IVRSystem_014"));
  EXPECT_FALSE(vr::VR_IsInterfaceVersionValid(nullptr));
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_GetGenericInterface("IVROverlay_013", &error), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_InterfaceNotFound);
}

// The structure sizes are fixed by the openvr.h layout. ButtonMaskFromId is 1 shifted left by the
// id, so trigger id 33 gives bit 33 and touchpad id 32 gives bit 32.
TEST(InterfaceLayout, RecordSizesMatchTheInterface) {
  EXPECT_EQ(sizeof(vr::VRControllerState_t), 64u);
  EXPECT_EQ(sizeof(vr::Compositor_FrameTiming), 176u);
  EXPECT_EQ(sizeof(vr::RenderModel_Vertex_t), 32u);
  EXPECT_EQ(sizeof(vr::HmdMatrix34_t), 48u);
  EXPECT_EQ(vr::ButtonMaskFromId(vr::k_EButton_SteamVR_Trigger), uint64_t(1) << 33);
  EXPECT_EQ(vr::ButtonMaskFromId(vr::k_EButton_SteamVR_Touchpad), uint64_t(1) << 32);
}
