#pragma once
// SceneBufferPair: the view's two buffers, each a render window, interaction state, drawable
// session with its scene, and an OpenGL context of its own. The render thread draws the shown
// buffer while the back-buffer updater prepares the other; a frame that finds the back buffer
// ready swaps them. Threads: the render thread (frames, swap, reset handshake, start-up and
// shut-down of the graphics), the back-buffer updater (one pass per start, BackBufferUpdater),
// and the GUI thread (construction, reset, shut-down, and the waits of both handshakes), which
// holds the view mutex whenever it touches a buffer. Context i always goes with buffer i, and a
// buffer is touched only by the thread that owns its context at the time. _retiredMutex guards
// what resets set aside; the reset handshake holds it for its whole run.
#include <QOffscreenSurface>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <vtkImageData.h>  // the render window holds its HUD image by smart pointer
#include <vtkSmartPointer.h>

#include "BackBufferUpdater.h"
#include "DrawableWarningLog.h"
#include "MovingModelSurfaces.h"
#include "OpenVRRenderWindow.h"
#include "RoomFrame.h"
#include "SceneViewSettings.h"
#include "Semaphore.h"
#include "SurfaceReduction.h"
#include "VRCallbackForwarder.h"

class CollabSession;
class IconPreloader;
class QOpenGLContext;
class QQuickWindow;
class QSurface;
class QSurfaceFormat;
class QThread;
class QWindow;
class VRInteractionState;
class VRWidgetCommandHandler;
class vtkRenderer;
namespace kvg {
class DrawableScene;
class DrawableSession;
}  // namespace kvg

class SceneBufferPair {
  // Tests hold the view and look at its buffers.
  friend class SceneViewProbe;

 public:
  // What a buffer's set-up takes from the scene being opened. Asked by the updater in its pass
  // and by the render thread at a swap, while the GUI thread, which changes it, waits for them or
  // holds the view mutex.
  class SceneSource {
   public:
    virtual ~SceneSource() = default;
    // A server feeds the scene: the updater catches up with its update tasks.
    virtual bool hasServerFeed() const = 0;
    virtual std::string sceneKey() const = 0;
    // The name the part widgets know the scene by.
    virtual std::string widgetSceneName() const = 0;
    virtual VRWidgetCommandHandler* widgetCommandHandler() const = 0;
  };
  // A frame's view of the shown buffer (render thread).
  struct Shown {
    int index = 0;
    QOpenGLContext* context = nullptr;
    OpenVRRenderWindow* renderWindow = nullptr;
    VRInteractionState* state = nullptr;
    kvg::DrawableScene* scene = nullptr;
    MovingModelSurfaces* movingSurfaces = nullptr;
  };
  // Runs one loader task (SceneLoader::TaskCode) on the GUI thread and returns when it ended.
  using LoaderTaskRunner = std::function<void(uint32_t taskCode)>;

  // GUI thread: both drawable sessions, after the widget library (its service sees them too).
  SceneBufferPair(IconPreloader& icons, CollabSession& collabSession, const SceneSource& source,
                  std::function<SceneViewSettings()> settings);
  ~SceneBufferPair();
  SceneBufferPair(const SceneBufferPair&) = delete;
  SceneBufferPair& operator=(const SceneBufferPair&) = delete;

  // ---- GUI thread ----
  // Start-up: the surface the render thread and the updater make the contexts current on, in
  // the window's format when there is one.
  void createSurface(const QWindow* window);
  // The view's end, after the render thread released the graphics (or never ran): what is left
  // holds no OpenGL object. The icon preload is waited for before the contexts go.
  void shutDown();
  // Returns once no updater pass runs; a running one is told to stop catching up with the
  // server and awaited through the loader (task AwaitUpdater).
  void awaitUpdater(const LoaderTaskRunner& runLoaderTask);
  // Before a reset, view mutex held: both contexts back on the render thread.
  void bringBackContextHome(const LoaderTaskRunner& runLoaderTask);
  // View mutex held, the updater stopped: every buffer's interaction state and session are set
  // aside for the render thread to release in their contexts (handshake or shut-down).
  void retireBuffers();
  // Without graphics (the start-up failed or has not run): the buffers are emptied at once.
  void dropBuffers();
  // A reset: nothing shown, swapped or adjusting, buffer 0 in front.
  void settle();
  // The end of a reset: new, empty sessions, whose drawables' warnings are told afresh.
  void renewSessions();
  // Asks the render thread for the reset handshake and waits, pumping events, until it ran.
  // False without waiting on when frameCanCome says no frame can come: the handshake then runs
  // at the next frame or not at all.
  bool requestResetHandshake(const std::function<bool()>& frameCanCome, const std::function<void()>& pump);
  // Waits, pumping events, until a reset handshake still to come has run; false when quitting
  // says the program quits first.
  bool awaitResetHandshake(const std::function<bool()>& quitting, const std::function<void()>& pump);
  // An opened scene waits in the back buffer for the render thread to swap it in; nothing is
  // shown yet.
  bool isAwaitingSwap() const { return _backBufferReady && !_sceneResourcesReady[_activeIndex]; }
  // A scene is set up in the shown buffer.
  bool isSceneShown() const { return _sceneResourcesReady[_activeIndex]; }
  // Buffer i's drawable session; null after a reset's retirement until the reset ends.
  kvg::DrawableSession* session(int i) const { return _drawableSessions[i].get(); }
  QThread* updater() { return &_backBufferUpdater; }
  int activeIndex() const { return _activeIndex; }
  // The part widgets' command handler both sessions forward to; null for none.
  void setCallbackHandler(VRWidgetCommandHandler* handler);
  // The updater's catch-up with the server stops at its next task while true.
  void setUpdatesSuspended(bool suspended) { _updatesSuspended = suspended; }
  // Adds the widget library's service to every drawable session; reports its absence once.
  // Also the updater thread, at every scene set-up.
  void loadWidgetLibrary();

  // ---- Render thread ----
  // Start-up, windowContext current on window: the eye textures, both contexts sharing the
  // window's and their render windows; the back buffer's context goes to the updater.
  void createGraphics(QOpenGLContext* windowContext, QQuickWindow* window);
  // True once the render thread made both contexts and render windows.
  bool hasGraphics() const { return _contexts[0] != nullptr && _contexts[1] != nullptr; }
  // The scene graph going away, window context current: every buffer's graphics resources are
  // released in its own context and the contexts deleted. keepSessions (the process ends) leaves
  // the drawable sessions whole rather than taking thousands of parts apart.
  void releaseGraphics(QQuickWindow* window, bool keepSessions);
  // A frame's first question: a reset waits for the handshake.
  bool isResetRequested() const { return _resetRequested; }
  // Without the view mutex (reset holds it while it waits for this): releases what resets set
  // aside, each buffer in its own context, and answers the GUI thread.
  void runResetHandshake(QQuickWindow* window);
  // View mutex held: the swap when the back buffer is ready (the shown buffer's state carried
  // into it), then a new updater pass when a server feeds the scene.
  void swapIfReady();
  // The shown buffer when a scene is set up in it; false otherwise.
  bool shownBuffer(Shown& shown) const;
  // Without the view mutex, the window's context current: the room, prepared at the first
  // frame, submitted as this frame. False when no room was drawn.
  bool showRoom(QQuickWindow* window, int viewWidth, int viewHeight);
  // The updater is adapting the scene for VR.
  bool isAdjusting() const { return _adjusting; }
  // The shown context current on the window: the first frame of a buffer with volumes renders
  // the volume and iso-surface paths once, off-stereo.
  void prerenderVolumes();
  // Any thread: a make-current callable for a render window.
  static std::function<void()> makeCurrentOn(QOpenGLContext* context, QSurface* surface);
  // Render thread, no context current: a context of `format` sharing `share`'s objects, and an
  // eye render window drawing into the eye textures through it; the context is left not current.
  // Null (and no context) if the context cannot be made current on `surface`.
  static vtkSmartPointer<OpenVRRenderWindow> createEyeWindow(const QSurfaceFormat& format, QOpenGLContext* share,
                                                             QSurface* surface, const unsigned int eyeTextures[2],
                                                             QOpenGLContext*& context);

  // GUI thread (reset) or render thread (start-up), view mutex held: the invariant of a view at
  // rest.
  void checkThreadingModel() const;
  // The failed threading check: "Threading model violation" with the condition text.
  static void checkThreading(bool condition, const char* conditionText, int line);

 private:
  friend class BackBufferUpdater;

  // GUI thread: a new session in slot i, replacing the old one.
  void createDrawableSession(int i);
  // Updater thread: one pass over the back buffer (BackBufferUpdater::run).
  void updateBackBuffer(QThread* updater);
  // Updater thread, buffer i's context current: the drawable scene, the interaction state and
  // the icons of a buffer after a load.
  void setUpSceneResources(int i);
  // Updater thread, buffer b's context current: scene update, renderer set-up, HUD snapshot and
  // the scene's analysis for the interaction state.
  void updateSceneAndCamera(int b);
  // Back-buffer updater thread, context b current: the big surfaces of the model build their
  // graphics buffers.
  static void prepareSurfaceBuffers(kvg::DrawableScene& scene, vtkRenderer* renderer);
  // The scene's "Backdrop", "Orientation" and "Background" renderers present.
  static std::unordered_set<vtkRenderer*> configureBackground(kvg::DrawableScene& scene);
  // Render thread, buffer i's context current: everything of the buffer that holds graphics
  // resources (layer props, interaction state, session with its scenes) goes.
  void releaseBufferResources(int i, bool keepSession);
  // Render thread, context i current, _retiredMutex held: what retireBuffers set aside goes,
  // with the render window's layer props.
  void releaseRetired(int i);

  IconPreloader& _icons;
  CollabSession& _collabSession;
  const SceneSource& _source;
  const std::function<SceneViewSettings()> _settings;
  // Forwarder i is the callback forwarder of drawable session i.
  kvg::VRCallbackForwarder _callbackForwarders[2];
  // The warnings of the open scene's drawables already logged; cleared by a reset.
  DrawableWarningLog _drawableWarnings;
  std::atomic<bool> _widgetLibraryReported{false};  // the missing widget library was logged
  // The buffer the render thread shows. Written by the render thread at a swap and by reset
  // while the updater is stopped.
  std::atomic<int32_t> _activeIndex{0};
  std::atomic<bool> _backBufferReady{false};
  std::atomic<bool> _firstSwapDone{false};
  vtkSmartPointer<OpenVRRenderWindow> _renderWindows[2];
  std::unique_ptr<VRInteractionState> _interactionStates[2];
  std::unique_ptr<kvg::DrawableSession> _drawableSessions[2];
  kvg::DrawableScene* _drawableScenes[2] = {nullptr, nullptr};
  // Buffer i's big surfaces drawn reduced while the model moves; touched like the buffer's
  // interaction state. Their copies come from _surfaceReduction, shared by both buffers.
  SurfaceReduction _surfaceReduction;
  std::unique_ptr<MovingModelSurfaces> _movingSurfaces[2];
  // Only the thread context i was moved to may make it current.
  QOpenGLContext* _contexts[2] = {nullptr, nullptr};
  int64_t _updatePositions[2] = {0, 0};
  std::atomic<bool> _sceneResourcesReady[2] = {{false}, {false}};
  std::atomic<bool> _updatesSuspended{false};
  std::atomic<bool> _adjusting{false};
  std::atomic<bool> _resetRequested{false};
  Semaphore _frameDone{0};
  // Completed reset handshakes: a reset nested in another's wait ends both waits.
  std::atomic<uint64_t> _resetHandshakes{0};
  // What resets set aside per buffer. The render thread releases it (in the buffer's context) in
  // the reset handshake or at shut-down, which may come long after a reset that could not wait
  // for a frame; the GUI thread adds to it.
  std::mutex _retiredMutex;
  std::vector<std::unique_ptr<VRInteractionState>> _retiredStates[2];
  std::vector<std::unique_ptr<kvg::DrawableSession>> _retiredSessions[2];
  BackBufferUpdater _backBufferUpdater{*this};
  QThread* _renderThread = nullptr;
  // Created and destroyed on the GUI thread; made current on by the render thread (start-up)
  // and the updater (its pass).
  QOffscreenSurface _offscreenSurface;
  bool _volumePrerendered[2] = {false, false};
  // The two eye textures both render windows and the room's resolve into (render thread).
  unsigned int _eyeTextures[2] = {0, 0};
  // Render thread only: the frame submitted while no scene can be drawn.
  RoomFrame _room;
};
