// The buffers' life on the GUI and render threads: creation, the swap, the reset handshake and
// the release of their graphics resources.
#include "SceneBufferPair.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>

#include <vtkGenericRenderWindowInteractor.h>

#include "CollabSession.h"
#include "FreezablePipeline.h"
#include "IconPreloader.h"
#include "InternalError.h"
#include "Logger.h"
#include "ParticleAdvectionManager.h"
#include "SceneGlState.h"
#include "SceneLoader.h"
#include "SoftwareRasterizer.h"
#include "VRInteractionState.h"
#include "VolumeRenderingManager.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/GPUMemoryManagementPolicy.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SceneCanvasRenderer.h"

namespace {
// Longer side, in pixels, of the volume pre-render's target.
constexpr double kPrerenderSide = 64.0;
}  // namespace

// GUI thread.
SceneBufferPair::SceneBufferPair(IconPreloader& icons, CollabSession& collabSession, const SceneSource& source,
                                 std::function<SceneViewSettings()> settings)
    : _icons(icons), _collabSession(collabSession), _source(source), _settings(std::move(settings)) {
  // Before any scene arrives: the widget library's service sees the first scene too.
  loadWidgetLibrary();
  for (int i = 0; i < 2; ++i) createDrawableSession(i);
}

SceneBufferPair::~SceneBufferPair() { shutDown(); }

// GUI thread.
void SceneBufferPair::createSurface(const QWindow* window) {
  if (window && !_offscreenSurface.isValid()) _offscreenSurface.setFormat(window->format());
  _offscreenSurface.create();
}

// GUI thread. The render thread has released every graphics resource when the scene graph went
// (releaseGraphics); what is left here holds no OpenGL object.
void SceneBufferPair::shutDown() {
  _backBufferUpdater.wait();
  if (hasGraphics()) {
    // The scene graph never went away (no render thread to release them on): the windows are
    // finalised without a context rather than left to a thread that no longer exists.
    for (auto& w : _renderWindows)
      if (w) w->Finalize();
  }
  _icons.wait();
  _offscreenSurface.destroy();
  for (auto& state : _interactionStates) state.reset();
  for (auto& session : _drawableSessions) session.reset();
  for (QOpenGLContext*& context : _contexts) {
    delete context;
    context = nullptr;
  }
}

// GUI thread.
void SceneBufferPair::awaitUpdater(const LoaderTaskRunner& runLoaderTask) {
  if (!_backBufferUpdater.isRunning()) return;
  _updatesSuspended = true;
  runLoaderTask(SceneLoader::AwaitUpdater);
  _updatesSuspended = false;
}

// GUI thread, view mutex held.
void SceneBufferPair::bringBackContextHome(const LoaderTaskRunner& runLoaderTask) {
  if (_backBufferUpdater.isRunning()) {
    awaitUpdater(runLoaderTask);
  } else if (_contexts[!_activeIndex]->thread() != _renderThread) {
    _updatesSuspended = true;
    runLoaderTask(SceneLoader::RunUpdater);
    _updatesSuspended = false;
  }
}

// GUI thread, view mutex held.
void SceneBufferPair::retireBuffers() {
  std::lock_guard<std::mutex> lock(_retiredMutex);
  for (int i = 0; i < 2; ++i) {
    _sceneResourcesReady[i] = false;
    _drawableScenes[i] = nullptr;
    if (_interactionStates[i]) _retiredStates[i].push_back(std::move(_interactionStates[i]));
    if (_drawableSessions[i]) _retiredSessions[i].push_back(std::move(_drawableSessions[i]));
  }
}

// GUI thread, view mutex held.
void SceneBufferPair::dropBuffers() {
  for (int i = 0; i < 2; ++i) {
    _sceneResourcesReady[i] = false;
    _interactionStates[i].reset();
    _drawableScenes[i] = nullptr;
    _drawableSessions[i].reset();
  }
}

// GUI thread, view mutex held.
void SceneBufferPair::settle() {
  _adjusting = false;
  _backBufferReady = false;
  _firstSwapDone = false;
  _activeIndex = 0;
}

// GUI thread, view mutex held, the old sessions retired or dropped.
void SceneBufferPair::renewSessions() {
  _drawableWarnings.clear();
  for (int i = 0; i < 2; ++i) {
    // The handshake released the old session, its scenes, the interaction state and the layer
    // props in the buffer's own context.
    _drawableScenes[i] = nullptr;
    createDrawableSession(i);
    _sceneResourcesReady[i] = false;
    _updatePositions[i] = -1;
  }
}

// GUI thread, view mutex held. Frames come only while the GUI thread's event loop turns (it
// starts the frames the window asks for), so the wait keeps pumping events and asking for
// frames; a frame that is already under way may also answer.
bool SceneBufferPair::requestResetHandshake(const std::function<bool()>& frameCanCome,
                                            const std::function<void()>& pump) {
  const uint64_t before = _resetHandshakes.load();
  _resetRequested = true;
  if (!frameCanCome()) return false;
  pump();
  // A reset nested in this wait (an event processed here) may take the post: the count of
  // completed handshakes ends every waiter.
  while (_resetHandshakes.load() == before) {
    if (!frameCanCome()) return false;
    _frameDone.tryWait(10);
    pump();
  }
  return true;
}

// GUI thread.
bool SceneBufferPair::awaitResetHandshake(const std::function<bool()>& quitting, const std::function<void()>& pump) {
  while (_resetRequested && !quitting()) {
    pump();
    _frameDone.tryWait(10);
  }
  return !_resetRequested;
}

// GUI thread, while no updater pass runs.
void SceneBufferPair::setCallbackHandler(VRWidgetCommandHandler* handler) {
  for (auto& forwarder : _callbackForwarders) forwarder.setHandler(handler);
}

// GUI thread.
void SceneBufferPair::createDrawableSession(int i) {
  std::unique_ptr<kvg::DrawableSession>& slot = _drawableSessions[i];
  // The session enters the process-wide registry under its handle itself.
  auto session = std::make_unique<kvg::DrawableSession>(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
  slot = std::move(session);
  kvg::GPUMemoryManagementPolicy::getGlobalMemoryManagementPolicy().sharedContexts = true;
  slot->setCallbackForwarder(&_callbackForwarders[i]);
  slot->getRenderingAttributes().setUseGpuMemoryManagement(false);
  slot->getRenderingAttributes().setUseOpportunisticRendering(true);
  kvg::VolumeRenderingManager::getSingleton(*slot).setVRMode(true);
  _drawableWarnings.attachTo(*slot);
}

// Render thread, once, windowContext current on window.
void SceneBufferPair::createGraphics(QOpenGLContext* windowContext, QQuickWindow* window) {
  _renderThread = QThread::currentThread();
  SceneGlState::generateTextures(_eyeTextures);
  for (int i = 0; i < 2; ++i) {
    delete _contexts[i];
    windowContext->doneCurrent();
    _renderWindows[i] =
        createEyeWindow(windowContext->format(), window->openglContext(), &_offscreenSurface, _eyeTextures, _contexts[i]);
    if (!_renderWindows[i])
      throw InternalError("No OpenGL context for a scene buffer", "context->makeCurrent()", "SceneView", __LINE__);
    windowContext->makeCurrent(window);
  }
  windowContext->doneCurrent();
  if (!_room.create(window->openglContext(), &_offscreenSurface, _eyeTextures))
    Logger::getSingleton().warning(
        "No OpenGL context for the room shown without a scene: the headset gets no frame while no scene can be shown");
  windowContext->makeCurrent(window);
  _contexts[!_activeIndex]->moveToThread(&_backBufferUpdater);
}

// Render thread, with the window's context current.
void SceneBufferPair::releaseGraphics(QQuickWindow* window, bool keepSessions) {
  if (!hasGraphics()) return;
  // Context i may only be made current here once it is home from the updater. A pass still
  // waiting for server updates stops at its next task.
  _updatesSuspended = true;
  if (_backBufferUpdater.isRunning() && _drawableSessions[!_activeIndex])
    _drawableSessions[!_activeIndex]->addNoOpTask();
  _backBufferUpdater.wait();
  if (_contexts[!_activeIndex]->thread() != _renderThread) {
    _backBufferUpdater.start(QThread::InheritPriority);
    _backBufferUpdater.wait();
  }
  _updatesSuspended = false;
  _icons.wait();
  QOpenGLContext* windowContext = QOpenGLContext::currentContext();
  if (windowContext) windowContext->doneCurrent();
  // Before the eye textures it resolves into go with the last buffer.
  _room.release(&_offscreenSurface);
  for (int i = 0; i < 2; ++i) {
    if (windowContext) windowContext->doneCurrent();
    _contexts[i]->makeCurrent(&_offscreenSurface);
    releaseBufferResources(i, keepSessions);
    if (i == 1) {
      // Shared by both contexts: released once, in the last one.
      _icons.cache().deleteAllTextures();
      SceneGlState::deleteTextures(_eyeTextures);
    }
    _renderWindows[i]->SetMakeCurrentCallback({});
    _renderWindows[i]->Finalize();
    _renderWindows[i] = nullptr;
    _contexts[i]->doneCurrent();
    delete _contexts[i];
    _contexts[i] = nullptr;
  }
  if (windowContext && window) windowContext->makeCurrent(window);
}

// Render thread, without the view mutex: reset() holds it while it waits for this.
void SceneBufferPair::runResetHandshake(QQuickWindow* window) {
  std::lock_guard<std::mutex> retiredLock(_retiredMutex);
  _resetRequested = false;
  if (hasGraphics() && window) {
    checkThreading(_contexts[0]->thread() == _renderThread, "_contexts[0]->thread() == _renderThread", __LINE__);
    checkThreading(_contexts[1]->thread() == _renderThread, "_contexts[1]->thread() == _renderThread", __LINE__);
    QOpenGLContext* windowContext = QOpenGLContext::currentContext();
    for (int i = 0; i < 2; ++i) {
      if (windowContext) windowContext->doneCurrent();
      _contexts[i]->makeCurrent(window);
      releaseRetired(i);
      _renderWindows[i]->SetMakeCurrentCallback({});
      _contexts[i]->doneCurrent();
      if (windowContext) windowContext->makeCurrent(window);
    }
    _contexts[1]->moveToThread(&_backBufferUpdater);
    checkThreading(_contexts[1]->thread() == &_backBufferUpdater, "_contexts[1]->thread() == &_backBufferUpdater",
                   __LINE__);
  }
  // The next scene's first frame runs as the program's first did: unfrozen until it ends.
  FreezablePipeline::SetThreadFrozen(false);
  ++_resetHandshakes;
  _frameDone.post();
}

// Render thread, view mutex held.
void SceneBufferPair::swapIfReady() {
  const int a = _activeIndex;
  if (_contexts[a])
    checkThreading(_contexts[a]->thread() == _renderThread, "_contexts[_activeIndex]->thread() == _renderThread",
                   __LINE__);
  if (!_backBufferReady) return;
  checkThreading(_contexts[!a]->thread() == _renderThread, "_contexts[!_activeIndex]->thread() == _renderThread",
                 __LINE__);
  if (_backBufferUpdater.isRunning()) _backBufferUpdater.wait();
  const int b = !a;
  const int32_t taskDelta = static_cast<int32_t>(_updatePositions[b] - _updatePositions[a]);
  _backBufferReady = false;
  if (_interactionStates[0] && _interactionStates[1] && _drawableScenes[b]) {
    if (_drawableSessions[0] && _drawableSessions[1]) {
      kvg::ParticleAdvectionManager::getSingleton(*_drawableSessions[b]) =
          kvg::ParticleAdvectionManager::getSingleton(*_drawableSessions[a]);
      kvg::VolumeRenderingManager::getSingleton(*_drawableSessions[b]) =
          kvg::VolumeRenderingManager::getSingleton(*_drawableSessions[a]);
    }
    _interactionStates[b]->syncFrom(*_interactionStates[a], *_drawableScenes[b], _settings(), taskDelta);
    _firstSwapDone = true;
  }
  _contexts[a]->moveToThread(&_backBufferUpdater);
  _activeIndex = b;
  if (_source.hasServerFeed()) _backBufferUpdater.start(QThread::InheritPriority);
}

// Render thread.
bool SceneBufferPair::shownBuffer(Shown& shown) const {
  const int a = _activeIndex;
  if (!_sceneResourcesReady[a] || !_contexts[a] || !_renderWindows[a] || !_interactionStates[a] ||
      !_drawableScenes[a])
    return false;
  shown.index = a;
  shown.context = _contexts[a];
  shown.renderWindow = _renderWindows[a];
  shown.state = _interactionStates[a].get();
  shown.scene = _drawableScenes[a];
  shown.movingSurfaces = _movingSurfaces[a].get();
  return true;
}

// Render thread, without the view mutex, the window's context current.
bool SceneBufferPair::showRoom(QQuickWindow* window, int viewWidth, int viewHeight) {
  if (!_room.isCreated()) return false;
  const SceneViewSettings settings = _settings();
  if (!_room.isPrepared()) {
    QOpenGLContext* windowContext = QOpenGLContext::currentContext();
    if (windowContext) windowContext->doneCurrent();
    _room.prepare(&_offscreenSurface, settings, _icons, _collabSession);
    if (windowContext) windowContext->makeCurrent(window);
  }
  _room.draw(window, viewWidth, viewHeight, settings);
  return true;
}

// Render thread, context i current. The GUI thread waits in reset (or the scene graph is going),
// and the updater is stopped, so nothing else touches the buffer.
void SceneBufferPair::releaseBufferResources(int i, bool keepSession) {
  checkThreading(QOpenGLContext::currentContext() == _contexts[i], "QOpenGLContext::currentContext() == _contexts[i]",
                 __LINE__);
  _sceneResourcesReady[i] = false;
  if (_movingSurfaces[i]) _movingSurfaces[i]->releaseGraphicsResources(_renderWindows[i]);
  _movingSurfaces[i].reset();
  // Removing a prop releases its graphics resources in the window's context.
  if (_renderWindows[i]) _renderWindows[i]->RemoveAllLayerProps();
  _interactionStates[i].reset();
  _drawableScenes[i] = nullptr;
  if (keepSession && _drawableSessions[i]) {
    // The process ends: taking thousands of parts apart one by one would only hold it up.
    // The scenes' renderers stay in the window, whose Finalize releases their props' graphics
    // resources in this context; the session itself is kept, whole and reachable, to the end
    // (only the render thread touches the list, here).
    _drawableSessions[i]->stopSession();
    static auto* const kept = new std::vector<std::unique_ptr<kvg::DrawableSession>>();
    kept->push_back(std::move(_drawableSessions[i]));
  }
  // The session's scenes take their renderers out of the window and release them.
  _drawableSessions[i].reset();
  // At shut-down no reset comes any more.
  releaseRetired(i);
}

// Render thread, context i current.
void SceneBufferPair::releaseRetired(int i) {
  // Removing a prop releases its graphics resources in the window's context.
  if (_renderWindows[i]) _renderWindows[i]->RemoveAllLayerProps();
  _retiredStates[i].clear();
  // The session's scenes take their renderers out of the window and release them.
  _retiredSessions[i].clear();
}

// Render thread, the shown context current on the window.
void SceneBufferPair::prerenderVolumes() {
  const int a = _activeIndex;
  kvg::DrawableScene& scene = *_drawableScenes[a];
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  vtkRenderer* renderer = model ? model->getVTKRenderer() : nullptr;
  if (!renderer) return;
  kvg::VolumeRenderingManager& volumes = kvg::VolumeRenderingManager::getSingleton(*_drawableSessions[a]);
  if (volumes.hasVolumes() && !_volumePrerendered[a]) {
    VRInteractionState& state = *_interactionStates[a];
    OpenVRRenderWindow* renderWindow = _renderWindows[a];
    const int pages[2] = {state.getQuickStartPage(0), state.getQuickStartPage(1)};
    renderWindow->StereoRenderOff();
    // These renders only build the volume and iso-surface paths' graphics resources; their
    // pixels are drawn over by the first eye frame. A small corner of the target with the eye's
    // aspect (the same view, so the same props are culled) spares the rasterizer most of the
    // work, on llvmpipe about 0.2 s of the first frame.
    const int eyeSize[2] = {renderWindow->GetSize()[0], renderWindow->GetSize()[1]};
    const double shrink = std::max(1.0, std::max(eyeSize[0], eyeSize[1]) / kPrerenderSide);
    renderWindow->SetSize(std::max(1, static_cast<int>(eyeSize[0] / shrink)),
                          std::max(1, static_cast<int>(eyeSize[1] / shrink)));
    state.applySceneVolumeState(5, renderWindow, scene, renderer, false, true, false);
    renderWindow->Render();
    state.applySceneVolumeState(21, renderWindow, scene, renderer, true, false, true);
    renderWindow->Render();
    renderWindow->SetSize(eyeSize[0], eyeSize[1]);
    renderWindow->StereoRenderOn();
    state.resetToolSets();
    state.setQuickStartPage(0, pages[0]);
    state.setQuickStartPage(1, pages[1]);
    volumes.setEnableVolRend(false);
    SceneGlState::applyDrawingState();
  }
  _volumePrerendered[a] = true;
}

// Any thread.
std::function<void()> SceneBufferPair::makeCurrentOn(QOpenGLContext* context, QSurface* surface) {
  return [context, surface] { context->makeCurrent(surface); };
}

// Render thread, no context current.
vtkSmartPointer<OpenVRRenderWindow> SceneBufferPair::createEyeWindow(const QSurfaceFormat& format, QOpenGLContext* share,
                                                                     QSurface* surface,
                                                                     const unsigned int eyeTextures[2],
                                                                     QOpenGLContext*& context) {
  context = new QOpenGLContext;
  QSurfaceFormat unsynced = format;
  unsynced.setSwapInterval(0);
  context->setFormat(unsynced);
  context->setShareContext(share);
  if (!context->create() || !context->makeCurrent(surface)) {
    delete context;
    context = nullptr;
    return nullptr;
  }
  auto window = vtkSmartPointer<OpenVRRenderWindow>::New();
  window->SetIsDirect(1);
  window->SetIsCurrent(true);
  window->SetMultiSamples(EyeMultiSamples());
  window->SetMakeCurrentCallback(makeCurrentOn(context, surface));
  window->CreateEyeFramebuffers(eyeTextures[0], eyeTextures[1]);
  vtkNew<vtkGenericRenderWindowInteractor> interactor;
  window->SetInteractor(interactor);
  window->SetMakeCurrentCallback({});
  context->doneCurrent();
  return window;
}

// Any thread.
void SceneBufferPair::checkThreading(bool condition, const char* conditionText, int line) {
  if (!condition) throw InternalError("Threading model violation", conditionText, "SceneView", line);
}

// GUI thread (reset) or render thread (start-up), view mutex held.
void SceneBufferPair::checkThreadingModel() const {
  checkThreading(_activeIndex == 0, "_activeIndex == 0", __LINE__);
  checkThreading(_backBufferUpdater.isRunning() == false, "_backBufferUpdater.isRunning() == false", __LINE__);
  checkThreading(_contexts[0]->thread() == _renderThread, "_contexts[0]->thread() == _renderThread", __LINE__);
  checkThreading(_contexts[1]->thread() == &_backBufferUpdater, "_contexts[1]->thread() == &_backBufferUpdater",
                 __LINE__);
}
