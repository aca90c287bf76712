// The render thread's side of the scene view: one VR frame per "beforeRendering()", the scene or,
// when no scene can be drawn, the room.
#include <QMutex>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>

#include <cstring>

#include "CollabSession.h"
#include "FreezablePipeline.h"
#include "Logger.h"
#include "OpenVRRenderWindow.h"
#include "SceneGlState.h"
#include "SceneView.h"
#include "VRInteractionState.h"
#include "kvg/DrawableScene.h"
#include "kvg/SceneCanvasRenderer.h"

namespace {
// A frame skipped because the GUI thread holds the view: the next one is asked for after this
// pause, so the render thread does not spin while a long operation runs.
constexpr unsigned long kSkippedFramePauseMs = 10;
}  // namespace

// Render thread.
void SceneView::onBeforeRendering() {
  if (_buffers.isResetRequested()) {
    _buffers.runResetHandshake(window());
    drawRoom();
    return;
  }
  QQuickWindow* w = window();
  if (!w || _exiting) return;
  if (!_viewMutex.tryLock()) {
    // The GUI thread holds the view (an opening, a picker, a reset, a settings change): the
    // headset gets the room meanwhile.
    if (!drawRoom()) {
      QThread::msleep(kSkippedFramePauseMs);
      w->update();
    }
    return;
  }
  // Unlocks on every way out, including a failed check.
  struct Unlock {
    QRecursiveMutex& mutex;
    ~Unlock() { mutex.unlock(); }
  } unlock{_viewMutex};

  _buffers.swapIfReady();
  SceneBufferPair::Shown shown;
  if (!_buffers.shownBuffer(shown)) {
    drawRoom();
    return;
  }
  w->update();  // continuous rendering while a scene is shown

  QOpenGLContext* windowContext = QOpenGLContext::currentContext();
  if (windowContext) windowContext->doneCurrent();
  shown.context->makeCurrent(w);
  OpenVRRenderWindow* renderWindow = shown.renderWindow;
  renderWindow->SetMakeCurrentCallback(SceneBufferPair::makeCurrentOn(shown.context, w));
  renderWindow->SetViewSize(static_cast<int>(width()), static_cast<int>(height()));
  SceneGlState::applyDrawingState();
  _buffers.prerenderVolumes();

  VRInteractionState& state = *shown.state;
  kvg::DrawableScene& scene = *shown.scene;
  const SceneViewSettings settings = settingsSnapshot();
  state.attachPaletteImages();
  _collabSession.applyRemoteState(state, *renderWindow, scene);
  const std::string refusal = _collabSession.takeRefusal();
  if (!refusal.empty()) {
    const QString text = QStringLiteral("The collaborative session refused this participant: ") +
                         QString::fromStdString(refusal) +
                         QStringLiteral(".\nThe scene goes on alone; it joins the session by itself once a place "
                                        "is free (it asks every %1).")
                             .arg(QString::fromStdString(_collabSession.slowPaceText()));
    Logger::getSingleton().warning(text.toStdString());
    emit errorMessage(text);
  }
  double modelBefore[16];
  std::memcpy(modelBefore, state.modelMatrix, sizeof(modelBefore));
  state.update(scene, _buffers.isAdjusting(), settings, _quickStartRequested);
  const bool modelMoved = std::memcmp(modelBefore, state.modelMatrix, sizeof(modelBefore)) != 0;
  if (!state.controllerType().empty() && state.controllerType() != _controllerType) {
    _controllerType = state.controllerType();
    emit aboutTextChanged();
  }
  _quickStartRequested = false;
  _collabSession.publishLocalState(state, scene);
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  MovingModelSurfaces* moving = shown.movingSurfaces;
  if (moving) moving->beginFrame(model ? model->getVTKRenderer() : nullptr, modelMoved);
  renderWindow->Render();
  if (moving) moving->endFrame();
  renderWindow->SubmitEyes();
  if (!_sceneShown) OpenVRRenderWindow::MarkSceneShown();
  renderWindow->MirrorLeftEye();
  FreezablePipeline::SetThreadFrozen(true);
  SceneGlState::flush();
  renderWindow->SetMakeCurrentCallback({});
  shown.context->doneCurrent();
  if (windowContext) windowContext->makeCurrent(w);
  // Qt Quick draws its menu and dialogs over the mirror next.
  w->resetOpenGLState();
  _sceneShown = true;
}

// Render thread, the window's context current.
bool SceneView::drawRoom() {
  QQuickWindow* w = window();
  if (!w || _exiting) return false;
  // From the program's first frame on: before the first scene as well, whether something opens
  // or nothing was given, the headset shows the room rather than its runtime's own.
  if (!_buffers.showRoom(w, static_cast<int>(width()), static_cast<int>(height()))) return false;
  w->update();
  return true;
}
