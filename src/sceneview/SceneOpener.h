#pragma once
// SceneOpener: how a scene reaches the view. It opens scene files through the scene and frame
// pickers, connects to a simulation server and opens its scenes, and runs the slow steps of both
// as loader tasks on the scene loader thread while the GUI thread waits with the window painted
// and user input held back. Threads: the GUI thread (every method, from the view's invokables,
// holding the view mutex where it opens, closes or reads), the loader thread (a task's run, on the
// request's copies), and the updater and render threads, which read what the buffers' set-up takes
// (SceneBufferPair::SceneSource) only while the GUI thread waits for them or holds the view
// mutex. _loaderMutex is held by the GUI thread while a loader task runs.
#include <QEventLoop>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Properties.h"
#include "SceneBufferPair.h"

class CollabSession;
class RecordsManager;
class SceneLoader;
class SceneView;
class ServerConnection;
class VRWidgetCommandHandler;
namespace kvg {
class SDBReader;
}  // namespace kvg

class SceneOpener : public SceneBufferPair::SceneSource {
  // Tests hold the view and look at its open file and connection.
  friend class SceneViewProbe;

 public:
  // GUI thread: the loader thread, its results reported to the view's handleResults.
  SceneOpener(SceneView& view, QRecursiveMutex& viewMutex, SceneBufferPair& buffers, CollabSession& collabSession);
  // Stops the loader like stopSceneLoader.
  ~SceneOpener() override;
  SceneOpener(const SceneOpener&) = delete;
  SceneOpener& operator=(const SceneOpener&) = delete;

  // ---- Files and pickers (SceneOpenerFiles.cpp) ----
  // The file opening's three steps: the file, then the frame set and the frame, each either
  // opening it or returning the next picker's QML (empty when done or failed).
  QString openFile(const QUrl& fileUrl);
  QString chooseFrameset(const QString& title, int frameset);
  void chooseFrame(const QString& title, int frame, int frameset);
  // Reset: forgets the open file's reader and records; the window title loses the scene's name.
  void closeSceneFile();
  // Resets the view and reports the error for an error box.
  void failOpening(const QString& message);

  // ---- Server connection and server scenes (SceneOpenerServer.cpp) ----
  // The server opening's two steps: the connection and the scene names, then the chosen scene.
  QString openServer(const QString& host, int port, bool alwaysShowDialog);
  void openServerScene(const QString& sceneName);
  // The window's closing, the quit, and reset: the server is told the view closes.
  void closeServerScene();
  // View mutex held: the command thread ends, the forwarders and the drawable sessions let go of
  // the connections, then the connections go. Also without a scene key.
  void disconnectFromServer();
  // Also from inside a loader task's wait, when the program is to quit: closes the connections,
  // so a request in progress ends at once, and no later wait of the view outlasts the quit.
  void interruptServerRequests();
  bool isQuitting() const { return _quitting; }
  // Reset: the scene key, file, URL and server address are forgotten (after the server scene
  // closed and the connections went).
  void forgetScene();
  // Switch Scene, view mutex held: the same server or file is opened again through the window.
  void switchScene();

  // ---- Loader tasks and the view's waits (SceneOpener.cpp) ----
  // Runs one loader task (SceneLoader::TaskCode) and returns when it has ended, showing title,
  // " - ", status and cycling dots in the window title meanwhile. The task's results are then in
  // sceneLoader().
  void startLoaderTask(const std::string& title, const std::string& status, uint32_t taskCode,
                       const Properties& record = Properties());
  // The window title becomes title (and " - " status when status is not empty); pending events
  // run, user input excepted, which waits until the view is idle again.
  void showStatus(const std::string& title, const std::string& status);
  const SceneLoader& sceneLoader() const { return *_sceneLoader; }
  // True while an event is being processed from inside the view's own waits.
  bool isProcessingViewEvents() const { return _viewEventDepth > 0; }
  // An invokable that would open, close, switch or reset refuses while events are processed
  // from inside the view's waits (it would tear down what the waiting operation is using):
  // reports that and returns true.
  bool refuseReentry(const char* operation) const;
  // Waits, processing events, until a reset handshake still to come has run; false when the
  // program quits first.
  bool awaitResetHandshake();
  // Processes events for the view's waits (see isProcessingViewEvents).
  void processViewEvents(QEventLoop::ProcessEventsFlags flags);
  // An opened scene waits in the back buffer for the render thread to swap it in, nothing is
  // shown yet, and the window is exposed, so the swap will come.
  bool isAwaitingSceneSwap() const;
  // The view's end: asks the loader thread to end and waits for it.
  void stopSceneLoader();
  // Processes events but user input and asks for a frame, while the view waits.
  void pumpWhileWaiting();
  // The loader reported its task's end (queued on the GUI thread).
  void takeLoaderResult() { _loaderResultReady.exchange(true); }

  // A server reply's error test: false when the reply carries Error::ERROR_TAG, with error set
  // to the server's message and the hint on its cause when the reply has Error::MESSAGE_TAG
  // (else error is left as it was).
  static bool checkServerReply(const Properties& reply, std::string& error);

  // What a buffer's set-up takes from the scene being opened.
  bool hasServerFeed() const override;
  std::string sceneKey() const override;
  std::string widgetSceneName() const override;
  VRWidgetCommandHandler* widgetCommandHandler() const override;

 private:
  // Opens the file at path; empty on success, else the reason.
  std::string openSceneFile(const std::wstring& path);
  std::vector<std::string> listFramesetTitles() const;
  // Labels of the frame set's frames; empty for an unknown index.
  std::vector<std::string> listFrames(int frameset) const;
  // The first frame set with that title; -1 when none.
  int findFramesetByTitle(const std::string& title) const;
  // Steps 2 and 3 of the file opening for a frame set given by index.
  QString openFrameset(int frameset);
  void openFrame(int frameset, int frame);
  // View mutex held: four new connections, the command thread on connection 3, the command and
  // notification sockets, the collaborative service. Empty on success, else why.
  std::string connectToServer();
  // The scene names on the connection; empty on success, else why. Bounded: a failed request or
  // too many replies without names end it; the window stays painted. A quit ends it at once,
  // without names and without a reason.
  std::string queryServerSceneNames(ServerConnection& connection, std::vector<std::string>& names);
  // Queued from a connection's notification: a drawable session's server feed failed; reported
  // once, and the view is reset.
  void onServerSessionFailed(uint64_t generation, const QString& reason);
  // "Mavolin Quonix Virtual Reality - host:port".
  std::string serverTitle() const;

  SceneView& _view;
  QRecursiveMutex& _viewMutex;
  SceneBufferPair& _buffers;
  CollabSession& _collabSession;
  std::unique_ptr<kvg::SDBReader> _sceneReader;
  std::unique_ptr<RecordsManager> _recordsManager;
  QUrl _sceneUrl;
  // The four connections to the simulation server; GUI and loader threads.
  std::unique_ptr<ServerConnection> _connections[4];
  // Counts connects and disconnects, so a late failure report of an earlier connection is told
  // apart.
  uint64_t _serverGeneration = 0;
  std::unique_ptr<VRWidgetCommandHandler> _widgetCommandHandler;
  QString _host;
  int32_t _port = 0;
  std::string _sceneKey;
  std::string _sceneName;
  // A quit was asked for (signal, Quit, closing the window): no wait of the view outlasts it.
  std::atomic<bool> _quitting{false};
  std::unique_ptr<SceneLoader> _sceneLoader;
  std::atomic<bool> _loaderResultReady{false};
  // Held by the GUI thread while a loader task runs.
  QRecursiveMutex _loaderMutex;
  // Nesting depth of processViewEvents.
  int _viewEventDepth = 0;
};

// Sets how often a loader task's status moves on while the view waits for it; returns the
// period it replaces.
unsigned long SetLoaderStatusPeriodForTesting(unsigned long milliseconds);
