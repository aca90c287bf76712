// The scene opener's server side: the connection to a simulation server and the opening of its
// scenes, the server scene's closing, and the failures of the drawable sessions' server feeds.
#include <QCoreApplication>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <thread>

#include "Error.h"
#include "Logger.h"
#include "PickerDialog.h"
#include "SceneLoader.h"
#include "SceneOpener.h"
#include "SceneView.h"
#include "ServerConnection.h"
#include "VRWidgetCommandHandler.h"
#include "kvg/DrawableSession.h"

namespace {

const char* const kProductTitle = "Mavolin Quonix Virtual Reality";
const int kNumTries = 20;
// Replies to the scene-name query that may lack the names before the query gives up; one
// second apart.
const int kSceneNameRequests = 10;

// What failed, and on a line of its own the reason, begun as a sentence.
QString withReason(const QString& text, const QString& reason) {
  if (reason.isEmpty()) return text;
  QString detail = reason;
  detail[0] = detail[0].toUpper();
  return text + QLatin1Char('\n') + detail;
}

// The error box of a connection that failed while a scene was open or opening.
QString connectionFailed(const QString& host, int port, const QString& reason) {
  return withReason(QStringLiteral("Connection to host: %1, port: %2 failed.").arg(host).arg(port), reason);
}

}  // namespace

std::string SceneOpener::serverTitle() const {
  return std::string(kProductTitle) + " - " + _host.toUtf8().toStdString() + ":" + std::to_string(_port);
}

bool SceneOpener::checkServerReply(const Properties& reply, std::string& error) {
  if (!reply.hasName(Error::ERROR_TAG)) return true;
  if (reply.hasName(Error::MESSAGE_TAG))
    error = reply.getString(Error::MESSAGE_TAG) +
            ". Possible version mismatch or server connection mode is not set to 'Collaboration'.";
  return false;
}

// GUI thread, view mutex held.
std::string SceneOpener::connectToServer() {
  disconnectFromServer();
  // The server dialog offers port 0 and the command line takes any number: both get this box.
  if (_port < 1 || _port > 65535) return "Cannot create command socket. The port must be a number from 1 to 65535.";
  const uint64_t generation = ++_serverGeneration;
  const std::string host = _host.toUtf8().toStdString();
  for (int i = 0; i < 4; ++i) {
    _connections[i].reset(new ServerConnection);
    _connections[i]->setNumTries(kNumTries);
    _connections[i]->setHost(host);
    _connections[i]->setPort(_port);
  }
  // A failed feed reaches the GUI thread queued; a report that arrives after this connection
  // was replaced is recognised by its generation.
  for (int i = 0; i < 2; ++i)
    _connections[i]->setSessionErrorHandler([this, generation](const std::string& reason) {
      const QString text = QString::fromStdString(reason);
      QMetaObject::invokeMethod(
          &_view, [this, generation, text] { onServerSessionFailed(generation, text); }, Qt::QueuedConnection);
    });
  _widgetCommandHandler.reset(new VRWidgetCommandHandler(_connections[3].get()));
  _buffers.setCallbackHandler(_widgetCommandHandler.get());
  _widgetCommandHandler->start();

  startLoaderTask(kProductTitle, "connecting to server", SceneLoader::CreateCommandSockets);
  if (!_sceneLoader->socketsCreated) {
    std::string error = "Cannot create command socket. ";
    if (_sceneLoader->reply.hasName("message")) error += _sceneLoader->reply.getString("message");
    return error;
  }
  // The greetings wait for the server like every other step: on the loader thread, the window
  // painted and Quit acting at once.
  startLoaderTask(serverTitle(), "notify server...", SceneLoader::CreateNotifySockets);
  if (!_sceneLoader->notifySocketsCreated) return "Cannot create notification socket. ";
  startLoaderTask(serverTitle(), "starting collaborative service", SceneLoader::StartCollaborativeService);
  if (!_sceneLoader->collaborativeServerStarted) return "Cannot create collaborative VR server. ";
  return std::string();
}

// GUI thread. The request runs on a helper thread while the window keeps being painted (user
// input waits); every request is bounded by the connection's time-out. A quit closes the
// connection, which ends the request at once: its failure is then no answer of the server.
std::string SceneOpener::queryServerSceneNames(ServerConnection& connection, std::vector<std::string>& names) {
  names.clear();
  auto paintWhile = [this](const std::function<bool()>& busy) {
    while (busy()) {
      processViewEvents(QEventLoop::ExcludeUserInputEvents);
      if (QQuickWindow* w = _view.window()) w->update();
      QThread::msleep(20);
    }
  };
  for (int request = 1;; ++request) {
    Properties reply;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      connection.sendCommand("SceneGraphExportImport.getSceneNames", Properties(), reply);
      done = true;
    });
    paintWhile([&] { return !done.load(); });
    sender.join();
    if (_quitting) return std::string();
    if (reply.hasName("SceneNames")) {
      reply.get("SceneNames", names);
      return std::string();
    }
    // A refusal or a broken connection does not get better by asking again.
    if (Error::isError(reply)) return Error::getMessage(reply);
    if (request >= kSceneNameRequests)
      return "The server sent no scene names in " + std::to_string(kSceneNameRequests) + " replies.";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    paintWhile([&] { return !_quitting && std::chrono::steady_clock::now() < until; });
    if (_quitting) return std::string();
  }
}

// GUI thread.
QString SceneOpener::openServer(const QString& host, int port, bool alwaysShowDialog) {
  if (refuseReentry("Connecting to a server")) return QString();
  QMutexLocker lock(&_viewMutex);
  _view.reset();
  _host = host;
  _port = port;
  const QString where = QStringLiteral("host: %1, port: %2. ").arg(host).arg(port);
  std::string error = connectToServer();
  // A quit in one of the waits gave the connection up: no failure to report, and the rest is
  // left to the shut-down.
  if (_quitting) return QString();
  if (!error.empty()) {
    failOpening(QStringLiteral("Error connecting to ") + where + QString::fromStdString(error));
    return QString();
  }
  std::vector<std::string> names;
  error = queryServerSceneNames(*_connections[0], names);
  if (_quitting) return QString();
  if (!error.empty()) {
    failOpening(QStringLiteral("Error getting scene list from ") + where + QString::fromStdString(error));
    return QString();
  }
  if (names.empty()) {
    failOpening(QStringLiteral("No scenes found on ") + where);
    return QString();
  }
  if (names.size() == 1 && !alwaysShowDialog) {
    openServerScene(QString::fromStdString(names[0]));
    return QString();
  }
  return PickerDialog::build(QStringLiteral("Select scene"), QStringLiteral("scenes"), names,
                             [](const QString&, const QString& label) {
                               return QStringLiteral("sceneView.openServerContinuation2(%1);").arg(label);
                             });
}

// GUI thread.
void SceneOpener::openServerScene(const QString& sceneName) {
  if (refuseReentry("Choosing a server scene")) return;
  QMutexLocker lock(&_viewMutex);
  if (!_connections[0]) {
    failOpening(QStringLiteral("SceneGraphExportImport.getObjectKeyFromSceneName failed. No server connection."));
    return;
  }
  _sceneName = sceneName.toUtf8().toStdString();
  const std::string title = serverTitle() + ", " + _sceneName;
  startLoaderTask(title, "waiting for scene info", SceneLoader::GetSceneKey);
  const Properties reply = _sceneLoader->reply;
  std::string error;
  if (!checkServerReply(reply, error) || !reply.hasName("SceneKey")) {
    failOpening(withReason(QStringLiteral("SceneGraphExportImport.getObjectKeyFromSceneName failed."),
                           QString::fromStdString(error)));
    return;
  }
  _sceneKey = reply.getString("SceneKey");
  _collabSession.setSceneKey(_sceneKey);
  startLoaderTask(title, "connecting to collaborative server", SceneLoader::ConnectCollaboration);
  startLoaderTask(title, "downloading scene", SceneLoader::StartSessions);
  startLoaderTask(title, "updating scene", SceneLoader::OpenServerView);
  // A quit in one of these waits gave the connections up: the rest is left to the shut-down.
  if (_quitting) return;
  emit _view.openServerComplete();
  emit _view.switchScenePossible();
  startLoaderTask(title, "initializing scene", SceneLoader::RunUpdater);
  if (_quitting) return;
  if (_connections[0]) {
    // The server's answer is not used; but a request that got none has broken connection 0, on
    // which the scene's updates come.
    startLoaderTask(title, "enabling VR mode", SceneLoader::EnableVRMode);
    // A quit in the wait closed the connection: no failure to report.
    if (_quitting) return;
    if (!_sceneLoader->transportError.empty()) {
      failOpening(connectionFailed(_host, _port, QString::fromStdString(_sceneLoader->transportError)));
      return;
    }
  }
  if (QQuickWindow* w = _view.window()) {
    w->setClearBeforeRendering(false);
    w->update();
  }
  _collabSession.startThreads();
}

// GUI thread: the window's closing, the quit, and reset.
void SceneOpener::closeServerScene() {
  if (refuseReentry("Closing the server scene")) return;
  QMutexLocker lock(&_viewMutex);
  if (_sceneKey.empty()) return;
  Properties view;
  view.set("ViewObject", _sceneKey);
  for (int i = 0; i < 2; ++i) {
    if (!_connections[i]) continue;
    Properties reply;
    _connections[i]->sendNoResponseCommand("ViewObject.closeView", view, reply);
  }
  disconnectFromServer();
}

// GUI thread, view mutex held (so no render-thread frame runs meanwhile).
void SceneOpener::disconnectFromServer() {
  ++_serverGeneration;
  bool any = _widgetCommandHandler != nullptr;
  for (const auto& c : _connections) any = any || c;
  if (!any) return;
  // An updater pass may be in its task catch-up, which reads connection 0 and session tasks.
  _buffers.awaitUpdater(
      [this](uint32_t taskCode) { startLoaderTask(kProductTitle, "disconnecting", taskCode); });
  // The command thread ends before its connection goes; the part widgets may still hold the
  // handler, which stays (stopped, naming no connection) until the next connect or the end.
  _buffers.setCallbackHandler(nullptr);
  if (_widgetCommandHandler) {
    _widgetCommandHandler->stopThread();
    _widgetCommandHandler->detachConnection();
  }
  for (int i = 0; i < 2; ++i)
    if (kvg::DrawableSession* session = _buffers.session(i)) session->stopSession();
  for (auto& c : _connections) c.reset();
}

// GUI thread.
void SceneOpener::onServerSessionFailed(uint64_t generation, const QString& reason) {
  if (generation != _serverGeneration || _quitting) return;  // that connection is gone already, or going
  if (isProcessingViewEvents()) {
    // An opening or closing is under way; look again once it is done.
    QTimer::singleShot(100, &_view, [this, generation, reason] { onServerSessionFailed(generation, reason); });
    return;
  }
  QMutexLocker lock(&_viewMutex);
  failOpening(connectionFailed(_host, _port, reason));
}

// GUI thread.
void SceneOpener::interruptServerRequests() {
  _quitting = true;
  for (auto& connection : _connections)
    if (connection) connection->close();
}

// GUI thread, view mutex held, after closeServerScene and disconnectFromServer.
void SceneOpener::forgetScene() {
  _sceneKey.clear();
  // The controller type stays: the hardware is the same for the next scene.
  closeSceneFile();
  _sceneUrl.clear();
  _host.clear();
  _port = -1;
}

// GUI thread, view mutex held. The window's openFile runs at once, inside this call, and takes
// the view mutex again on this thread.
void SceneOpener::switchScene() {
  if (_connections[0] && _connections[1]) {
    const QString host = _host;
    const int port = _port;
    if (QQuickWindow* w = _view.window())
      QMetaObject::invokeMethod(w, "openServer", Qt::AutoConnection, Q_ARG(QVariant, QVariant(host)),
                                Q_ARG(QVariant, QVariant(port)), Q_ARG(QVariant, QVariant(true)));
    return;
  }
  if (!_sceneReader) return;
  const QUrl url = _sceneUrl;
  if (QQuickWindow* w = _view.window())
    QMetaObject::invokeMethod(w, "openFile", Qt::AutoConnection, Q_ARG(QVariant, QVariant(url)));
}
