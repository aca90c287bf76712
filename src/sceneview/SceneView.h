#pragma once
// SceneView: the Qt Quick item that owns everything the headset shows. It draws nothing
// through the Qt Quick scene graph; the start-up connects its window's scene-graph signals
// to the private slots below as direct connections, so those slots run on the Qt Quick
// render thread, while the invokables run on the GUI thread, called from QML.
#include <QEventLoop>
#include <QMutex>
#include <QQuickItem>
#include <QString>
#include <QThread>
#include <QUrl>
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
#include "SceneViewSettings.h"

class QOpenGLContext;
class QQuickWindow;
class RecordsManager;
class SceneLoader;
class ServerConnection;
class VRWidgetCommandHandler;
namespace kvg {
class SDBReader;
}  // namespace kvg

class SceneView : public QQuickItem, private SceneBufferPair::SceneSource {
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
  // A server reply's error test: false when the reply carries Error::ERROR_TAG, with error set
  // to the server's message and the hint on its cause when the reply has Error::MESSAGE_TAG
  // (else error is left as it was).
  static bool checkServerReply(const Properties& reply, std::string& error);

 signals:
  void openFileComplete();
  void openServerComplete();
  void switchScenePossible();
  void errorMessage(const QString& error);
  void fatalError(const QString& error);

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
  // GUI thread (queued from the scene loader).
  void handleResults(const QString&);
  // GUI thread (queued from the render thread by name, so no functor crosses the threads): a
  // lost or rejoined shared session shows in the window's title.
  void showSharedSessionLink(bool joined);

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

 public:
 private:
  // Render thread, from onSceneGraphInitialized: acts on the stored command line.
  void openFromCommandLine();
  // Stores the share mask for the collaborative session.
  void setShareMask(const bool shared[6]);

  // Render thread: why the current context cannot serve the view; empty when it can.
  static QString checkOpenGL(QOpenGLContext* context);
  // The same with the context's direct rendering given (tests pass an indirect one).
  static QString checkOpenGL(QOpenGLContext* context, bool directRendering);
  // GUI thread, view mutex held: runs the loader task with the product title and status while
  // the buffers wait for their updater or handshake.
  SceneBufferPair::LoaderTaskRunner loaderTaskRunner(const char* status);
  // GUI thread: processes events but user input and asks for a frame, while the view waits.
  void pumpWhileWaiting();

  // What a buffer's set-up takes from the scene being opened (updater and render threads, the
  // GUI thread waiting or holding the view mutex).
  bool hasServerFeed() const override;
  std::string sceneKey() const override;
  std::string widgetSceneName() const override;
  VRWidgetCommandHandler* widgetCommandHandler() const override;

  // ---- Scene loader (SceneViewLoading.cpp) ----
 public:
  // GUI thread: runs one loader task (SceneLoader::TaskCode) and returns when it has ended,
  // showing title, " - ", status and cycling dots in the window title meanwhile. The task's
  // results are then in sceneLoader().
  void startLoaderTask(const std::string& title, const std::string& status, uint32_t taskCode,
                       const Properties& record = Properties());
  // GUI thread: the window title becomes title (and " - " status when status is not empty);
  // pending events run, user input excepted, which waits until the view is idle again.
  void showStatus(const std::string& title, const std::string& status);
  const SceneLoader& sceneLoader() const { return *_sceneLoader; }
  // GUI thread: true while an event is being processed from inside the view's own waits. An
  // invokable that would open, close, switch or reset must then refuse (it would tear down what
  // the waiting operation is using); refuseReentry reports that and returns true.
  bool isProcessingViewEvents() const { return _viewEventDepth > 0; }
  // GUI thread: an opened scene waits in the back buffer for the render thread to swap it in,
  // nothing is shown yet, and the window is exposed, so the swap will come.
  bool isAwaitingSceneSwap() const;
  bool refuseReentry(const char* operation) const;
  // GUI thread: waits, processing events, until a reset handshake still to come has run; false
  // when the program quits first.
  bool awaitResetHandshake();
  // GUI thread: processes events for the view's waits (see isProcessingViewEvents).
  void processViewEvents(QEventLoop::ProcessEventsFlags flags);

 private:
  // Constructor: the loader thread with resultReady connected to handleResults.
  void createSceneLoader();
  // Destructor: asks the loader thread to end and waits for it.
  void stopSceneLoader();

  // ---- Scene files and pickers (SceneViewFiles.cpp) ----
  // Opens the file at path; empty on success, else the reason.
  std::string openSceneFile(const std::wstring& path);
  // Forgets the open file's reader and records (reset).
  void closeSceneFile();
  std::vector<std::string> listFramesetTitles() const;
  // Labels of the frame set's frames; empty for an unknown index.
  std::vector<std::string> listFrames(int frameset) const;
  // The first frame set with that title; -1 when none.
  int findFramesetByTitle(const std::string& title) const;
  // Steps 2 and 3 of the file opening for a frame set given by index.
  QString openFrameset(int frameset);
  void openFrame(int frameset, int frame);
  // Resets the view and reports the error for an error box.
  void failOpening(const QString& message);

  // ---- Server connection and server scenes (SceneViewServer.cpp) ----
  // GUI thread, view mutex held: four new connections, the command thread on connection 3, the
  // command and notification sockets, the collaborative service. Empty on success, else why.
  std::string connectToServer();
  // GUI thread: the scene names on the connection; empty on success, else why. Bounded: a
  // failed request or too many replies without names end it; the window stays painted.
  std::string queryServerSceneNames(ServerConnection& connection, std::vector<std::string>& names);
  // GUI thread, view mutex held: the command thread ends, the forwarders and the drawable
  // sessions let go of the connections, then the connections go. Also without a scene key.
  void disconnectFromServer();
  // GUI thread (queued from a connection's notification or the updater thread): a drawable
  // session's server feed failed; reported once, and the view is reset.
  void onServerSessionFailed(uint64_t generation, const QString& reason);
  // "Mavolin Quonix Virtual Reality - host:port".
  std::string serverTitle() const;

  // Members in construction order.

  // Guards the buffers against the GUI thread. The invokables that open, close, switch, reset
  // or read the view's state hold it for their whole run; the render thread only tries it.
  QRecursiveMutex _viewMutex;
  std::vector<std::wstring> _commandLineArguments;
  std::unique_ptr<kvg::SDBReader> _sceneReader;
  std::unique_ptr<RecordsManager> _recordsManager;
  QUrl _sceneUrl;
  // The four connections to the simulation server; GUI and loader threads.
  std::unique_ptr<ServerConnection> _connections[4];
  // Counts connects and disconnects (GUI thread), so a late failure report of an earlier
  // connection is told apart.
  uint64_t _serverGeneration = 0;
  std::unique_ptr<VRWidgetCommandHandler> _widgetCommandHandler;
  QString _host;
  int32_t _port = 0;
  std::string _sceneKey;
  std::string _sceneName;
  std::string _controllerType;
  // Asked for by the GUI thread, taken by the next frame (render thread).
  std::atomic<bool> _quickStartRequested{false};
  // A quit was asked for (signal, Quit, closing the window): no wait of the view outlasts it.
  std::atomic<bool> _quitting{false};
  // The application ends (set on the GUI thread by its aboutToQuit; read by the render thread):
  // no frame is drawn any more, and the shut-down leaves the drawable sessions whole for the
  // process's end (releaseBufferResources).
  std::atomic<bool> _exiting{false};
  // Written on the GUI thread, read by the render and updater threads: _settingsMutex guards it.
  SceneViewSettings _settings;
  mutable std::mutex _settingsMutex;
  // The icon textures both contexts share, and their preload.
  IconPreloader _iconPreloader;
  // The interaction layer's side of the session's frame operations (render thread).
  std::unique_ptr<CollaborativeScene> _collabScene;
  CollabSession _collabSession;
  SceneBufferPair _buffers{_iconPreloader, _collabSession, *this, [this] { return settingsSnapshot(); }};
  // The mask given to the collaborative session.
  std::atomic<int> _shareMask{0};
  std::unique_ptr<SceneLoader> _sceneLoader;
  std::atomic<bool> _loaderResultReady{false};
  // Held by the GUI thread while a loader task runs.
  QRecursiveMutex _loaderMutex;
  // Nesting depth of processViewEvents; GUI thread only.
  int _viewEventDepth = 0;
  // The headset runtime was started by the render thread and is to be shut down there.
  bool _vrStarted = false;
};

// A port argument as a decimal integer: leading blanks and a sign allowed, digits up to the
// first other character. False (port unchanged) without a digit or beyond 32 bits.
bool ParsePortArgument(const std::wstring& text, int& port);
