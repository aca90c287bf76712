/*
 * Keeps a client link to a server over two framed sockets: a command socket for request and reply
 * exchanges, and a notification socket that a background thread reads into a queue.
 * createCommandSocket must succeed first, because its welcome supplies the connection id that the
 * notification greeting sends. createNotifySocket then starts the reader, and only after that can
 * startSession attach a SessionFeed to the queue. Settings sit under _settingsMutex and sockets
 * under _socketMutex, while _requestMutex serialises requests, socket creation and stopping the
 * reader. close() sets _closing so that waits, reads and retries on other threads end early.
 */
#include "ServerConnection.h"

#include <chrono>

#include "Error.h"
#include "Runnable.h"
#include "ServerProtocol.h"
#include "SessionFeed.h"
#include "Thread.h"
#include "kvg/DrawableSession.h"

// Lets the Thread run readNotifications on the owning connection. It holds only a reference, so
// stopNotifications joins the thread before releasing this object.
class ServerConnection::NotificationReader : public Runnable {
 public:
  explicit NotificationReader(ServerConnection& owner) : _owner(owner) {}
  void run() override { _owner.readNotifications(); }

 private:
  ServerConnection& _owner;
};

ServerConnection::ServerConnection() : _maxMessageSize(MessageFrame::DEFAULT_MAX_BODY_SIZE) {}

// close() runs first so the reader thread is gone before the feed stops. The feed is moved out
// under _feedMutex and stopped outside it, so stop() never runs with the lock held. The session is
// then told to drop its pointer to this connection.
ServerConnection::~ServerConnection() {
  close();
  std::unique_ptr<SessionFeed> feed;
  {
    std::lock_guard<std::mutex> lock(_feedMutex);
    feed = std::move(_feed);
  }
  if (feed) {
    feed->stop();
    feed->getSession().forgetConnection(this);
  }
}

bool ServerConnection::startSession(kvg::DrawableSession& session) {
  // Any previous feed is stopped even when the check below fails, so a failed start leaves no feed
  // running.
  std::unique_ptr<SessionFeed> previous;
  {
    std::lock_guard<std::mutex> lock(_feedMutex);
    previous = std::move(_feed);
  }
  if (previous) {
    previous->stop();
    // The same session is attached again below, so only a different session is told to forget this
    // connection.
    if (&previous->getSession() != &session) previous->getSession().forgetConnection(this);
  }
  // _notifyStarted turns true only after createNotifySocket has started the reader thread, and
  // false again in stopNotifications.
  if (!_notifyStarted) {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _lastError = "a drawable session needs the connection's notification socket";
    return false;
  }
  std::lock_guard<std::mutex> lock(_feedMutex);
  _feed = std::make_unique<SessionFeed>(session, _notifications, _sessionErrorHandler);
  _feed->start();
  return true;
}

void ServerConnection::stopSession(kvg::DrawableSession& session) {
  std::unique_ptr<SessionFeed> feed;
  {
    std::lock_guard<std::mutex> lock(_feedMutex);
    if (!_feed || &_feed->getSession() != &session) return;
    feed = std::move(_feed);
  }
  feed->stop();
}

int ServerConnection::getDownloadWait(const kvg::DrawableSession& session) const {
  std::lock_guard<std::mutex> lock(_feedMutex);
  // The wait is the command timeout, and only while this session's own feed awaits a download. Any
  // other case gives 0.
  if (!_feed || &_feed->getSession() != &session || !_feed->isAwaitingDownload()) return 0;
  return getTimeout();
}

void ServerConnection::setSessionErrorHandler(std::function<void(const std::string&)> handler) {
  // Taken under _feedMutex because startSession reads it when it builds a feed.
  std::lock_guard<std::mutex> lock(_feedMutex);
  _sessionErrorHandler = std::move(handler);
}

bool ServerConnection::setNumTries(int tries) {
  // Each setter rejects an out-of-range value with false and keeps the old value. Connect and
  // request code copies the values under the lock when it starts, so a change affects the next
  // operation.
  if (tries < 1) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _numTries = tries;
  return true;
}

bool ServerConnection::setHost(const std::string& host) {
  if (host.empty()) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _host = host;
  return true;
}

bool ServerConnection::setPort(int port) {
  // Only the TCP port range 1..65535 is accepted.
  if (port < 1 || port > 65535) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _port = port;
  return true;
}

bool ServerConnection::setTimeout(int milliseconds) {
  if (milliseconds <= 0) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _timeoutMs = milliseconds;
  return true;
}

bool ServerConnection::setRetryDelay(int milliseconds) {
  // A delay of 0 is accepted; retries then follow one another at once.
  if (milliseconds < 0) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _retryDelayMs = milliseconds;
  return true;
}

bool ServerConnection::setMaxMessageSize(size_t bytes) {
  if (bytes == 0) return false;
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _maxMessageSize = bytes;
  return true;
}

int ServerConnection::getNumTries() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _numTries;
}

std::string ServerConnection::getHost() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _host;
}

int ServerConnection::getPort() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _port;
}

int ServerConnection::getTimeout() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _timeoutMs;
}

int64_t ServerConnection::getConnectionId() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _connectionId;
}

std::string ServerConnection::getLastError() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _lastError;
}

bool ServerConnection::isBroken() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _broken;
}

bool ServerConnection::hasCommandSocket() const {
  std::lock_guard<std::mutex> lock(_socketMutex);
  return _command.isOpen();
}

bool ServerConnection::hasNotifySocket() const {
  std::lock_guard<std::mutex> lock(_socketMutex);
  // An open socket counts only while the reader thread still reads it. After the reader ends on an
  // error, the socket can stay open, but this returns false.
  return _notify.isOpen() && _notifyReading;
}

std::string ServerConnection::where() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _host + ":" + std::to_string(_port);
}

// Makes up to the configured number of tries. A failure that Socket::connect reports as permanent
// ends the loop at once. A set _closing ends it with "connection was closed".
bool ServerConnection::connectWithTries(const std::string& host, int port, Socket& socket, std::string& error) {
  int tries, timeoutMs, delayMs;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    tries = _numTries;
    timeoutMs = _timeoutMs;
    delayMs = _retryDelayMs;
  }
  int attempt = 0;
  while (attempt < tries) {
    if (_closing) {
      error = "connection was closed";
      return false;
    }
    ++attempt;
    bool permanent = false;
    if (socket.connect(host, port, timeoutMs, error, &permanent)) return true;
    if (permanent) return false;
    if (attempt < tries) {
      std::unique_lock<std::mutex> lock(_socketMutex);
      // Between tries it waits on _closeSignal instead of sleeping, so close() can cut the delay
      // short. The next pass then sees _closing.
      _closeSignal.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return _closing.load(); });
    }
  }
  // With 3 tries all failing, the last socket error gets " (3 tries)" appended.
  if (tries > 1) error += " (" + std::to_string(attempt) + " tries)";
  return false;
}

bool ServerConnection::greet(FrameChannel& channel, const Properties& hello, Properties& welcome, std::string& error) {
  const int timeoutMs = getTimeout();
  MessageFrame out(MessageFrame::Hello, "Hello", hello);
  FrameChannel::Status status = channel.write(out, timeoutMs, error);
  if (status != FrameChannel::Status::Ok) {
    error = "greeting the server failed: " + error;
    return false;
  }
  MessageFrame in;
  status = channel.read(in, timeoutMs, timeoutMs, error);
  if (status == FrameChannel::Status::Idle) {
    error = "the server did not answer the greeting within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  if (status == FrameChannel::Status::Closed) {
    error = "the server closed the connection during the greeting";
    return false;
  }
  // Any other failure keeps the error text that the channel set.
  if (status != FrameChannel::Status::Ok) return false;
  if (in.type != MessageFrame::Welcome) {
    error = std::string("protocol error: expected a welcome, got a ") + MessageFrame::typeName(in.type);
    return false;
  }
  // A welcome whose body is an error means the server refused. An empty message gets a generic
  // one.
  if (Error::isError(in.body)) {
    error = Error::getMessage(in.body);
    if (error.empty()) error = "the server refused the connection";
    return false;
  }
  welcome = std::move(in.body);
  return true;
}

bool ServerConnection::createCommandSocket(const std::string& host, int port, Properties& reply) {
  reply.clear();
  // Holding _requestMutex keeps requests from using the socket while it is replaced. Clearing
  // _closing lets the connection be reopened after close().
  std::lock_guard<std::mutex> requestLock(_requestMutex);
  _closing = false;
  // The old reader belongs to the old connection id, so it is stopped before anything else
  // changes.
  stopNotifications();
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _command.close();
  }
  size_t maxSize;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _host = host;
    _port = port;
    // A zero id makes createNotifySocket refuse until this attempt's welcome supplies a new id.
    _connectionId = 0;
    _broken = false;
    _brokenReason.clear();
    maxSize = _maxMessageSize;
  }
  std::string error;
  Socket socket;
  if (!connectWithTries(host, port, socket, error)) {
    // A connect failure puts the message under SOCKET_MESSAGE in the reply and does not use
    // Error::set.
    reply.set(ServerProtocol::SOCKET_MESSAGE, error);
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _lastError = error;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _command = FrameChannel(std::move(socket));
    _command.setMaxBodySize(maxSize);
  }
  Properties hello;
  hello.set(ServerProtocol::HELLO_ROLE, ServerProtocol::ROLE_COMMAND);
  hello.set(ServerProtocol::HELLO_PROTOCOL, ServerProtocol::VERSION);
  hello.set(ServerProtocol::HELLO_CLIENT, "quonixvr");
  Properties welcome;
  int64_t id = 0;
  bool ok = greet(_command, hello, welcome, error);
  // An id of 0 counts as missing, since elsewhere 0 means "no command connection".
  if (ok && (!welcome.tryGetInt(ServerProtocol::HELLO_CONNECTION_ID, id) || id == 0)) {
    error = "protocol error: the server's welcome carries no connection id";
    ok = false;
  }
  if (!ok) {
    {
      std::lock_guard<std::mutex> lock(_socketMutex);
      _command.close();
    }
    reply.set(ServerProtocol::SOCKET_MESSAGE, error);
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _lastError = error;
    return false;
  }
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _connectionId = id;
  return true;
}

bool ServerConnection::createCommandSocket(const std::string& host, int port) {
  Properties reply;
  return createCommandSocket(host, port, reply);
}

bool ServerConnection::createNotifySocket(const std::string& host, int port) {
  std::lock_guard<std::mutex> requestLock(_requestMutex);
  stopNotifications();
  int64_t id;
  size_t maxSize;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    id = _connectionId;
    maxSize = _maxMessageSize;
  }
  auto failed = [this](const std::string& error) {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _lastError = error;
    return false;
  };
  // The greeting sends the command connection's id, so a command socket with a nonzero id must
  // already exist.
  if (id == 0 || !hasCommandSocket()) return failed("a notification socket needs a command socket first");
  std::string error;
  Socket socket;
  if (!connectWithTries(host, port, socket, error)) return failed(error);
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _notify = FrameChannel(std::move(socket));
    _notify.setMaxBodySize(maxSize);
  }
  Properties hello;
  hello.set(ServerProtocol::HELLO_ROLE, ServerProtocol::ROLE_NOTIFY);
  hello.set(ServerProtocol::HELLO_PROTOCOL, ServerProtocol::VERSION);
  hello.set(ServerProtocol::HELLO_CONNECTION_ID, id);
  Properties welcome;
  if (!greet(_notify, hello, welcome, error)) {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _notify.close();
    return failed(error);
  }
  // The queue was closed by stopNotifications above, so it is reopened before the reader can push
  // to it.
  _notifications.reopen();
  // _notifyReading is set before the thread starts because the reader clears it when it ends.
  // _notifyStarted is set last, so startSession only sees it once the reader runs.
  _notifyReading = true;
  _reader = std::make_unique<NotificationReader>(*this);
  _notifyThread = std::make_unique<Thread>(_reader.get(), "notify-reader");
  _notifyThread->start();
  _notifyStarted = true;
  return true;
}

// Caller holds _requestMutex (or is close()).
void ServerConnection::stopNotifications() {
  _notifyStarted = false;
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _notify.shutdown();
  }
  _notifications.close();  // a reader waiting for queue space returns
  if (_notifyThread) {
    if (_notifyThread->isCurrent()) {
      // Called from a wake callback on the reader itself: it ends on its own after this.
      return;
    }
    _notifyThread->join();
    _notifyThread.reset();
    _reader.reset();
  }
  std::lock_guard<std::mutex> lock(_socketMutex);
  _notify.close();
}

// Notification thread.
void ServerConnection::readNotifications() {
  const int timeoutMs = getTimeout();
  std::string reason;
  for (;;) {
    MessageFrame frame;
    std::string error;
    // The timeout is read once when the thread starts, so later setTimeout calls do not reach a
    // running reader.
    FrameChannel::Status status = _notify.read(frame, -1, timeoutMs, error);
    if (status == FrameChannel::Status::Ok) {
      if (frame.type != MessageFrame::Notification) {
        reason = std::string("protocol error on the notification socket: unexpected ") +
                 MessageFrame::typeName(frame.type);
        break;
      }
      // A failed push means the queue was closed, so the reader leaves quietly and posts no
      // lost-connection notice.
      if (!_notifications.push(ServerNotification{frame.name, std::move(frame.body)})) {
        _notifyReading = false;  // closed by close() or a new socket
        return;
      }
      continue;
    }
    if (status == FrameChannel::Status::Closed)
      reason = "the server closed the notification socket";
    else
      reason = "notification socket failed: " + error;
    break;
  }
  _notifyReading = false;
  // After a read error or protocol error, the socket is shut down because its stream can no longer
  // be trusted.
  _notify.shutdown();
  // When close() caused the failure, no lost-connection notification is queued.
  if (_closing) return;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _lastError = reason;
  }
  ServerNotification lost;
  lost.name = ServerNotification::CONNECTION_LOST;
  Error::set(lost.data, Error::CONNECTION_LOST, reason);
  // Sessions reading the queue learn of the loss through this CONNECTION_LOST notification, which
  // carries the reason.
  _notifications.push(std::move(lost));
}

// Puts the error into the reply, records the message, and always returns false, so callers can
// return its result directly.
bool ServerConnection::fail(Properties& reply, int code, const std::string& message) {
  Error::set(reply, code, message);
  std::lock_guard<std::mutex> lock(_settingsMutex);
  _lastError = message;
  return false;
}

// Caller holds _requestMutex.
void ServerConnection::markBroken(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _broken = true;
    _brokenReason = reason;
  }
  std::lock_guard<std::mutex> lock(_socketMutex);
  _command.close();
}

bool ServerConnection::sendCommand(const std::string& command, const Properties& arguments, Properties& reply) {
  return request(command, arguments, reply, true);
}

bool ServerConnection::sendNoResponseCommand(const std::string& command, const Properties& arguments,
                                             Properties& reply) {
  return request(command, arguments, reply, false);
}

bool ServerConnection::request(const std::string& command, const Properties& arguments, Properties& reply,
                               bool awaitReply) {
  reply.clear();
  // Only one request runs at a time, so the single reply read below belongs to the frame just
  // written.
  std::lock_guard<std::mutex> requestLock(_requestMutex);
  int timeoutMs;
  size_t maxSize;
  std::string brokenReason;
  bool broken;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    timeoutMs = _timeoutMs;
    maxSize = _maxMessageSize;
    broken = _broken;
    brokenReason = _brokenReason;
  }
  const std::string server = where();
  if (_closing) return fail(reply, Error::NOT_CONNECTED, "the connection to " + server + " was closed");
  if (broken) return fail(reply, Error::CONNECTION_LOST, "the connection to " + server + " is broken: " + brokenReason);
  if (!_command.isOpen()) return fail(reply, Error::NOT_CONNECTED, "no command socket to " + server);

  // When the counter yields 0, the next value is taken, so no request carries id 0.
  uint32_t id = ++_nextRequestId;
  if (id == 0) id = ++_nextRequestId;
  MessageFrame out(MessageFrame::Command, command, arguments, id, awaitReply ? 0 : MessageFrame::NoResponse);
  std::string bytes, error;
  // An oversized or unencodable frame fails here before any bytes are written, so the connection
  // stays usable.
  if (!out.encode(bytes, error, maxSize)) return fail(reply, Error::PROTOCOL_ERROR, error);

  FrameChannel::Status status = _command.writeBytes(bytes, timeoutMs, error);
  if (status != FrameChannel::Status::Ok) {
    std::string reason = "sending " + command + " to " + server + " failed: " + error;
    // A failed write may leave part of a frame on the wire, so the connection is marked broken.
    markBroken(reason);
    // If close() caused the failure, the code is NOT_CONNECTED instead of CONNECTION_LOST.
    return fail(reply, _closing ? Error::NOT_CONNECTED : Error::CONNECTION_LOST, reason);
  }
  // A command sent without a reply succeeds once its bytes are written.
  if (!awaitReply) return true;

  MessageFrame in;
  status = _command.read(in, timeoutMs, timeoutMs, error);
  std::string reason;
  // PROTOCOL_ERROR remains the code for a mismatched reply and for a Failed read.
  int code = Error::PROTOCOL_ERROR;
  switch (status) {
    case FrameChannel::Status::Ok:
      // A frame of another type or request id means the stream is out of step with the requests,
      // so this case falls through to mark the connection broken.
      if (in.type != MessageFrame::Reply || in.requestId != id) {
        reason = std::string("protocol error: expected the reply to ") + command + " from " + server + ", got a " +
                 MessageFrame::typeName(in.type) + " '" + in.name + "'";
        break;
      }
      reply = std::move(in.body);
      // An error reply from the server returns false, but it leaves the connection usable and
      // unbroken.
      return !Error::isError(reply);
    case FrameChannel::Status::Idle:
      code = Error::TIMED_OUT;
      reason = "no reply to " + command + " from " + server + " within " + std::to_string(timeoutMs) + " ms";
      break;
    case FrameChannel::Status::Closed:
      code = Error::CONNECTION_LOST;
      reason = "the server " + server + " closed the connection while " + command + " was waiting";
      break;
    case FrameChannel::Status::Failed:
      reason = "bad reply to " + command + " from " + server + ": " + error;
      break;
  }
  // close() from another thread cuts the reply short wherever it was, also inside a message: the
  // server is not to blame.
  if (_closing) {
    code = Error::NOT_CONNECTED;
    reason = "the connection to " + server + " was closed";
  }
  markBroken(reason);
  return fail(reply, code, reason);
}

void ServerConnection::close() {
  // The flag is set and the sockets are shut down without _requestMutex. This makes a blocked
  // request or reader return, so the lock below can then be taken. _closing stays set until
  // createCommandSocket clears it.
  _closing = true;
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    _command.shutdown();
    _notify.shutdown();
  }
  // Wakes any connectWithTries that is waiting between tries.
  _closeSignal.notify_all();
  // Waiting for _requestMutex lets a running request or socket creation finish before the reader
  // is stopped and the command socket closed.
  std::lock_guard<std::mutex> requestLock(_requestMutex);
  stopNotifications();
  std::lock_guard<std::mutex> lock(_socketMutex);
  _command.close();
}
