/*
 * Accepts TCP connections, gives each its own worker thread, and routes it by the role named in
 * its first Hello frame: a command connection, a notification (viewer) connection tied to a
 * command connection by its id, or the collaborative service. Commands are journaled, may be
 * altered by the fault plan, and run under _mutex against the shared per-scene state. Part changes
 * and live frame advances publish scene notifications into the queue of every client viewing that
 * scene, and each notification thread drains its own queue. start() must succeed before run(),
 * because run() polls the wake pipe that start() opens. stop() only writes a byte to that pipe;
 * run() then leaves its poll loop and shuts down the channels, viewers, live thread and workers.
 */
#include "SimulationServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "Error.h"
#include "ServerNotification.h"
#include "ServerProtocol.h"
#include "zeltvtk/Service.h"

namespace {

// dispatch compares the incoming frame name against these strings, and an exact match selects the
// branch.
const char* const kGetSceneNames = "SceneGraphExportImport.getSceneNames";
const char* const kGetSceneKey = "SceneGraphExportImport.getObjectKeyFromSceneName";
const char* const kOpenView = "ViewObject.openView";
const char* const kCloseView = "ViewObject.closeView";
const char* const kEnableVRMode = "EnableVRMode";
const char* const kStartCollaboration = "StartCollaborativeVRServer";
const char* const kNotifyNode = "NotifyZeltSceneGraphNode";
const char* const kQueueNotifyNode = "QueueNotifyZeltSceneGraphNode";

// Part-widget commands: recorded in the journal and applied to the scene's part model.
const char* const kPartCommands[] = {"HighlightParts",   "DeletePointPart",   "DeletePlaneSection",
                                     "ClonePointPart",   "CloneLinePart",     "ClonePlaneSection",
                                     "ClonePlaneProbePart"};

// Builds a reply that holds only an error code and message; every refusal and failed command uses
// it.
Properties failure(int code, const std::string& message) {
  Properties reply;
  Error::set(reply, code, message);
  return reply;
}

}  // namespace

// One outbound queue per notification socket. Command threads enqueue while holding _mutex and
// then this mutex. The notification thread waits on changed, swaps the queue out and writes it.
// Once either side sets closed, nothing more is queued.
struct SimulationServer::Viewer {
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::deque<MessageFrame> queue;
  FrameChannel* channel = nullptr;  // null once the viewer's thread is done with it
  bool closed = false;
};

// One per registered command connection: _clients holds it by shared_ptr, and it is changed only
// under _mutex.
struct SimulationServer::Client {
  // Key in _clients; a notification socket's hello must repeat it to attach.
  int64_t id = 0;
  std::set<std::string> views;  // scene keys opened on this connection
  // Per scene index, the parts this connection highlights ("HighlightParts"). Every frame sent
  // names, per part, the connections that highlight it: each program shows the widget of its
  // own pick, whichever of its connections views the scene.
  std::map<size_t, std::set<std::string>> highlights;
  bool vrMode = false;
  // Replaced when a second notification socket names the same connection; the replaced viewer is
  // closed.
  std::shared_ptr<Viewer> viewer;
};

// _sceneStates holds one entry per served scene, indexed like scenes.scenes().
SimulationServer::SimulationServer(const ServerOptions& options, const SceneLibrary& scenes, CommandJournal* journal)
    : _options(options), _scenes(scenes), _journal(journal), _sceneStates(scenes.scenes().size()) {
  // The rules are loaded before the collaborative service is built, because it is given _faults.
  for (const FaultPlan::Rule& rule : options.faults) _faults.add(rule);
  _collaboration = std::make_unique<CollaborativeService>(options.timeoutMs, options.stallMs, options.keepAliveMs, _faults,
                                                         journal);
  // Connection values use all 64 bits: the start time above, a counter below.
  _idBase = int64_t(std::time(nullptr) & 0x7FFFFFFF) << 32;
  // Each part model starts from its scene's first frame record; a scene without frames keeps an
  // empty model.
  for (size_t i = 0; i < _sceneStates.size(); ++i)
    if (!scenes.scenes()[i].frames.empty()) _sceneStates[i].parts.readRecord(scenes.scenes()[i].frames.front());
}

// stop() wakes run() if it is still polling. reapWorkers(true) then joins every worker whether it
// has finished or not, which blocks until each one ends.
SimulationServer::~SimulationServer() {
  stop();
  reapWorkers(true);
  if (_liveThread.joinable()) _liveThread.join();
  // Only descriptors that start() actually opened (non-negative) are closed.
  for (int fd : _wakePipe)
    if (fd >= 0) ::close(fd);
}

bool SimulationServer::start(std::string& error) {
  // Non-blocking, so stop() never blocks in write even when the pipe is full; close-on-exec keeps
  // the pipe out of child processes.
  if (::pipe2(_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  return _listener.listen(_options.host, _options.port, error);
}

void SimulationServer::stop() {
  // Before start() the write end is negative and nothing is written. The byte is never read, so
  // the read end stays readable and every later poll in run() sees it.
  if (_wakePipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(_wakePipe[1], &byte, 1);
    (void)ignored;
  }
}

// Accepting thread.
void SimulationServer::run() {
  // Started here so that advanceScenes runs only while run() does; run() joins it before
  // returning.
  if (_options.live) _liveThread = std::thread([this] { advanceScenes(); });
  for (;;) {
    pollfd fds[2] = {{_listener.fd(), POLLIN, 0}, {_wakePipe[0], POLLIN, 0}};
    // No timeout: only a connection, a wake byte or an error returns.
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A poll error other than EINTR, or a wake byte, ends the accept loop; the wake byte wins over
    // a pending connection.
    if (n < 0 || (fds[1].revents & POLLIN)) break;
    if (fds[0].revents & POLLIN) {
      Socket client;
      std::string error;
      // A failed accept is ignored and the loop polls again.
      if (_listener.accept(client, 0, error) == Socket::Result::Ok) {
        // Finished workers are joined first, so the count below counts only threads still running.
        reapWorkers(false);
        // A crowd of connections must not exhaust the threads: past the bound a connection is
        // closed at once, with one log line per spell of refusals.
        // The collaborative service's event thread holds its connections without a thread each.
        const size_t open = _workers.size() + _collaboration->connectionCount();
        // On continue, the accepted socket goes out of scope and the connection is dropped.
        // _connectionsRefused suppresses further log lines until a connection is accepted again.
        if (open >= MAX_CONNECTIONS) {
          if (!_connectionsRefused)
            std::fprintf(stderr, "quonix-server: %zu connections open, refusing more\n", open);
          _connectionsRefused = true;
          continue;
        }
        _connectionsRefused = false;
        Worker worker;
        // The flag is shared by the worker lambda and _workers, so reapWorkers(false) can tell
        // which threads will join without blocking.
        worker.done = std::make_shared<std::atomic<bool>>(false);
        auto done = worker.done;
        try {
          // The socket moves into the lambda. If thread creation throws, the lambda is destroyed
          // with it and the connection is dropped.
          worker.thread = std::thread([this, socket = std::move(client), done]() mutable {
            serveSocket(std::move(socket));
            *done = true;
          });
        } catch (const std::system_error& e) {
          std::fprintf(stderr, "quonix-server: dropped a connection: no thread for it: %s\n", e.what());
          continue;
        }
        _workers.push_back(std::move(worker));
      }
    }
  }
  // From here on, loops that check _stopping exit, and track() shuts down any channel registered
  // later.
  _stopping = true;
  _collaboration->shutdown();
  _listener.close();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Shutting every channel unblocks the socket threads' reads and writes, so reapWorkers(true)
    // below can join them.
    for (FrameChannel* channel : _channels) channel->shutdown();
    for (auto& entry : _clients) {
      if (Viewer* viewer = entry.second->viewer.get()) {
        std::lock_guard<std::mutex> viewerLock(viewer->mutex);
        viewer->closed = true;
        viewer->changed.notify_all();
      }
    }
  }
  // Wakes advanceScenes at once instead of at its next tick.
  _tick.notify_all();
  if (_liveThread.joinable()) _liveThread.join();
  reapWorkers(true);
}

// With all false, only threads that set done are joined, so the accept loop never blocks here.
// With all true, it waits for every worker.
void SimulationServer::reapWorkers(bool all) {
  for (auto it = _workers.begin(); it != _workers.end();) {
    if (all || *it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = _workers.erase(it);
    } else {
      ++it;
    }
  }
}

// run() sets _stopping and then takes _mutex to shut the registered channels. Checking _stopping
// under the same lock means a channel either lands in the set before that pass or is shut here.
void SimulationServer::track(FrameChannel* channel, bool live) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (live) {
    _channels.insert(channel);
    if (_stopping) channel->shutdown();
  } else {
    _channels.erase(channel);
  }
}

void SimulationServer::journal(int64_t id, const std::string& name, const Properties& args) {
  if (_journal) _journal->write(id, name, args);
}

// The log is flushed explicitly because _exit skips destructors and stdio buffers; the exit code
// is 3.
void SimulationServer::dieNow(const std::string& why) {
  _collaboration->flushLog();
  std::fprintf(stderr, "quonix-server: fault injection: exiting on %s\n", why.c_str());
  std::fflush(stderr);
  ::_exit(3);
}

// Socket thread.
void SimulationServer::serveSocket(Socket socket) {
  // The channel lives on this thread's stack; it stays registered through track until serveSocket
  // returns.
  FrameChannel channel(std::move(socket));
  track(&channel, true);
  MessageFrame hello;
  std::string error;
  // The hello must arrive within timeoutMs. A timeout or a closed socket ends the connection
  // without a word; only a Failed status is logged.
  FrameChannel::Status status = channel.read(hello, _options.timeoutMs, _options.timeoutMs, error);
  if (status == FrameChannel::Status::Ok && hello.type == MessageFrame::Hello) {
    std::string role = hello.body.getString(ServerProtocol::HELLO_ROLE);
    if (role == ServerProtocol::ROLE_COMMAND) {
      serveCommands(channel, hello.body);
    } else if (role == ServerProtocol::ROLE_NOTIFY) {
      serveViewer(channel, hello.body);
    } else if (role == zeltvtk::ROLE_SERVICE) {
      _collaboration->serve(channel, hello.body);
    } else {
      // An unknown role gets a Welcome carrying the error, and then the connection closes.
      MessageFrame refusal(MessageFrame::Welcome, "Welcome",
                           failure(Error::COMMAND_FAILED, "this server offers no service '" + role + "'"));
      channel.write(refusal, _options.timeoutMs, error);
    }
  } else if (status == FrameChannel::Status::Failed) {
    std::fprintf(stderr, "quonix-server: dropped a connection: %s\n", error.c_str());
  }
  // Unregistered before the channel is destroyed, so run() never shuts down a dangling channel.
  track(&channel, false);
}

// Command socket's thread.
void SimulationServer::serveCommands(FrameChannel& channel, const Properties& hello) {
  auto client = std::make_shared<Client>();
  client->id = _idBase | _nextId++;
  // Journaled before the fault plan is consulted, so refused and killed connections still appear
  // in the journal.
  journal(client->id, ":command-socket", hello);
  // Connection events use colon-prefixed pseudo-command names in the fault plan and the journal.
  FaultPlan::Mode mode = _faults.next(":command-socket");
  if (mode == FaultPlan::Mode::Die) dieNow(":command-socket");
  Properties welcome;
  if (mode == FaultPlan::Mode::Refuse) {
    Error::set(welcome, Error::COMMAND_FAILED, "the server accepts no more VR clients");
    // A refused client never enters _clients, so a notification socket naming its id is refused
    // too.
    send(channel, MessageFrame(MessageFrame::Welcome, "Welcome", welcome), FaultPlan::Mode::None);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Registered before the Welcome goes out, so a notification socket opened as soon as the id
    // arrives finds it.
    _clients[client->id] = client;
  }
  welcome.set(ServerProtocol::HELLO_CONNECTION_ID, client->id);
  // The Welcome passes through send with the same mode, so faults such as stall or garbage also
  // apply to the greeting.
  bool ok = send(channel, MessageFrame(MessageFrame::Welcome, "Welcome", welcome), mode);
  while (ok && !_stopping) {
    MessageFrame frame;
    std::string error;
    // With no first timeout, an idle command connection stays open until it closes or the server
    // stops.
    FrameChannel::Status status = channel.read(frame, -1, _options.timeoutMs, error);
    if (status != FrameChannel::Status::Ok) {
      if (status == FrameChannel::Status::Failed && !_stopping)
        std::fprintf(stderr, "quonix-server: connection %lld: %s\n", (long long)client->id, error.c_str());
      break;
    }
    // Any frame other than a Command ends the connection.
    if (frame.type != MessageFrame::Command) {
      std::fprintf(stderr, "quonix-server: connection %lld: unexpected %s\n", (long long)client->id,
                   MessageFrame::typeName(frame.type));
      break;
    }
    handleCommand(*client, channel, frame);
  }
  // The viewer is detached under _mutex so no later enqueue reaches it. It is then closed and its
  // socket shut, so its thread leaves both its wait and any write.
  std::shared_ptr<Viewer> viewer;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _clients.erase(client->id);
    viewer = client->viewer;
    client->viewer.reset();
  }
  if (viewer) {
    std::lock_guard<std::mutex> lock(viewer->mutex);
    viewer->closed = true;
    if (viewer->channel) viewer->channel->shutdown();
    viewer->changed.notify_all();
  }
  // Journaled for every registered connection, after its viewer is closed.
  journal(client->id, ":disconnect", Properties());
}

void SimulationServer::handleCommand(Client& client, FrameChannel& channel, const MessageFrame& frame) {
  journal(client.id, frame.name, frame.body);
  // Omit and Silent skip dispatch and leave the reply empty; Refuse replaces it with an error. The
  // reply then goes through send with the same mode, where Silent writes nothing.
  FaultPlan::Mode mode = _faults.next(frame.name);
  if (mode == FaultPlan::Mode::Die) dieNow(frame.name);
  Properties reply;
  if (mode == FaultPlan::Mode::Refuse) {
    reply = failure(Error::COMMAND_FAILED,
                    _options.refusal.empty() ? "the server refused " + frame.name : _options.refusal);
  } else if (mode != FaultPlan::Mode::Omit && mode != FaultPlan::Mode::Silent) {
    // _mutex is held only for dispatch, not while the reply is written.
    std::lock_guard<std::mutex> lock(_mutex);
    reply = dispatch(client, frame.name, frame.body);
  }
  // A NoResponse command still runs and is journaled; only its reply is dropped.
  if (frame.flags & MessageFrame::NoResponse) return;
  // The request id is echoed so the client can match the reply to its request.
  send(channel, MessageFrame(MessageFrame::Reply, frame.name, reply, frame.requestId), mode);
}

// Caller holds _mutex.
Properties SimulationServer::dispatch(Client& client, const std::string& command, const Properties& args) {
  // An empty reply means success.
  Properties reply;
  if (command == kGetSceneNames) {
    reply.set("SceneNames", _scenes.names());
    return reply;
  }
  if (command == kGetSceneKey) {
    if (!args.hasName("SceneName")) return failure(Error::COMMAND_FAILED, "missing argument SceneName");
    std::string name = args.getString("SceneName");
    const ServedScene* scene = _scenes.findByName(name);
    if (!scene) return failure(Error::COMMAND_FAILED, "no scene named '" + name + "' on this server");
    reply.set("SceneKey", scene->key);
    return reply;
  }
  if (command == kOpenView || command == kCloseView) {
    std::string key = args.getString("ViewObject");
    const ServedScene* scene = _scenes.findByKey(key);
    if (!scene) return failure(Error::COMMAND_FAILED, "no view object '" + key + "' on this server");
    if (command == kCloseView) {
      // Closing a view that is not open fails; opening one twice changes nothing, since views is a
      // set.
      if (client.views.erase(key) == 0)
        return failure(Error::COMMAND_FAILED, "view object '" + key + "' is not open on this connection");
      return reply;
    }
    client.views.insert(key);
    // Without a notification socket nothing is queued, and serveViewer does not resend the scene
    // when one attaches later.
    if (client.viewer) {
      // The pointer difference gives the scene's index; for the third scene it is 2.
      size_t index = size_t(scene - _scenes.scenes().data());
      enqueue(*client.viewer, MessageFrame(MessageFrame::Notification, ServerNotification::SCENE_DOWNLOAD,
                                           sceneNotification(index)));
    }
    return reply;
  }
  if (command == kEnableVRMode) {
    client.vrMode = true;
    return reply;
  }
  if (command == kStartCollaboration) {
    // Without the service the start is still acknowledged: a client's later attempt to reach
    // the service is refused, and the scene opens without collaboration.
    if (_options.collaboration) _collaboration->start();
    // The reply tells the client whether a collaborative service exists to reach.
    reply.set("CollaborativeService", _options.collaboration);
    return reply;
  }
  // A node notification that names a part moves it; other notifications are acknowledged.
  if (command == kNotifyNode && args.hasName("Part")) return dispatchPartCommand(client, command, args);
  if (command == kNotifyNode || command == kQueueNotifyNode) return reply;
  for (const char* part : kPartCommands)
    if (command == part) return dispatchPartCommand(client, command, args);
  // Any other name fails with UNKNOWN_COMMAND, not COMMAND_FAILED.
  return failure(Error::UNKNOWN_COMMAND, "unknown command '" + command + "'");
}

// Caller holds _mutex.
Properties SimulationServer::dispatchPartCommand(Client& client, const std::string& command, const Properties& args) {
  if (!args.hasName("Scene")) return failure(Error::COMMAND_FAILED, command + ": missing argument Scene");
  const std::string name = args.getString("Scene");
  const ServedScene* scene = _scenes.findByName(name);
  // The Scene argument may be a name or a key; the name is tried first.
  if (!scene) scene = _scenes.findByKey(name);
  if (!scene) return failure(Error::COMMAND_FAILED, "no scene named '" + name + "' on this server");
  // The index selects both the scene's part model and this connection's highlight set.
  const size_t index = size_t(scene - _scenes.scenes().data());
  PartModel& parts = _sceneStates[index].parts;
  bool changed = false;
  std::string error, created;
  if (command == "HighlightParts") {
    // operator[] creates an empty set the first time this connection highlights in this scene.
    std::set<std::string>& highlighted = client.highlights[index];
    error = parts.highlight(args, highlighted, changed);
    // Until the first successful HighlightParts, frames show the scene's own highlights, because
    // apply is told !highlightAsked. At the switch, the scene is republished if it had any, since
    // they vanish from the frames.
    if (error.empty() && !_sceneStates[index].highlightAsked) {
      // From the first highlight asked for on, highlights are the connections' own.
      _sceneStates[index].highlightAsked = true;
      changed = changed || !parts.sceneHighlight().empty();
    }
  } else if (command == "DeletePointPart" || command == "DeletePlaneSection") {
    error = parts.remove(command, args, changed);
    // A later copy may take the deleted part's name: it starts unhighlighted everywhere.
    if (error.empty())
      for (auto& entry : _clients) {
        auto own = entry.second->highlights.find(index);
        if (own != entry.second->highlights.end()) own->second.erase(args.getString("Part"));
      }
  } else if (PartModel::cloneType(command) != 0) {
    error = parts.clone(command, args, created);
    // A successful clone always republishes.
    changed = error.empty();
  } else {
    // This branch handles only NotifyZeltSceneGraphNode with a Part argument.
    error = parts.move(args, changed);
  }
  // On error nothing is published and the reply carries the part model's message.
  if (!error.empty()) return failure(Error::COMMAND_FAILED, command + ": " + error);
  if (changed) publishScene(index);
  Properties reply;
  if (!created.empty()) reply.set("Part", created);
  return reply;
}

// Caller holds _mutex.
void SimulationServer::publishScene(size_t index) {
  const ServedScene& scene = _scenes.scenes()[index];
  // position rises on every publish, even when no client views the scene, so each notification
  // carries a per-scene counter that always increases.
  ++_sceneStates[index].position;
  for (auto& entry : _clients) {
    Client& client = *entry.second;
    // Only clients with a notification socket and this scene open receive the update. A full queue
    // closes that viewer instead (see enqueue).
    if (client.viewer && client.views.count(scene.key))
      enqueue(*client.viewer, MessageFrame(MessageFrame::Notification, ServerNotification::SCENE_UPDATE,
                                           sceneNotification(index)));
  }
}

// Caller holds _mutex.
Properties SimulationServer::sceneNotification(size_t index) const {
  const ServedScene& scene = _scenes.scenes()[index];
  const SceneState& state = _sceneStates[index];
  // Maps each part to the ids of the connections that highlight it, in decimal. For example,
  // connections 7 and 9 both highlighting P1 give P1 → ["7","9"].
  std::map<std::string, std::vector<std::string>> highlightedBy;
  for (const auto& entry : _clients) {
    auto own = entry.second->highlights.find(index);
    if (own == entry.second->highlights.end()) continue;
    for (const std::string& part : own->second) highlightedBy[part].push_back(std::to_string(entry.first));
  }
  Properties data;
  data.set(ServerNotification::KEY_SCENE_KEY, scene.key);
  data.set(ServerNotification::KEY_SCENE_NAME, scene.name);
  data.set(ServerNotification::KEY_POSITION, state.position);
  data.set(ServerNotification::KEY_FRAME, int64_t(state.frame));
  data.set(ServerNotification::KEY_FRAME_COUNT, int64_t(scene.frames.size()));
  // A scene without frames sends no record, and its frame stays 0.
  if (!scene.frames.empty())
    data.set(ServerNotification::KEY_RECORD,
             state.parts.apply(scene.frames[state.frame], &highlightedBy, !state.highlightAsked));
  return data;
}

// Caller holds _mutex.
bool SimulationServer::enqueue(Viewer& viewer, MessageFrame frame) {
  // The lock order is _mutex then the viewer mutex, which matches run() and serveViewer's exit.
  // Returns false when the viewer is or becomes closed; callers here ignore the result.
  std::lock_guard<std::mutex> lock(viewer.mutex);
  if (viewer.closed) return false;
  // Reaching the bound closes the viewer instead of dropping frames, so a viewer never silently
  // skips updates.
  if (viewer.queue.size() >= MAX_VIEWER_BACKLOG) {
    // A viewer that does not read would hold the server's memory: drop it.
    viewer.closed = true;
    if (viewer.channel) viewer.channel->shutdown();
    viewer.changed.notify_all();
    return false;
  }
  viewer.queue.push_back(std::move(frame));
  viewer.changed.notify_all();
  return true;
}

// Notification socket's thread: writes the viewer's queue in order until either side ends.
void SimulationServer::serveViewer(FrameChannel& channel, const Properties& hello) {
  // This id pairs the socket with a command connection registered in _clients.
  const int64_t id = hello.getInt64(ServerProtocol::HELLO_CONNECTION_ID);
  FaultPlan::Mode mode = _faults.next(":notify-socket");
  if (mode == FaultPlan::Mode::Die) dieNow(":notify-socket");
  auto viewer = std::make_shared<Viewer>();
  viewer->channel = &channel;
  std::string refusal;
  std::shared_ptr<Viewer> replaced;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _clients.find(id);
    // The refusal is chosen under the lock but sent after it is released, so no write happens
    // while holding _mutex.
    if (it == _clients.end())
      refusal = "no command connection " + std::to_string(id) + " on this server";
    else if (mode == FaultPlan::Mode::Refuse)
      refusal = "the server accepts no notification sockets";
    else {
      // A second notification socket for the same connection takes over; the old one is closed
      // outside _mutex below.
      replaced = it->second->viewer;
      it->second->viewer = viewer;
    }
  }
  if (replaced) {
    std::lock_guard<std::mutex> lock(replaced->mutex);
    replaced->closed = true;
    if (replaced->channel) replaced->channel->shutdown();
    replaced->changed.notify_all();
  }
  if (!refusal.empty()) {
    send(channel, MessageFrame(MessageFrame::Welcome, "Welcome", failure(Error::COMMAND_FAILED, refusal)),
         FaultPlan::Mode::None);
    return;
  }
  journal(id, ":notify-socket", Properties());
  // Frames queued before this Welcome is written go out after it.
  bool ok = send(channel, MessageFrame(MessageFrame::Welcome, "Welcome", Properties()), mode);
  while (ok && !_stopping) {
    std::deque<MessageFrame> batch;
    {
      std::unique_lock<std::mutex> lock(viewer->mutex);
      // Wakes at least every 200 ms so that _stopping and a departed client are noticed.
      viewer->changed.wait_for(lock, std::chrono::milliseconds(200),
                               [&] { return viewer->closed || !viewer->queue.empty(); });
      if (viewer->closed) break;
      // Swapping takes the whole backlog at once, so the writes below run without the viewer mutex
      // and enqueue never waits on the socket.
      batch.swap(viewer->queue);
    }
    for (MessageFrame& frame : batch) {
      // Each notification passes through the fault plan under its own name: Omit sends an empty
      // body, while Refuse and Silent drop it.
      FaultPlan::Mode m = _faults.next(frame.name);
      if (m == FaultPlan::Mode::Die) dieNow(frame.name);
      if (m == FaultPlan::Mode::Omit) frame.body.clear();
      if (m == FaultPlan::Mode::Refuse || m == FaultPlan::Mode::Silent) continue;
      if (!send(channel, frame, m)) {
        ok = false;
        break;
      }
    }
    if (ok && batch.empty()) {
      // Idle: notice a client that went away. It sends nothing on this socket after its greeting.
      std::string error;
      // Any readable state, including end of file or unexpected data, ends the loop.
      if (channel.socket().waitReadable(0, error) != Socket::Result::TimedOut) break;
    }
  }
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _clients.find(id);
  // The viewer is detached only if it is still this one, so a replacement stays attached.
  if (it != _clients.end() && it->second->viewer == viewer) it->second->viewer.reset();
  std::lock_guard<std::mutex> viewerLock(viewer->mutex);
  viewer->closed = true;
  // channel is nulled because the FrameChannel is destroyed when this thread returns, so nothing
  // may shut it down later.
  viewer->channel = nullptr;
}

// Live-simulation thread.
void SimulationServer::advanceScenes() {
  // _mutex is held except while waiting, so a tick never runs alongside a command.
  std::unique_lock<std::mutex> lock(_mutex);
  const auto interval = std::chrono::milliseconds(_options.frameIntervalMs);
  auto next = std::chrono::steady_clock::now() + interval;
  while (!_stopping) {
    // The predicate is true only when stopping, which ends the loop.
    if (_tick.wait_until(lock, next, [this] { return _stopping.load(); })) break;
    next += interval;
    const auto now = std::chrono::steady_clock::now();
    // With a 100 ms interval, a tick that ends 350 ms late sets next to now plus 100 ms instead of
    // firing several ticks back to back.
    if (next < now) next = now + interval;  // fell behind: do not race to catch up
    for (size_t i = 0; i < _sceneStates.size(); ++i) {
      SceneState& state = _sceneStates[i];
      const ServedScene& scene = _scenes.scenes()[i];
      // Wraps around: with 10 frames, frame 9 is followed by 0.
      state.frame = scene.frames.empty() ? 0 : (state.frame + 1) % scene.frames.size();
      publishScene(i);
    }
  }
}

// Silent reports success without writing. Stall waits stallMs in 20 ms steps and then sends
// normally, unless the server stops first. Garbage writes text that is not a frame. Oversized
// writes only a header whose body length exceeds what follows. BadBody writes a valid header and
// name with an unparsable body. Trickle writes one byte per 500 ms. Truncate writes half the frame
// and then exits.
bool SimulationServer::send(FrameChannel& channel, const MessageFrame& frame, FaultPlan::Mode mode) {
  std::string bytes, error;
  const int timeoutMs = _options.timeoutMs;
  switch (mode) {
    case FaultPlan::Mode::Silent:
      return true;
    case FaultPlan::Mode::Stall: {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(_options.stallMs);
      while (!_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return !_stopping && send(channel, frame, FaultPlan::Mode::None);
    }
    case FaultPlan::Mode::Garbage:
      bytes = "GARBAGE! this is no message of the protocol\n";
      break;
    case FaultPlan::Mode::Oversized: {
      MessageFrame::Header header;
      header.type = frame.type;
      header.requestId = frame.requestId;
      header.bodyLength = 0xFFFFFFF0u;
      bytes = MessageFrame::encodeHeader(header);
      break;
    }
    case FaultPlan::Mode::BadBody: {
      const std::string body = "this is { not a property set";
      MessageFrame::Header header;
      header.type = frame.type;
      header.requestId = frame.requestId;
      header.nameLength = uint32_t(frame.name.size());
      header.bodyLength = uint32_t(body.size());
      bytes = MessageFrame::encodeHeader(header) + frame.name + body;
      break;
    }
    default:
      // On an encoding failure the error is logged, nothing is written, and send returns false.
      if (!frame.encode(bytes, error)) {
        std::fprintf(stderr, "quonix-server: cannot send %s: %s\n", frame.name.c_str(), error.c_str());
        return false;
      }
      if (mode == FaultPlan::Mode::BadVersion) bytes[4] = char(99);
      if (mode == FaultPlan::Mode::Trickle) {
        for (size_t i = 0; i < bytes.size() && !_stopping; ++i) {
          if (channel.writeBytes(bytes.substr(i, 1), timeoutMs, error) != FrameChannel::Status::Ok) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // Stopping cuts the trickle short, yet it still reports success.
        return true;
      }
      if (mode == FaultPlan::Mode::Truncate) {
        channel.writeBytes(bytes.substr(0, bytes.size() / 2), timeoutMs, error);
        // dieNow never returns, so the break below is not reached in this mode.
        dieNow(frame.name + " (mid-message)");
      }
      break;
  }
  // Returns false when the write fails or times out.
  return channel.writeBytes(bytes, timeoutMs, error) == FrameChannel::Status::Ok;
}
