#pragma once
// Receiving thread of the collaboration: holds its own connection to the collaborative service
// and keeps the latest client state of every other participant and the latest shared state,
// which the render thread copies out once per frame. A service that announces a keep-alive
// ("KeepAlive" = its interval in ms) and then sends nothing for stallAfterMs has stalled: the
// thread ends as on a failed receive.
//
// Locks: _clientMutex guards _clients, _stateMutex the shared state and the refusal; never held
// together.
// Threads: connect on the scene loader thread; run on the listener thread; the copies on the
// render thread; stop on the GUI thread.
#include <vtkSmartPointer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Runnable.h"
#include "VRClientState.h"
#include "kvg/VRSharedState.h"

class ServerConnection;
class Thread;
namespace zeltvtk {
class ClientSocket;
class SocketCommunicator;
}  // namespace zeltvtk

class CVRStateListener : public Runnable {
 public:
  using ClientStateMap = std::map<int, kvg::VRClientState>;

  CVRStateListener();
  // Stops the thread.
  ~CVRStateListener() override;
  CVRStateListener(const CVRStateListener&) = delete;
  CVRStateListener& operator=(const CVRStateListener&) = delete;

  void setSceneKey(const std::string& key) { _sceneKey = key; }
  const std::string& getSceneKey() const { return _sceneKey; }
  // Scene loader thread: opens the receiving connection with the 64-bit value; true when the
  // handshake succeeded. Bounded by the connection's time-out.
  bool connect(ServerConnection& connection, int64_t value);
  bool connectTo(ServerConnection& connection);
  const std::string& getLastError() const { return _lastError; }

  // False when a thread exists already.
  bool start();
  // Render thread: a copy of every stored client state, in ascending ID order.
  void getClientStates(std::vector<kvg::VRClientState>& states);
  // Render thread: a copy of the last received shared state (time stamp 0: none yet).
  void getSharedState(kvg::VRSharedState& state);
  // Render thread: the reason the service gave for refusing this participant, empty when none.
  std::string refusal();
  // Before start: whether a refusal is said on the standard error (a rejoin attempt's is not:
  // the session says what it does about it once).
  void setRefusalSaid(bool said) { _refusalSaid = said; }
  // Any thread, without the lock: a stale answer only shifts a send by a frame.
  bool isEmpty() const { return _clientCount.load() == 0; }
  void removeClient(int id);
  // Any thread: the receiving connection failed (not stopped) or the service stalled: the thread
  // ended and the other participants' states were dropped.
  bool hasEnded() const { return _ended.load(); }
  // Any thread: the service sent nothing, not even its keep-alive, for this long (ms); 0 while it
  // has not stalled. A service that sends no keep-alive is never taken for stalled: a quiet
  // scene sends nothing either.
  int stalledForMs() const { return _stalledForMs.load(); }
  // Keep-alive intervals without a word after which the service counts as stalled...
  static constexpr int MISSED_KEEP_ALIVES = 3;
  // ...but never before this silence. A loaded service's keep-alive comes late: with the machine
  // oversubscribed three to seven times over (24 busy loops beside builds on 8 cores, load
  // 28-55), a quiet scene's keep-alive of the stand-in service, due every 1000 ms, came at most
  // 1429 ms apart (bench_collab_loopback keep-alive). With the service's 500 ms spell this leaves
  // room for a keep-alive over 3 s late, and a stopped service is still said within about 4 s.
  static constexpr int STALL_FLOOR_MS = 4000;
  // The silence after which a service that keeps the link alive every keepAliveMs has stalled.
  static int stallAfterMs(int keepAliveMs) { return std::max(keepAliveMs * MISSED_KEEP_ALIVES, STALL_FLOOR_MS); }
  // How long one wait for data lasts before the silence is looked at.
  static constexpr int RECEIVE_SLICE_MS = 100;
  // States received and read since construction (any thread): the traffic figures.
  uint64_t receivedClientStates() const { return _receivedClientStates.load(); }
  uint64_t receivedSharedStates() const { return _receivedSharedStates.load(); }

  // Listener thread.
  void run() override;
  // GUI thread: shuts the socket down (which wakes run), joins the thread, then closes the
  // socket and the connection; forgets every stored state.
  void stop() override;

 private:
  // Listener thread: true the first time a participant's items are refused.
  bool firstRefusal(int id);

  std::unique_ptr<Thread> _thread;
  vtkSmartPointer<zeltvtk::SocketCommunicator> _communicator;
  vtkSmartPointer<zeltvtk::ClientSocket> _socket;
  ClientStateMap _clients;
  std::mutex _clientMutex;
  std::atomic<size_t> _clientCount{0};
  kvg::VRSharedState _sharedState;
  std::mutex _stateMutex;
  std::string _sceneKey;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _ended{false};
  std::atomic<int> _stalledForMs{0};
  int _keepAliveMs = 0;              // listener thread: the service's announced interval, 0: none
  std::atomic<uint64_t> _receivedClientStates{0};
  std::atomic<uint64_t> _receivedSharedStates{0};
  std::string _lastError;
  std::string _refusal;              // guarded by _stateMutex
  bool _refusalSaid = true;
  std::set<int> _refusedFrom;        // listener thread: participants whose refusal was logged
  std::string _lastSharedRefusal;    // listener thread: what the last shared state lost
};
