/*
 * Builds and copies the per-buffer interaction state and answers small queries on it. syncFrom is
 * the buffer swap: copyStateFrom takes the tool sets, overlays, widgets and the plain value parts
 * from another buffer's state. Then the markers are rebuilt from the copied values, and
 * scale-dependent projection and point radii are renewed only when the source's bounds are valid.
 * AnalyseSceneOnLoad counts a newly loaded scene's clip planes and iso values and refreshes what
 * depends on the scene. Two free helpers read a tracked-device string under the render lock and
 * replace characters unfit for file names.
 */
#include "VRInteractionState.h"

#include <cstring>

#include <vtkCamera.h>
#include <vtkPlane.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include "ClipMarker.h"
#include "IsoValueMarker.h"
#include "OpenVRCamera.h"
#include "OpenVRTexture.h"
#include "ParticleAdvectionManager.h"
#include "RenderLock.h"
#include "SceneMarkers.h"
#include "SceneViewSettings.h"
#include "SeedMarker.h"
#include "VolumeRenderingManager.h"
#include "VolumeRepresentation.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/IsoSurfaceAttributes.h"
#include "kvg/Plane.h"
#include "kvg/SceneCanvas.h"
#include "kvg/SceneCanvasRenderer.h"
#include "kvg/VolumeRenderingAttributes.h"

// The camera and model transform are created here and released in the destructor.
VRInteractionState::VRInteractionState(IconTextureCache* iconCache)
    : updatingFrameCount(0),
      camera(OpenVRCamera::New()),
      modelTransform(vtkTransform::New()),
      sceneClipPlaneCount(0),
      sceneIsoValueCount(0),
      medianParticleSpeed(1.0),
      iconCache(iconCache),
      isoMarkerLimit(10),
      avatarGroup(iconCache) {}

VRInteractionState::~VRInteractionState() {
  modelTransform->Delete();
  camera->Delete();
}

// The state is copied first, so the markers built next follow the copied values. The scale is
// taken only under the same bounds condition copyStateFrom uses for the placement.
void VRInteractionState::syncFrom(VRInteractionState& source, kvg::DrawableScene& scene,
                                  const SceneViewSettings& settings, int startIndex) {
  copyStateFrom(source);
  CreateMarkers(*this, source, scene);
  CreateSeedMarkersFromParticles(*this, scene);
  if (source.sceneBoundsValid) {
    modelScale = source.modelScale;
    updateHmdProjection(camera, modelScale);
    UpdatePointRadii(*this, scene.getSession());
  }
  widgetManager.syncFrom(source.widgetManager, scene, settings, startIndex);
}

void VRInteractionState::copyStateFrom(const VRInteractionState& source) {
  // When copying onto itself, the value parts are left as they are; the tool sets, overlays and
  // widgets still copy from themselves.
  const bool self = &source == this;
  for (int hand = 0; hand < 2; ++hand) toolSets[hand].copyFrom(source.toolSets[hand], 0, 0);
  // This runs before the value parts are assigned, so it compares this state's own flag with the
  // source's.
  if (handsSwapped != source.handsSwapped) toolSets[0].swapPostIts(toolSets[1]);
  environment.copyStateFrom(source.environment);
  copyPropVisibility(overlays[HudPanel], source.overlays[HudPanel]);
  copyPropVisibility(overlays[UpdatingIcon], source.overlays[UpdatingIcon]);
  hudMessage.copyFrom(source.hudMessage);
  avatarGroup.copySettings(source.avatarGroup);
  widgetManager = source.widgetManager;
  for (int hand = 0; hand < 2; ++hand) controllerModels[hand].setRenderModel(source.controllerModels[hand]);

  if (!self) {
    ViewState::operator=(source);
    // A source whose scene was never bounded keeps this buffer's placement.
    if (source.sceneBoundsValid) ScenePlacement::operator=(source);
    SharedSwitches::operator=(source);
    HandInputs::operator=(source);
    ToolValues::operator=(source);
    UnshownSharedItems::operator=(source);
  }
  // Renews the planes even onto itself: each buffer keeps planes of its own.
  ClipPlaneState::operator=(source);
  if (!self) {
    // Clip-marker geometry is copied index by index up to maxClipPlanes, stopping at the end of
    // the shorter pool.
    for (int32_t i = 0; i < maxClipPlanes; ++i) {
      if (size_t(i) >= clipMarkerPool.size() || size_t(i) >= source.clipMarkerPool.size()) break;
      // An empty entry on either side has nothing to give or take; a wrong type still throws.
      if (clipMarkerPool[i].isNull() || source.clipMarkerPool[i].isNull()) continue;
      clipMarkerPool[i]->setGeometryAlt(*source.clipMarkerPool[i]);
    }
  }
  updatingFrameCount = 0;
}

// Hands other than 0 and 1 are ignored; choosing a page also shows the quick-start panel.
void VRInteractionState::setQuickStartPage(int hand, int page) {
  if (hand < 0 || hand > 1) return;
  toolSets[hand].setQuickStartVisible(true);
  toolSets[hand].selectQuickStartPage(page);
}

// An invalid hand reads as page -1.
int VRInteractionState::getQuickStartPage(int hand) const {
  if (hand < 0 || hand > 1) return -1;
  return toolSets[hand].quickStartPage();
}

// The head rotation is copied whole, then elements 3, 7 and 11, the last column of a row-major
// 4x4, get the head position.
void VRInteractionState::CopyPoseMatrixA(double out[16]) const {
  std::memcpy(out, headRotation, sizeof(headRotation));
  out[3] = headPosition[0];
  out[7] = headPosition[1];
  out[11] = headPosition[2];
}

void VRInteractionState::CopyPoseMatrixB(double out[16]) const { std::memcpy(out, modelMatrix, sizeof(modelMatrix)); }

void VRInteractionState::applySceneVolumeState(int toggleMask, OpenVRRenderWindow* window, kvg::DrawableScene& scene,
                                               vtkRenderer* renderer, bool volumeRendering, bool takeIsoValue,
                                               bool takePlaneSection) {
  toolSets[0].setAllVisible(false);
  toolSets[1].setAllVisible(false);
  // Only the first tool set's palette page follows toggleMask.
  toolSets[0].setPalettePage(toggleMask);
  kvg::VolumeRenderingManager::getSingleton(scene.getSession()).setEnableVolRend(volumeRendering);
  SetInteractiveIsoValue(*this, scene, renderer, takeIsoValue);
  // No settings reach a scene change: the tool takes the default snapping.
  SetInteractivePlaneSection(*this, scene, renderer, SceneViewSettings(), takePlaneSection);
}

void VRInteractionState::resetToolSets() {
  toolSets[0].reset();
  toolSets[1].reset();
}

void VRInteractionState::attachPaletteImages() {
  toolSets[0].attachPaletteImages(iconCache);
  toolSets[1].attachPaletteImages(iconCache);
}

void VRInteractionState::AnalyseSceneOnLoad(kvg::DrawableScene& scene, vtkCamera* previousCamera) {
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  vtkRenderer* renderer = model ? model->getVTKRenderer() : nullptr;
  // It stays zero when the scene has no model renderer, canvas or clip-plane collection.
  sceneClipPlaneCount = 0;
  if (renderer) {
    if (previousCamera) renderer->SetActiveCamera(previousCamera);
    if (kvg::SceneCanvas* canvas = model->hasSceneCanvas())
      if (kvg::ClipPlanesAttributes* clip = canvas->hasClipPlanesAttributes())
        if (kvg::CollectionNode* planes = clip->hasClippingPlanes())
          sceneClipPlaneCount = static_cast<int32_t>(planes->getNumberOfNodes());
  }
  overlays[HudPanel].requestTextureUpload();
  kvg::DrawableSession* session = scene.getSession();
  medianParticleSpeed = kvg::ParticleAdvectionManager::getSingleton(session).computeMedianMagnitude();
  refreshVolumeRepresentations(*this, renderer, scene);
  widgetManager.collectPartProps(renderer);

  const kvg::NodeRegistry& registry = session->getNodeRegistry();
  // Counted afresh for every scene: a scene without iso-surface nodes has none.
  sceneIsoValueCount = 0;
  bool isoSurfaceMode = false;
  // Iso values count only if some volume uses iso-surface mode. Each IsoSurfaceAttributes node
  // then overwrites the count, so with nodes holding 3 and then 5 values the result is 5.
  for (kvg::VolumeRenderingAttributes* attributes : registry.findNodesOfClass<kvg::VolumeRenderingAttributes>())
    if (attributes->getRenderingMode() == kvg::VolumeRenderingAttributes::IsoSurfaces) isoSurfaceMode = true;
  if (!isoSurfaceMode) {
    sceneIsoValueCount = 0;
    return;
  }
  for (kvg::IsoSurfaceAttributes* attributes : registry.findNodesOfClass<kvg::IsoSurfaceAttributes>())
    sceneIsoValueCount = static_cast<int32_t>(attributes->getIsoValues().size());
}

std::string GetTrackedDeviceString(vr::IVRSystem* system, vr::TrackedDeviceIndex_t device,
                                   vr::ETrackedDeviceProperty property) {
  if (!system) return std::string();
  Lock::AutoLock lock(GetRenderLock());
  // The first call, with no buffer, asks for the length including the terminator. The lock covers
  // both calls, and a length of 0 gives an empty string.
  const uint32_t length = system->GetStringTrackedDeviceProperty(device, property, nullptr, 0, nullptr);
  if (length == 0) return std::string();
  std::string buffer(length, '\0');
  system->GetStringTrackedDeviceProperty(device, property, &buffer[0], length, nullptr);
  const size_t end = buffer.find('\0');
  if (end != std::string::npos) buffer.resize(end);
  return buffer;
}

std::string SanitizeFileName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (std::strchr("<>:\"/\\|?* ", c) && c != '\0') c = '_';
  return out;
}
