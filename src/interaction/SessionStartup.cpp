// The VR start-up of a drawable session's scene (back-buffer updater thread) and the reset of
// the volume state (that thread at start-up, the render thread for the reset button).
#include <algorithm>
#include <cstdio>

#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "ClipMarker.h"
#include "CollabSession.h"
#include "Configuration.h"
#include "IconTextureCache.h"
#include "IsoValueMarker.h"
#include "OpenVRCamera.h"
#include "OpenVRRenderWindow.h"
#include "OpenVRTexture.h"
#include "ParticleAdvectionManager.h"
#include "SceneMarkers.h"
#include "SceneViewSettings.h"
#include "SeedMarker.h"
#include "ToolGeometry.h"
#include "VRInteractionState.h"
#include "VolumeRenderingManager.h"
#include "kvg/DrawableScene.h"
#include "kvg/OpenGLRenderer.h"

namespace {

// With no window every layer comes back null; the set-up below checks the three layers only where
// it sets the camera and binds the HUD image.
vtkRenderer* layer(OpenVRRenderWindow* window, int index) {
  return window ? window->GetLayerRenderer(index) : nullptr;
}

// The pointer stays empty when there is no cache, and the HUD image is bound only when it is not.
vtkSmartPointer<OpenVRTexture> cachedTexture(IconTextureCache* cache, const std::string& name) {
  vtkSmartPointer<OpenVRTexture> texture;
  if (cache) cache->getTexture(texture, name, 1);
  return texture;
}

}  // namespace

// Settings go into the volume and particle managers first. Then the tool sets go back to the
// quick-start panel, one camera is shared by the three layers, and the model matrix is reset
// before applyVolumeRendering measures the scene and clears its analysis state. Avatars,
// controllers, the HUD and icons, the environment and the plane-section textures are built after
// that. Everything is hidden again at the end.
void VRInteractionState::startSessionScene(OpenVRRenderWindow* window, vtkRenderer* modelRenderer,
                                           kvg::DrawableScene& scene, int bufferIndex,
                                           const SceneViewSettings& settings, const CollabSession& collab,
                                           VRWidgetCommandHandler* commandHandler, const std::string& sceneKey) {
  // No render lock around the whole: the set-up takes tens of milliseconds and more, which the
  // render thread's frame would wait out in its pose poll; the runtime calls below take it each.
  kvg::DrawableSession* session = scene.getSession();
  kvg::VolumeRenderingManager& volumes = kvg::VolumeRenderingManager::getSingleton(session);
  kvg::ParticleAdvectionManager& particles = kvg::ParticleAdvectionManager::getSingleton(session);
  vtkRenderer* background = layer(window, OpenVRRenderWindow::BackgroundLayer);
  vtkRenderer* widgets = layer(window, OpenVRRenderWindow::WidgetLayer);
  vtkRenderer* models = layer(window, OpenVRRenderWindow::ModelLayer);

  volumes.setVolRendQuality(settings.volumeRenderingQuality);
  volumes.setUseStencilClipping(settings.accurateVolumeClipping);
  particles.setParticleCount(settings.particleCount);
  particles.setNumParticlesPerFrame(settings.particlesPerFrame);

  for (ToolSet& tools : toolSets) {
    tools.setQuickStartVisible(true);
    tools.selectQuickStartPage(-1);
  }
  frameCounter = 0;

  // The eye matrices are updated before the camera is shared, so the widget, model and background
  // layers all draw from the same eyes.
  updateEyeMatrices(camera);
  for (vtkRenderer* renderer : {widgets, models, background})
    if (renderer) renderer->SetActiveCamera(camera);

  // The identity matrix and the emptied clip-plane list are in place before the view is synced and
  // applyVolumeRendering resets the view.
  identityMatrix4x4(modelMatrix);
  clipPlaneNodes.clear();
  SyncViewMatrixFromCamera(*this, modelRenderer);
  applyVolumeRendering(modelRenderer, session, window, settings);

  // Avatars are set up before the controllers because the controller loop reads avatarCount and
  // currentColor.
  avatarGroup.setup(collab.getCID(), bufferIndex, collab.getTS(), window);
  widgetManager.initialize(commandHandler, sceneKey, window ? window->GetInteractor() : nullptr);

  controllerTypeName.clear();
  // When at least one avatar exists, each hand's controller takes the current avatar colour and
  // drops its texture; otherwise it keeps its own look.
  for (int hand = 0; hand < 2; ++hand) {
    handIdentification[hand].clear();
    controllerModels[hand].init(true);
    if (avatarGroup.avatarCount() > 0) {
      SetActorColor(controllerModels[hand], avatarGroup.currentColor());
      controllerModels[hand].setTextureEnabled(false);
    }
  }

  // The buffer index gives each buffer its own HUD texture: buffer 1 asks the cache for "HUD1".
  char hudName[32];
  std::snprintf(hudName, sizeof(hudName), "HUD%d", bufferIndex);
  vtkSmartPointer<OpenVRTexture> hudTexture = cachedTexture(iconCache, hudName);
  if (hudTexture && window) hudTexture->SetInputData(window->GetHudImage());
  // The head-fixed panels go into the model layer, drawn before the widget layer: being
  // translucent they leave no depth behind, so what the hands hold (the palette, the quick-start
  // page) shows over them although the band passes nearer to the eyes.
  overlays[HudPanel].build(models, hudTexture, settings.hudSize, settings.hudDist);
  overlays[HudPanel].requestTextureUpload();

  // Each hand's tool set gets the avatar group's linked overlay texture and is then built into the
  // widget layer.
  for (int hand = 0; hand < 2; ++hand) {
    toolSets[hand].setLinkedOverlayTexture(avatarGroup.linkedOverlayTexture());
    toolSets[hand].init(widgets, hand, iconCache);
  }

  const std::string assets = getVRAssetsDir();
  // The three icons go into overlays UpdatingIcon to UpdatingIcon+2, each 0.0001 nearer than the
  // one before. With hudDist 1.0 they sit at 0.9999, 0.9998 and 0.9997, all in front of the HUD
  // panel.
  const char* icons[3] = {"Updating2.png", "Flymode.png", "Link.png"};
  for (int i = 0; i < 3; ++i)
    overlays[UpdatingIcon + i].build(models, cachedTexture(iconCache, assets + icons[i]), settings.hudSize,
                                     settings.hudDist - 0.0001 * (i + 1));
  hudMessage.build(widgets);

  environment.buildEnvironment(background, iconCache, settings);
  medianParticleSpeed = particles.computeMedianMagnitude();

  planeSectionTextures.clear();
  // The colour and the black-and-white plane-section textures are asked for together; without a
  // cache the list stays empty.
  if (iconCache)
    iconCache->getTextureEx({assets + "planesection.png", assets + "planesection_bw.png"}, planeSectionTextures, 2);
  refreshVolumeRepresentations(*this, modelRenderer, scene);

  hudDistance = 1.0;
  colorBarPosition = 0.5;
  scalarFieldName.clear();
  handsSwapped = false;
  // handsSwapped records the exchange; copyStateFrom compares it between buffers to swap a
  // target's post-its the same way.
  if (settings.swapLeftRight) {
    toolSets[0].swapPostIts(toolSets[1]);
    handsSwapped = true;
  }
  // The iso marker is made once per state and reused by later start-ups while it stays valid.
  if (!interactiveIsoMarker.isValid()) interactiveIsoMarker = IsoValueMarker::create(models);
  // The clip tool visual needs the scene extent, so it is built only when applyVolumeRendering
  // measured valid bounds.
  if (sceneBoundsValid) CreateClipToolVisual(*this, window);

  // The set-up ends with nothing shown. That includes the HUD panel and environment that
  // applyVolumeRendering made visible and any volume rendering it enabled from configuration.
  for (HudOverlay& overlay : overlays) setPropVisible(overlay, false);
  environment.setVisible(false);
  for (ControllerModel& model : controllerModels) model.actor()->SetVisibility(0);
  volumes.setEnableVolRend(false);
}

// Volume options come from configuration and settings, then the scene extent is measured. Seeds,
// markers, kept iso values, plane sections and clip planes are all dropped, and the switches and
// the view are reset.
void VRInteractionState::applyVolumeRendering(vtkRenderer* renderer, kvg::DrawableSession* session,
                                              OpenVRRenderWindow* window, const SceneViewSettings& settings) {
  kvg::VolumeRenderingManager& volumes = kvg::VolumeRenderingManager::getSingleton(session);
  volumes.setEnableVolRend(GetConfigBool("enableVolRend", false));
  volumes.setIsosurfaceOpacity(settings.isoSurfaceOpacity);
  volumes.setLocalLightingForVRIsosurfaces(GetConfigBool("useLocalLightingForIsosurfaces", true));
  volumes.setUseNoisyStartPosition(GetConfigBool("useNoisyStartPositionForVolRend", false));

  // The extent is taken from the bounds as min/max pairs: bounds {0,2, 0,4, -1,1} give sides 2, 4
  // and 2, so largestSceneSide is 4 and smallestSceneSide is 2.
  double bounds[6];
  sceneBoundsValid = computeSceneBounds(renderer, session, bounds, sceneCameraOrientation);
  const double extents[3] = {bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]};
  largestSceneSide = std::max({extents[0], extents[1], extents[2]});
  smallestSceneSide = std::min({extents[0], extents[1], extents[2]});

  // The markers leave the renderer before their lists are cleared below. Once the lists are
  // cleared, nothing holds them to take them out.
  for (const auto& marker : seedMarkers)
    if (marker.isValid()) marker->removeFromRenderer(renderer);
  for (const auto& marker : planeSectionMarkers)
    if (marker.isValid()) marker->removeFromRenderer(renderer);
  kvg::ParticleAdvectionManager& particles = kvg::ParticleAdvectionManager::getSingleton(session);
  particles.clearSeeds();
  particles.resetParticles();
  clearIsoValueMarkers(*this, window);

  seedMarkers.clear();
  planeSectionMarkers.clear();
  persistentIsoValues.clear();
  persistentPlaneSections.clear();
  particleStepScale = 1.0;
  particleRadiusScale = 1.0;
  clipPlanes.clear();

  floorShown = true;
  environment.setVisible(true);
  hudShown = true;
  setPropVisible(overlays[HudPanel], true);
  // Fly mode is switched off through ToggleFlyMode rather than assigned, since turning it also
  // moves the model.
  if (flyMode) ToggleFlyMode(*this);
  for (ToolSet& tools : toolSets) tools.setPalettePage(0);
  resetView(renderer, settings.preserveOrientation, session);
  widgetManager.refreshWidgets(5);
}
