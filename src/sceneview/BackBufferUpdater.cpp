// The back-buffer updater's pass and what only it runs: the set-up of a buffer's scene resources
// and the refresh of its scene and camera.
#include "BackBufferUpdater.h"

#include <QOpenGLContext>
#include <QThread>

#include <algorithm>

#include <vtkCamera.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include "Configuration.h"
#include "FreezablePipeline.h"
#include "Logger.h"
#include "OpenVRRenderWindow.h"
#include "IconPreloader.h"
#include "Platform.h"
#include "ParticleAdvectionManager.h"
#include "SceneBufferPair.h"
#include "SceneGlState.h"
#include "StringHelper.h"
#include "TsanAnnotations.h"
#include "SoftwareRasterizer.h"
#include "VRSceneAdaptation.h"
#include "VRInteractionState.h"
#include "VolumeRenderingManager.h"
#include "kvg/DrawableProp.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/GenericWindowResourceManager.h"
#include "kvg/SceneCanvasRenderer.h"

namespace {

// Triangles of a big surface drawn while the model moves, on the software rasterizer.
constexpr int kMovingSurfaceTriangles = 100000;
// Cells from which a surface's graphics buffers are built before its first frame: a surface of
// this many takes tens of milliseconds to build, one of millions seconds.
constexpr vtkIdType kPreparedSurfaceCells = 100000;

}  // namespace

// Back-buffer updater thread.
void BackBufferUpdater::run() {
  const TsanReleaseAtEnd ended(this);
  _buffers.updateBackBuffer(this);
}

// Back-buffer updater thread.
void SceneBufferPair::updateBackBuffer(QThread* updater) {
  // Without buffers (the start-up failed) there is nothing to prepare.
  if (!hasGraphics()) return;
  checkThreading(_contexts[!_activeIndex]->thread() == updater, "_contexts[!_activeIndex]->thread() == updater",
                 __LINE__);
  checkThreading(_contexts[_activeIndex]->thread() == _renderThread,
                 "_contexts[_activeIndex]->thread() == _renderThread", __LINE__);
  FreezablePipeline::SetThreadFrozen(false);
  const int a = _activeIndex;
  const int b = !a;

  QOpenGLContext* context = _contexts[b];
  OpenVRRenderWindow* window = _renderWindows[b];
  window->SetMakeCurrentCallback(makeCurrentOn(context, &_offscreenSurface));
  window->MakeCurrent();

  if (_source.hasServerFeed() && _sceneResourcesReady[a] && !_updatesSuspended) {
    kvg::DrawableSession& session = *_drawableSessions[b];
    int64_t r = session.executePendingTasks();
    if (r != -1) _updatePositions[b] = r;
    // Update tasks until this buffer has executed a later one than the shown buffer.
    while (_updatePositions[b] <= _updatePositions[a] && !_updatesSuspended && _firstSwapDone) {
      r = session.executeNextUpdateTask();
      if (r != -1) _updatePositions[b] = r;
    }
  }

  if (!_updatesSuspended) {
    _adjusting = true;
    VRSceneAdaptation::AdaptSceneForVR(*_drawableSessions[b], _settings(), GetConfigBool("disableAnimation", false));
    if (!_sceneResourcesReady[b]) setUpSceneResources(b);
    updateSceneAndCamera(b);
    _adjusting = false;
  }

  context->doneCurrent();
  window->SetMakeCurrentCallback({});
  context->moveToThread(_renderThread);
  _backBufferReady = true;

  checkThreading(_contexts[_activeIndex]->thread() == _renderThread,
                 "_contexts[_activeIndex]->thread() == _renderThread", __LINE__);
  checkThreading(_contexts[!_activeIndex]->thread() == _renderThread,
                 "_contexts[!_activeIndex]->thread() == _renderThread", __LINE__);
}

// Back-buffer updater thread, context i current.
void SceneBufferPair::setUpSceneResources(int i) {
  const SceneViewSettings settings = _settings();

  kvg::DrawableSession& session = *_drawableSessions[i];
  const std::string sceneKey = _source.sceneKey();
  std::vector<kvg::DrawableScene*> found = session.getDrawableScenes().hasScene(sceneKey);
  kvg::DrawableScene* scene = found.empty() ? nullptr : found.front();
  if (!scene) {
    scene = session.getDrawableScenes().createScene(
        std::make_unique<kvg::GenericWindowResourceManager>(_renderWindows[i], false), sceneKey);
  }
  _drawableScenes[i] = scene;
  scene->update(false);
  kvg::SceneCanvasRenderer* model = scene->hasModelRenderer();
  vtkRenderer* renderer = model ? model->getVTKRenderer() : nullptr;

  // The scene above needs no icons: it is set up while the preload may still run.
  _icons.ensureIconsLoaded(settings);
  _interactionStates[i].reset(new VRInteractionState(&_icons.cache()));
  // Read per scene: a big surface is drawn reduced while the model moves only where drawing it
  // whole would stall the headset, on the software rasterizer.
  if (_movingSurfaces[i]) _movingSurfaces[i]->releaseGraphicsResources(_renderWindows[i]);
  _movingSurfaces[i].reset(new MovingModelSurfaces(_surfaceReduction));
  _movingSurfaces[i]->setTriangleLimit(
      std::max(0, GetConfigInt("movingSurfaceTriangles", IsSoftwareRasterizer() ? kMovingSurfaceTriangles : 0)));
  // The reduced copies are asked for at once, so that they are made beside the rest of this set-up
  // rather than beside the first frame's upload and drawing.
  _movingSurfaces[i]->beginFrame(renderer, false);
  _movingSurfaces[i]->endFrame();
  _volumePrerendered[i] = false;
  _interactionStates[i]->startSessionScene(_renderWindows[i], renderer, *scene, i, settings, _collabSession,
                                           _source.widgetCommandHandler(), _source.widgetSceneName());
  kvg::ParticleAdvectionManager::getSingleton(session).clearSeeds();
  kvg::VolumeRenderingManager& volumes = kvg::VolumeRenderingManager::getSingleton(session);
  volumes.clearPlaneSections();
  volumes.clearIsoValues();
  _sceneResourcesReady[i] = true;
  loadWidgetLibrary();
}

// GUI thread at start-up (before any scene arrives), back-buffer updater thread at every scene
// set-up. The widget library adds the part widgets' service to every
// drawable session; without it the program runs on without part widgets.
void SceneBufferPair::loadWidgetLibrary() {
  std::wstring error;
  if (Platform::dynamiclibrary().load(L"ZeltSceneGraphWidget", error, 0) || _widgetLibraryReported.exchange(true))
    return;
  Logger::getSingleton().warning("Widget library ZeltSceneGraphWidget not loaded, part widgets are off: " +
                                 StringHelper::toString(error));
}

// Back-buffer updater thread, context b current.
void SceneBufferPair::updateSceneAndCamera(int b) {
  kvg::DrawableScene& scene = *_drawableScenes[b];
  OpenVRRenderWindow* window = _renderWindows[b];
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  vtkRenderer* renderer = model ? model->getVTKRenderer() : nullptr;
  // The scene's update and the HUD snapshot see a default camera; the VR camera comes back
  // through AnalyseSceneOnLoad.
  vtkSmartPointer<vtkCamera> previousCamera;
  if (renderer) {
    previousCamera = renderer->GetActiveCamera();
    renderer->SetActiveCamera(vtkSmartPointer<vtkCamera>::New());
  }
  scene.update(false);
  window->SetMultiSamples(EyeMultiSamples());
  SceneGlState::applyDrawingState();
  window->SetupRenderer(renderer, configureBackground(scene), true);
  window->RenderHudSnapshot(scene.getSession());
  window->SetupRenderer(renderer, configureBackground(scene), false);
  _interactionStates[b]->AnalyseSceneOnLoad(scene, previousCamera);
  prepareSurfaceBuffers(scene, renderer);
  SceneGlState::finish();
}

// Back-buffer updater thread, context b current. A mapper builds its buffers in the first render
// after its input or settings changed; for a surface of millions of triangles that took seconds
// of the first frame that showed it, while the headset got no frame. Drawn here once with every
// primitive discarded, with the clip planes its frames give it, the surface builds them before
// the swap and its first frame only draws it.
void SceneBufferPair::prepareSurfaceBuffers(kvg::DrawableScene& scene, vtkRenderer* renderer) {
  if (!renderer) return;
  kvg::VolumeRenderingManager::getSingleton(scene.getSession()).applyClipPlanes(renderer);
  SceneGlState::discardPrimitives(true);
  vtkPropCollection* props = renderer->GetViewProps();
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it)) {
    auto* drawable = kvg::DrawableProp::SafeDownCast(prop);
    auto* mapper = drawable ? vtkPolyDataMapper::SafeDownCast(drawable->GetMapper()) : nullptr;
    vtkPolyData* data = mapper ? mapper->GetInput() : nullptr;
    if (!data || !drawable->GetVisibility() || data->GetNumberOfCells() < kPreparedSurfaceCells) continue;
    mapper->Render(renderer, drawable);
  }
  SceneGlState::discardPrimitives(false);
}

// Back-buffer updater thread.
std::unordered_set<vtkRenderer*> SceneBufferPair::configureBackground(kvg::DrawableScene& scene) {
  std::unordered_set<vtkRenderer*> renderers;
  for (const char* name : {"Backdrop", "Orientation", "Background"})
    if (kvg::SceneRenderer* r = scene.hasRenderer(name)) renderers.insert(r->getVTKRenderer());
  return renderers;
}
