// The interaction state of one render buffer: its initial values, the copy that makes the new
// front buffer follow the old one at a swap, the quick-start pages, the scene analysis after
// a refresh and the device strings.
#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkPlane.h>

#include "ClipMarker.h"
#include "InteractionFixtures.h"
#include "InternalError.h"
#include "OpenVRCamera.h"
#include "SceneViewSettings.h"
#include "SeedMarker.h"
#include "ToolGeometry.h"
#include "VRInteractionState.h"
#include "VrTestSupport.h"
#include "kvg/IsoSurfaceAttributes.h"
#include "kvg/Plane.h"
#include "kvg/SceneCanvas.h"
#include "kvg/VolumeRenderingAttributes.h"

namespace {

// Fixture for every test in this file. Its only member is a ScopedBaseDir that lives for the whole
// test. The label and quick-start tests make a second one of their own, and the images they need
// go into that one's assets.
class InteractionState : public ::testing::Test {
 protected:
  ScopedBaseDir base;
};

// A source state in the middle of a session: placed model, head pose, scales, flags, planes.
void fillSource(VRInteractionState& s, bool boundsValid) {
  // The matrix layout is row-major: index 3 holds the x translation, as the pose test reads it
  // back. The copy tests use the 7.0 placed here to tell whether the placement was taken.
  identityMatrix4x4(s.modelMatrix);
  s.modelMatrix[3] = 7.0;
  // This flag picks the copy path. When it is true, copyStateFrom takes the model matrix, scale
  // and scene sides. When it is false, the destination keeps its own.
  s.sceneBoundsValid = boundsValid;
  s.modelScale = 3.0;
  s.smallestSceneSide = 0.5;
  s.largestSceneSide = 6.0;
  identityMatrix4x4(s.headRotation);
  s.headPosition[1] = 1.7;
  s.particleStepScale = 1.5;
  s.particleRadiusScale = 0.5;
  s.flyMode = true;
  s.hudShown = false;
  s.floorShown = false;
  s.viewResetLatch = true;
  // Both counters are set away from their start values. The copy keeps frameCounter, but the tests
  // expect updatingFrameCount to come out as 0 in the destination, not 9.
  s.frameCounter = 42;
  s.updatingFrameCount = 9;
  s.hudDistance = 1.7;
  s.frameTime = 11.0;
  s.interactiveIsoField = "pressure";
  s.interactiveIsoValue = 0.25;
  s.scalarFieldName = "pressure";
  // Each entry pairs a scalar field name with one iso value kept in the scene.
  s.persistentIsoValues.push_back({"pressure", 0.5});
  // Only the second hand is filled. The copy tests read its device index and trigger state back.
  s.controllerInputs[1].deviceIndex = 2;
  s.controllerInputs[1].triggerHeld = true;
  // There is one clip plane with origin (1, 2, 3) and normal (0, 1, 0).
  // ClipPlanesAreCopiedNotShared checks both values on the copy.
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(1, 2, 3);
  plane->SetNormal(0, 1, 0);
  s.clipPlanes.push_back(plane);
}

}  // namespace

// A state built with a null argument must come up with these start values, so tests can rely on
// them being known before any session runs.
TEST_F(InteractionState, ANewStateHasTheStartValues) {
  VRInteractionState state(nullptr);
  EXPECT_TRUE(state.hudShown);
  EXPECT_TRUE(state.floorShown);
  EXPECT_FALSE(state.flyMode);
  EXPECT_FALSE(state.viewResetLatch);
  EXPECT_EQ(state.modelScale, 1.0);
  EXPECT_EQ(state.particleStepScale, 1.0);
  EXPECT_EQ(state.particleRadiusScale, 1.0);
  EXPECT_EQ(state.hudDistance, 1.0);
  EXPECT_EQ(state.frameTime, 20.0);
  EXPECT_EQ(state.frameTimeFactor, 1.0);
  EXPECT_EQ(state.isoMarkerLimit, 10);
  // The controller type is the empty string while no controller has been seen.
  EXPECT_EQ(state.controllerType(), "");
  // The model matrix does not start as the identity: its first element is 0, not 1.
  EXPECT_EQ(state.modelMatrix[0], 0.0);
  // getCamera hands out the camera member itself, and that member is a real vtkCamera.
  EXPECT_EQ(state.getCamera(), state.camera);
  EXPECT_TRUE(state.getCamera()->IsA("vtkCamera"));
  // -1 means no quick-start page is shown for that hand.
  EXPECT_EQ(state.getQuickStartPage(0), -1);
  EXPECT_EQ(state.controllerInputs[0].deviceIndex, kNoDevice);
  EXPECT_FALSE(state.controllerModels[0].isLoaded());
}

// With valid bounds in the source, the placement, the flags, the tool values and the hand inputs
// all reach the destination.
TEST_F(InteractionState, CopyWithValidBoundsTakesPlacementAndFlags) {
  VRInteractionState source(nullptr), destination(nullptr);
  fillSource(source, true);
  destination.copyStateFrom(source);
  EXPECT_EQ(destination.modelMatrix[3], 7.0);
  EXPECT_EQ(destination.modelScale, 3.0);
  EXPECT_EQ(destination.largestSceneSide, 6.0);
  EXPECT_TRUE(destination.sceneBoundsValid);
  EXPECT_EQ(destination.frameCounter, 42u);
  // The destination's updating count is reset to 0, not taken from the source's 9.
  EXPECT_EQ(destination.updatingFrameCount, 0);
  EXPECT_TRUE(destination.flyMode);
  EXPECT_FALSE(destination.hudShown);
  EXPECT_TRUE(destination.viewResetLatch);
  EXPECT_EQ(destination.hudDistance, 1.7);
  EXPECT_EQ(destination.frameTime, 11.0);
  EXPECT_EQ(destination.interactiveIsoField, "pressure");
  EXPECT_EQ(destination.scalarFieldName, "pressure");
  ASSERT_EQ(destination.persistentIsoValues.size(), 1u);
  EXPECT_EQ(destination.persistentIsoValues[0].second, 0.5);
  EXPECT_EQ(destination.controllerInputs[1].deviceIndex, 2u);
  EXPECT_TRUE(destination.controllerInputs[1].triggerHeld);
}

// With invalid bounds in the source, the destination keeps its own placement: scale 2.0, and its
// start matrix and sides. The head pose, particle scales and flags still follow the source.
TEST_F(InteractionState, CopyWithoutValidBoundsKeepsThePlacement) {
  VRInteractionState source(nullptr), destination(nullptr);
  fillSource(source, false);
  destination.modelScale = 2.0;
  destination.updatingFrameCount = 4;
  destination.copyStateFrom(source);
  EXPECT_EQ(destination.modelMatrix[3], 0.0);
  EXPECT_EQ(destination.modelScale, 2.0);
  // 1.0 is the destination's own start value; the source's 6.0 was not taken.
  EXPECT_EQ(destination.largestSceneSide, 1.0);
  EXPECT_FALSE(destination.sceneBoundsValid);
  EXPECT_EQ(destination.headPosition[1], 1.7);
  EXPECT_EQ(destination.particleStepScale, 1.5);
  EXPECT_EQ(destination.particleRadiusScale, 0.5);
  EXPECT_TRUE(destination.flyMode);
  // The reset happens whatever the bounds: 4 becomes 0.
  EXPECT_EQ(destination.updatingFrameCount, 0);
}

// Every field of every part set away from its start value; hand inputs as a poll leaves them.
void fillEveryPart(VRInteractionState& s) {
  // The offsets keep every entry away from both 0 and 1. No matrix can then match a fresh state's
  // start matrix by chance.
  for (int i = 0; i < 16; ++i) {
    s.headRotation[i] = 0.5 + i;
    s.sceneCameraOrientation[i] = -0.25 - i;
    s.modelMatrix[i] = 2.0 * i + 1.0;
  }
  for (int i = 0; i < 3; ++i) s.headPosition[i] = 1.5 + i;
  s.viewResetLatch = true;
  s.hudDistance = 1.4;
  s.frameTime = 13.0;
  s.frameTimeFactor = 0.65;

  s.modelScale = 4.0;
  s.sceneBoundsValid = true;
  s.smallestSceneSide = 0.2;
  s.largestSceneSide = 8.0;

  s.hudShown = false;
  s.flyMode = true;
  s.floorShown = false;
  s.particleStepScale = 1.25;
  s.particleRadiusScale = 0.75;

  for (int hand = 0; hand < 2; ++hand) {
    // This is a row-major pose with x translation 0.1 for the left hand and 0.2 for the right, so
    // a copy that mixed up the hands would show.
    const double matrix[16] = {1, 0, 0, 0.1 * (hand + 1), 0, 1, 0, 1.2, 0, 0, 1, -0.3, 0, 0, 0, 1};
    ControllerInput& input = s.controllerInputs[hand];
    // The input is rebuilt from the pose first, so the fields set after it are the only ones that
    // differ from what the constructor derives.
    input = ControllerInput(matrix);
    input.deviceIndex = uint32_t(hand + 1);
    input.padDirection = DirectionEast;
    input.direction = DirectionEast;
    input.padX = 0.9;
    input.triggerHeld = true;
    input.activationFrame = 40;
    input.triggerPressTime = 123456789;
    input.tracked = true;
  }
  s.frameCounter = 41;
  s.handsSwapped = true;

  s.interactiveIsoField = "temperature";
  s.interactiveIsoValue = 0.125;
  s.colorBarPosition = 0.625;
  s.persistentIsoValues = {{"temperature", 0.5}, {"pressure", 2.0}};
  const double origin[3] = {1, 2, 3}, up[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  s.interactivePlaneSection = kvg::SimplePlaneSection(origin, up, right);
  s.persistentPlaneSections = {kvg::SimplePlaneSection(origin, right, up)};
  s.scalarFieldName = "temperature";

  // The list is cleared first because the swap test fills a state that already holds copied
  // planes. Clearing keeps the count at exactly two.
  s.clipPlanes.clear();
  for (int i = 0; i < 2; ++i) {
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(i, 2, 3);
    plane->SetNormal(0, 0, 1);
    s.clipPlanes.push_back(plane);
  }
  s.maxClipPlanes = 6;

  // Seed id 3 gets a point. The next line gives one clip-plane entry of nine numbers. Both stay
  // away from the empty start lists.
  s.unrealisedSharedSeeds = {{3, {0.5, 0.25, 0.125}}};
  s.unmarkedSharedClipPlanes = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
}

// Each part of the state: equal in the two states, and the description of the first that is not.
std::string differingPart(const VRInteractionState& a, const VRInteractionState& b) {
  // Each cast selects one base part, and that part's operator!= compares only its own fields; b
  // converts to the same base. The order fixes which name is reported when several parts differ.
  // An empty result means all seven parts are equal.
  if (static_cast<const ViewState&>(a) != b) return "ViewState";
  if (static_cast<const ScenePlacement&>(a) != b) return "ScenePlacement";
  if (static_cast<const SharedSwitches&>(a) != b) return "SharedSwitches";
  if (static_cast<const HandInputs&>(a) != b) return "HandInputs";
  if (static_cast<const ToolValues&>(a) != b) return "ToolValues";
  if (static_cast<const ClipPlaneState&>(a) != b) return "ClipPlaneState";
  if (static_cast<const UnshownSharedItems&>(a) != b) return "UnshownSharedItems";
  return "";
}

TEST_F(InteractionState, EveryPartIsTheSameInBothBuffersAfterASwap) {
  VRInteractionState source(nullptr);
  fillEveryPart(source);
  // The filling leaves no part at its start value, so equality after the copy is the copy's doing.
  const VRInteractionState fresh(nullptr);
  EXPECT_NE(static_cast<const ViewState&>(source), fresh);
  EXPECT_NE(static_cast<const ScenePlacement&>(source), fresh);
  EXPECT_NE(static_cast<const SharedSwitches&>(source), fresh);
  EXPECT_NE(static_cast<const HandInputs&>(source), fresh);
  EXPECT_NE(static_cast<const ToolValues&>(source), fresh);
  EXPECT_NE(static_cast<const ClipPlaneState&>(source), fresh);
  EXPECT_NE(static_cast<const UnshownSharedItems&>(source), fresh);

  VRInteractionState destination(nullptr);
  // One copy must make every part of a fresh destination equal to the source.
  destination.copyStateFrom(source);
  EXPECT_EQ(differingPart(destination, source), "");

  // Swapped back after the other buffer changed every part again: still the same.
  fillEveryPart(destination);
  // These edits move the refilled destination off the source's first values. One plane is changed
  // in place rather than swapped out, so the copy back must carry the plane's values. Clearing the
  // seeds checks that a list can shrink to empty.
  destination.headPosition[0] = -4.0;
  destination.clipPlanes[1]->SetOrigin(7, 7, 7);
  destination.handsSwapped = false;
  destination.unrealisedSharedSeeds.clear();
  // This copies in the other direction, as the next swap does.
  source.copyStateFrom(destination);
  EXPECT_EQ(differingPart(source, destination), "");

  // From a source never bounded, the placement stays; every other part follows.
  VRInteractionState unbounded(nullptr);
  fillEveryPart(unbounded);
  unbounded.sceneBoundsValid = false;
  // The scale of 9.0 marks the placement that must not be taken.
  unbounded.modelScale = 9.0;
  // Slicing keeps only the placement part as a snapshot to compare against.
  const ScenePlacement before = destination;
  destination.copyStateFrom(unbounded);
  EXPECT_EQ(static_cast<const ScenePlacement&>(destination), before);
  // Once the placement is assigned by hand, all parts match. So the unbounded copy left out the
  // placement and nothing else.
  destination.ScenePlacement::operator=(unbounded);
  EXPECT_EQ(differingPart(destination, unbounded), "");
}

// The state is copied onto itself. A copy that cleared the destination before reading the source
// would empty these strings and lists. The updating count is still reset, from 9 to 0.
TEST_F(InteractionState, CopyingOntoItselfKeepsTheStrings) {
  VRInteractionState state(nullptr);
  fillSource(state, true);
  state.copyStateFrom(state);
  EXPECT_EQ(state.interactiveIsoField, "pressure");
  EXPECT_EQ(state.scalarFieldName, "pressure");
  EXPECT_EQ(state.persistentIsoValues.size(), 1u);
  EXPECT_EQ(state.clipPlanes.size(), 1u);
  EXPECT_EQ(state.updatingFrameCount, 0);
}

TEST_F(InteractionState, ClipPlanesAreCopiedNotShared) {
  VRInteractionState source(nullptr), destination(nullptr);
  fillSource(source, true);
  destination.copyStateFrom(source);
  ASSERT_EQ(destination.clipPlanes.size(), 1u);
  vtkPlane* copy = destination.clipPlanes[0];
  // The destination gets its own vtkPlane with the same origin and normal. Moving the source plane
  // afterwards leaves the copy's origin x at 1.
  EXPECT_NE(copy, source.clipPlanes[0].GetPointer());
  EXPECT_EQ(copy->GetOrigin()[2], 3.0);
  EXPECT_EQ(copy->GetNormal()[1], 1.0);
  source.clipPlanes[0]->SetOrigin(9, 9, 9);
  EXPECT_EQ(copy->GetOrigin()[0], 1.0);
}

TEST_F(InteractionState, DifferingHandSwapsExchangeThePostItsOnce) {
  // Only the left hand has label images, so its labels are told apart by their page count.
  ScopedBaseDir assets;
  // Only a left-hand North label image is written. The post-it page counts then differ between the
  // hands (6 and 0), which shows which tool set holds the labels.
  WriteSolidPng(assets.assets() + "LeftNorthUndefined.png", 2, 2, {1, 2, 3, 255});
  VRInteractionState source(nullptr), destination(nullptr);
  for (VRInteractionState* s : {&source, &destination})
    for (int hand = 0; hand < 2; ++hand) s->toolSets[hand].init(nullptr, hand, nullptr);
  ASSERT_EQ(destination.toolSets[0].postItPageCount(DirectionNorth), 6);
  ASSERT_EQ(destination.toolSets[1].postItPageCount(DirectionNorth), 0);
  // The source is swapped and the destination is not. The copy must exchange the two hands'
  // post-its and take the swapped flag.
  source.handsSwapped = true;
  destination.copyStateFrom(source);
  EXPECT_TRUE(destination.handsSwapped);
  EXPECT_EQ(destination.toolSets[1].postItPageCount(DirectionNorth), 6);
  EXPECT_EQ(destination.toolSets[0].postItPageCount(DirectionNorth), 0);
  // Both states are now swapped, so a second copy must not exchange the post-its back.
  destination.copyStateFrom(source);
  EXPECT_EQ(destination.toolSets[1].postItPageCount(DirectionNorth), 6);
}

TEST_F(InteractionState, ClipMarkersFollowTheSourceAndMustBeClipMarkers) {
  VRInteractionState source(nullptr), destination(nullptr);
  // Both pools hold two markers. Entry 1's geometry is copied by index into the destination's
  // marker.
  source.maxClipPlanes = 2;
  for (VRInteractionState* s : {&source, &destination})
    for (int i = 0; i < 2; ++i) s->clipMarkerPool.push_back(kvg::Ptr<ClipMarker>(new ClipMarker));
  const double center[3] = {1, 2, 3}, up[3] = {0, 1, 0}, right[3] = {1, 0, 0};
  source.clipMarkerPool[1]->setGeometry(center, up, right, 0.1);
  destination.copyStateFrom(source);
  EXPECT_EQ(destination.clipMarkerPool[1]->getCenter()[2], 3.0);
  EXPECT_EQ(destination.clipMarkerPool[1]->getSize(), 0.1);

  // An empty entry on either side is skipped; the others are still copied.
  source.clipMarkerPool[0].reset();
  source.clipMarkerPool[1]->setGeometry(center, up, right, 0.2);
  EXPECT_NO_THROW(destination.copyStateFrom(source));
  EXPECT_EQ(destination.clipMarkerPool[1]->getSize(), 0.2);
  // A null destination entry is skipped the same way.
  destination.clipMarkerPool[1].reset();
  EXPECT_NO_THROW(destination.copyStateFrom(source));
  // The source entry is restored so the next copy reaches entry 0 with both sides set.
  source.clipMarkerPool[0] = kvg::Ptr<ClipMarker>(new ClipMarker);

  // A pool entry that holds another kind of object breaks the copy loudly.
  destination.clipMarkerPool[0] = kvg::Ptr<ClipMarker>(new SeedMarker);
  try {
    destination.copyStateFrom(source);
    // Reaching this line means no exception was thrown.
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.getMessage(), "Uninitialized object or unexpected object type");
  }
}

// Syncing from a bounded source over a unit box takes the source's model scale of 3. It also sets
// the camera's clipping range to about 0.6 near and 3000 far.
TEST_F(InteractionState, SyncFromTakesTheScaleOfABoundedSource) {
  BoxScene box({0, 0, 0}, {1, 1, 1});
  VRInteractionState source(nullptr), destination(nullptr);
  fillSource(source, true);
  SceneViewSettings settings;
  destination.syncFrom(source, box.scene(), settings, 0);
  EXPECT_EQ(destination.modelScale, 3.0);
  double near = 0, far = 0;
  destination.getCamera()->GetClippingRange(near, far);
  EXPECT_NEAR(near, 0.6, 1e-12);
  EXPECT_NEAR(far, 3000.0, 1e-9);
}

TEST_F(InteractionState, QuickStartPagesOutsideTheRangeSelectNone) {
  ScopedBaseDir assets;
  // This writes four quick-start images, numbered 0 to 3, so the right hand's tool set counts four
  // pages.
  for (int k = 0; k < 4; ++k) WriteSolidPng(assets.assets() + "QuickStart" + std::to_string(k) + ".png", 2, 2, {1, 2, 3, 255});
  VRInteractionState state(nullptr);
  state.toolSets[1].init(nullptr, 1, nullptr);
  EXPECT_EQ(state.toolSets[1].quickStartPageCount(), 4);
  // Page 3 is the last valid page and makes the quick start visible. Page 4 is past the end and
  // selects none (-1). Setting -1 after a valid page also selects none.
  state.setQuickStartPage(1, 3);
  EXPECT_EQ(state.getQuickStartPage(1), 3);
  EXPECT_TRUE(state.toolSets[1].isQuickStartVisible());
  state.setQuickStartPage(1, 4);
  EXPECT_EQ(state.getQuickStartPage(1), -1);
  state.setQuickStartPage(1, 2);
  state.setQuickStartPage(1, -1);
  EXPECT_EQ(state.getQuickStartPage(1), -1);
}

TEST_F(InteractionState, PoseMatricesForTheClientState) {
  VRInteractionState state(nullptr);
  fillSource(state, true);
  state.headPosition[0] = 0.25;
  double view[16], model[16];
  // Matrix A is built from the head pose. Identity rotation gives 1 at index 0, and the head
  // position lands in indices 3 and 7 (0.25, 1.7). Matrix B copies the model matrix with its
  // translation of 7.
  state.CopyPoseMatrixA(view);
  EXPECT_EQ(view[3], 0.25);
  EXPECT_EQ(view[7], 1.7);
  EXPECT_EQ(view[0], 1.0);
  state.CopyPoseMatrixB(model);
  EXPECT_EQ(model[3], 7.0);
}

TEST_F(InteractionState, SceneAnalysisRestoresTheCameraAndCountsPlanesAndIsoValues) {
  BoxScene box({0, 0, 0}, {1, 1, 1});
  VRInteractionState state(nullptr);
  kvg::SceneCanvas* canvas = box.scene().getSceneCanvas();
  ASSERT_NE(canvas, nullptr);
  // The canvas gets two clip-plane nodes; the analysis counts them.
  kvg::Ptr<kvg::ClipPlanesAttributes> clip(new kvg::ClipPlanesAttributes);
  clip->hasClippingPlanes()->addNode(kvg::Ptr<kvg::Node>(new kvg::Plane));
  clip->hasClippingPlanes()->addNode(kvg::Ptr<kvg::Node>(new kvg::Plane));
  canvas->setClipPlanesAttributes(clip);

  kvg::Ptr<kvg::VolumeRenderingAttributes> rendering(new kvg::VolumeRenderingAttributes);
  kvg::Ptr<kvg::IsoSurfaceAttributes> iso(new kvg::IsoSurfaceAttributes);
  // This gives three iso values. They count only once the rendering mode becomes IsoSurfaces: 0
  // before, 3 after.
  iso->setIsoValues({0.1, 0.2, 0.3});
  box.session()->getNodeRegistry().addNode(rendering);
  box.session()->getNodeRegistry().addNode(iso);

  // The camera handed in as the previous one is the renderer's active camera again once the
  // analysis ends.
  vtkNew<vtkCamera> previous;
  state.AnalyseSceneOnLoad(box.scene(), previous);
  EXPECT_EQ(box.renderer()->GetActiveCamera(), previous.GetPointer());
  EXPECT_EQ(state.sceneClipPlaneCount, 2);
  EXPECT_EQ(state.sceneIsoValueCount, 0);  // direct volume rendering: no iso values
  rendering->setRenderingMode(kvg::VolumeRenderingAttributes::IsoSurfaces);
  state.AnalyseSceneOnLoad(box.scene(), previous);
  EXPECT_EQ(state.sceneIsoValueCount, 3);
  EXPECT_EQ(state.medianParticleSpeed, 0.0);  // no flow in the scene
}

TEST_F(InteractionState, DeviceStringsAndFileNames) {
  // The scripted headset answers a controller-type string for device 2. It contains a slash and a
  // space, which the file-name checks below reuse.
  ScriptedHeadset headset("right property 7000 \"a/b c\"\n");
  EXPECT_EQ(GetTrackedDeviceString(vr::VRSystem(), 2, vr::Prop_ControllerType_String), "a/b c");
  EXPECT_EQ(GetTrackedDeviceString(vr::VRSystem(), 2, vr::Prop_ManufacturerName_String), "Mavolin");
  // An unknown device index and a null system both give the empty string.
  EXPECT_EQ(GetTrackedDeviceString(vr::VRSystem(), 9, vr::Prop_ManufacturerName_String), "");
  EXPECT_EQ(GetTrackedDeviceString(nullptr, 2, vr::Prop_ManufacturerName_String), "");
  // Each slash and space becomes an underscore, so "a/b c" turns into "a_b_c".
  EXPECT_EQ(SanitizeFileName("a/b c"), "a_b_c");
  // The nine reserved characters and the space each become one underscore: ten underscores, then
  // x. Text that is already valid, such as "vive_controller", comes back unchanged.
  EXPECT_EQ(SanitizeFileName("<>:\"/\\|?* x"), "__________x");
  EXPECT_EQ(SanitizeFileName("vive_controller"), "vive_controller");
}
