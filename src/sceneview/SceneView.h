#pragma once
// SceneView: the Qt Quick item that owns everything the headset shows. It draws nothing
// through the Qt Quick scene graph; the start-up connects its window's scene-graph signals
// to the private slots below as direct connections, so those slots run on the Qt Quick
// render thread, while the invokables run on the GUI thread, called from QML. It owns the
// three objects that do the work: the scene opener (files, server, pickers, loader tasks; GUI
// and loader threads), the buffer pair (both buffers and contexts, the swap, the updater, the
// reset handshake; render and updater threads) and the icon preloader (its own thread). Its own
// locks: the view mutex, which the GUI thread holds while it opens, closes, switches or resets,
// and the settings mutex.
#include <QMutex>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CollabSession.h"
#include "IconPreloader.h"
#include "Properties.h"
#include "SceneBufferPair.h"
#include "SceneOpener.h"
#include "SceneViewSettings.h"

class QOpenGLContext;
class QQuickWindow;

class SceneView : public QQuickItem {
  Q_OBJECT
  // Tests hold the view and look at its buffers.
  friend class SceneViewProbe;

 public:
  // GUI thread (also from inside a loader task's wait), when the program is to quit: closes the
  // server connections, so a request in progress ends at once, and no later wait of the view
  // (server step, reset handshake) outlasts the quit.
  void interruptServerRequests();
  explicit SceneView(QQuickItem* parent = nullptr);
  ~SceneView() override;

  // Start-up, GUI thread, in this order after the QML window exists.
  void createOffscreenSurface();
  void setCommandLineArguments(const std::vector<std::wstring>& arguments);
  void readSettingsDialog();
  // After the site settings know the application folder.
  void setUpAnalytics();

  // A copy of the settings record; any thread.
  SceneViewSettings settingsSnapshot() const;
  // The share mask taken from the shared-settings dialog (bit 1 HUD, 2 fly mode, 4 floor and
  // ceiling, 8 volume rendering, 16 particle radius, 32 particle speed).
  int collaborativeShareMask() const;

  // The first descendant of the item's window with that object name; null when there is none.
  QObject* findQmlChild(const QString& objectName) const;
  // Sets a property of findQmlChild(objectName); reports a missing object or a refused
  // property on standard output.
  void setQmlProperty(const QString& objectName, const char* propertyName, const QVariant& value);
  // File paths from QML reach the wide-path calls through UTF-8.
  static std::wstring toWString(const QString& text);

  // GUI thread: files, server connections, pickers, loader tasks and the view's waits.
  SceneOpener& opener() { return _opener; }
  const SceneOpener& opener() const { return _opener; }

 signals:
  void openFileComplete();
  void openServerComplete();
  void switchScenePossible();
  void errorMessage(const QString& error);
  void fatalError(const QString& error);
  // Render thread: what getUpdatedAboutDialogText says has changed (the headset's vendor became
  // known).
  void aboutTextChanged();

 private slots:
  // Render thread: one VR frame.
  void onBeforeRendering();
  // Render thread.
  void onFrameSwapped();
  // Render thread, once: OpenGL and OpenVR start.
  void onSceneGraphInitialized();
  // Render thread: OpenVR shut-down.
  void onSceneGraphInvalidated();
  // GUI thread (the application's aboutToQuit is connected directly).
  void onAboutToQuit();
  // Render thread.
  void onBeforeSynchronizing();
  // GUI thread (queued from the render thread by name, so no functor crosses the threads): a
  // lost or rejoined shared session shows in the window's title (status empty: joined).
  void showSharedSessionLink(const QString& status);

 public:
  // GUI thread, from QML.
  Q_INVOKABLE void reset();
  Q_INVOKABLE QString openServerContinuation1(const QString& host, int port, bool alwaysShowDialog);
  Q_INVOKABLE void openServerContinuation2(const QString& sceneName);
  Q_INVOKABLE QString openFileContinuation1(const QUrl& fileUrl);
  // The pickers name the frame set by its index as well (frameset >= 0), which then decides;
  // without it the first frame set with that title is taken.
  Q_INVOKABLE QString openFileContinuation2(const QString& title, int frameset = -1);
  Q_INVOKABLE void openFileContinuation3(const QString& title, int frame, int frameset = -1);
  Q_INVOKABLE void switchScene();
  Q_INVOKABLE QString getUpdatedAboutDialogText();
  Q_INVOKABLE void closeServerScene();
  Q_INVOKABLE void quickStart();
  Q_INVOKABLE void settings(double volumeRenderingQuality, const QString& floorTexScale, const QString& ceilTexScale,
                            bool accurateVolumeClipping, const QString& floorTexFileName,
                            const QString& ceilTexFileName, bool swapLeftRight, bool preserveOrientation,
                            double isoSurfaceOpacity, double snappingAngle, const QString& maxSceneMinification,
                            const QString& maxSceneMagnification);
  Q_INVOKABLE void collaborativeSettings(bool hudIsShared, bool superManModeIsShared, bool floorVisibleIsShared,
                                         bool enableVolRendIsShared, bool particleRadiusFactorIsShared,
                                         bool particleSpeedFactorIsShared);

 private:
  // Render thread, from onSceneGraphInitialized: acts on the stored command line.
  void openFromCommandLine();
  // Stores the share mask for the collaborative session.
  void setShareMask(const bool shared[6]);
  // Render thread: why the current context cannot serve the view; empty when it can.
  static QString checkOpenGL(QOpenGLContext* context);
  // The same with the context's direct rendering given (tests pass an indirect one).
  static QString checkOpenGL(QOpenGLContext* context, bool directRendering);
  // Render thread, the window's context current: the room without a model, submitted when no
  // scene can be drawn, from the first frame on. Asks for the next frame; false when no room
  // was drawn.
  bool drawRoom();
  // GUI thread, view mutex held: runs the loader task with the product title and status while
  // the buffers wait for their updater or handshake.
  SceneBufferPair::LoaderTaskRunner loaderTaskRunner(const char* status);

  // Members in construction order.

  // Guards the buffers against the GUI thread. The invokables that open, close, switch, reset
  // or read the view's state hold it for their whole run; the render thread only tries it.
  QRecursiveMutex _viewMutex;
  // Set on the GUI thread at start-up, read by the render thread's start-up.
  std::vector<std::wstring> _commandLineArguments;
  // Written by the render thread's frames, read by About; both under the view mutex.
  std::string _controllerType;
  // Asked for by the GUI thread, taken by the next frame (render thread).
  std::atomic<bool> _quickStartRequested{false};
  // The application ends (set on the GUI thread by its aboutToQuit; read by the render thread):
  // no frame is drawn any more, and the shut-down leaves the drawable sessions whole for the
  // process's end.
  std::atomic<bool> _exiting{false};
  // Written on the GUI thread, read by the render and updater threads: _settingsMutex guards it.
  SceneViewSettings _settings;
  mutable std::mutex _settingsMutex;
  // The mask given to the collaborative session.
  std::atomic<int> _shareMask{0};
  // The icon textures both contexts share, and their preload.
  IconPreloader _iconPreloader;
  // The interaction layer's side of the session's frame operations (render thread).
  std::unique_ptr<CollaborativeScene> _collabScene;
  CollabSession _collabSession;
  // The buffers read the opened scene from the opener, which the buffers outlive.
  SceneBufferPair _buffers{_iconPreloader, _collabSession, _opener, [this] { return settingsSnapshot(); }};
  SceneOpener _opener{*this, _viewMutex, _buffers, _collabSession};
  // The headset runtime was started by the render thread and is to be shut down there.
  bool _vrStarted = false;
  // Render thread only: a scene has been drawn since start (its first frame is marked for the runtime).
  bool _sceneShown = false;
  // GUI thread: what the window's title says of the shared session (" - shared session lost"),
  // empty while it is joined.
  QString _sessionTitle;
};

// A port argument as a decimal integer: leading blanks and a sign allowed, digits up to the
// first other character. False (port unchanged) without a digit or beyond 32 bits.
bool ParsePortArgument(const std::wstring& text, int& port);
