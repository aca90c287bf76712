#include "RoomFrame.h"

#include <QOpenGLContext>
#include <QQuickWindow>

#include "FreezablePipeline.h"
#include "IconPreloader.h"
#include "SceneBufferPair.h"
#include "SceneGlState.h"
#include "SceneViewSettings.h"
#include "VRInteractionState.h"
#include "VolumeRenderingManager.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/GenericWindowResourceManager.h"
#include "kvg/RendererObjectRegistryBase.h"

namespace {
// The room's place beside the view's buffers (0 and 1 show scenes): it names the room's own HUD
// and linked-state textures.
constexpr int kRoomBufferIndex = 2;
}  // namespace

RoomFrame::RoomFrame() = default;

// Render thread (or the GUI thread after a start-up that never made the context).
RoomFrame::~RoomFrame() {
  _state.reset();
  _session.reset();
  delete _context;
}

// Render thread.
bool RoomFrame::create(QOpenGLContext* shareContext, QSurface* surface, const unsigned int eyeTextures[2]) {
  _window = SceneBufferPair::createEyeWindow(shareContext->format(), shareContext, surface, eyeTextures, _context);
  return _window != nullptr;
}

// Render thread.
void RoomFrame::prepare(QSurface* surface, const SceneViewSettings& settings, IconPreloader& icons,
                        const CollabSession& collab) {
  if (!_context || _prepared) return;
  _context->makeCurrent(surface);
  // Announced quickly by the preload, which fills them meanwhile.
  icons.ensureIconsLoaded(settings);
  _window->SetMakeCurrentCallback(SceneBufferPair::makeCurrentOn(_context, surface));
  _session = std::make_unique<kvg::DrawableSession>(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
  _session->getRenderingAttributes().setUseGpuMemoryManagement(false);
  kvg::VolumeRenderingManager::getSingleton(*_session).setVRMode(true);
  _scene = _session->getDrawableScenes().createScene(
      std::make_unique<kvg::GenericWindowResourceManager>(_window, false), std::string());
  _scene->update(false);
  _state = std::make_unique<VRInteractionState>(&icons.cache());
  _state->startSessionScene(_window, nullptr, *_scene, kRoomBufferIndex, settings, collab, nullptr, std::string());
  _window->SetupRenderer(nullptr, {}, false);
  _state->AnalyseSceneOnLoad(*_scene, nullptr);
  SceneGlState::applyDrawingState();
  _window->RenderOffEyes();
  SceneGlState::finish();
  _window->SetMakeCurrentCallback({});
  _context->doneCurrent();
  _prepared = true;
}

// Render thread, the window's context current.
void RoomFrame::draw(QQuickWindow* window, int viewWidth, int viewHeight, const SceneViewSettings& settings) {
  if (!_prepared) return;
  // The room's own props are brought up to date here: no other thread works on them.
  const RestoreThreadFlag unfrozen(false);
  QOpenGLContext* windowContext = QOpenGLContext::currentContext();
  if (windowContext) windowContext->doneCurrent();
  _context->makeCurrent(window);
  _window->SetMakeCurrentCallback(SceneBufferPair::makeCurrentOn(_context, window));
  _window->SetViewSize(viewWidth, viewHeight);
  SceneGlState::applyDrawingState();
  _state->attachPaletteImages();
  _state->update(*_scene, false, settings, false);
  _window->Render();
  _window->SubmitEyes();
  // A window that clears before Qt Quick draws (no scene since the last reset) would wipe the
  // mirror unseen.
  if (!window->clearBeforeRendering()) _window->MirrorLeftEye();
  SceneGlState::flush();
  _window->SetMakeCurrentCallback({});
  _context->doneCurrent();
  if (windowContext) windowContext->makeCurrent(window);
  window->resetOpenGLState();
}

// Render thread.
void RoomFrame::release(QSurface* surface) {
  if (!_context) return;
  _context->makeCurrent(surface);
  _window->SetMakeCurrentCallback(SceneBufferPair::makeCurrentOn(_context, surface));
  // Removing a prop releases its graphics resources in the window's context.
  _window->RemoveAllLayerProps();
  _state.reset();
  _scene = nullptr;
  _session.reset();
  _window->SetMakeCurrentCallback({});
  _window->Finalize();
  _window = nullptr;
  _context->doneCurrent();
  delete _context;
  _context = nullptr;
  _prepared = false;
}
