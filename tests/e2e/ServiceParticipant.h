#pragma once
// A participant of the collaborative service driven from a test or bench process, as a hostile
// or careless peer of the program would be: a sending connection for its client states, a second
// sender borrowing it for shared states, and a listener.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "CVRStateListener.h"
#include "CVRStateUpdater.h"
#include "ServerConnection.h"

// A client state of a participant standing still: identity model, the head at (0.5, 1.6, -1) of
// the scene, the given colour, no tool in hand.
inline std::unique_ptr<kvg::VRClientState> presenceState(unsigned colour) {
  auto s = std::make_unique<kvg::VRClientState>();
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double head[16] = {1, 0, 0, 0.5, 0, 1, 0, 1.6, 0, 0, 1, -1, 0, 0, 0, 1};
  s->setModel(identity);
  s->setView(head);
  s->setCompanionTrafo(identity);
  s->setModelScale(1.0);
  s->setCompanionID(-1);
  s->setColorID(colour);
  s->clearSeedClipAndPlaneTools();
  return s;
}

struct ServiceParticipant {
  ServerConnection connection;
  std::unique_ptr<CVRStateListener> listener = std::make_unique<CVRStateListener>();
  std::unique_ptr<CVRStateUpdater> clients = std::make_unique<CVRStateUpdater>();
  std::unique_ptr<CVRStateUpdater> shared;

  bool join(int port, int64_t value, const std::string& key) {
    connection.setHost("127.0.0.1");
    connection.setPort(port);
    connection.setTimeout(5000);
    clients->setSceneKey(key);
    listener->setSceneKey(key);
    if (!clients->connect(connection, value) || !listener->connect(connection, value)) return false;
    shared = std::make_unique<CVRStateUpdater>(*clients);
    return listener->start() && clients->start() && shared->start();
  }
  ~ServiceParticipant() {
    listener.reset();
    clients.reset();
    shared.reset();
  }
  unsigned ts() const { return clients->getConnectionIds().second; }
  // Sent through the updater's throttle: waits it out first.
  void send(std::unique_ptr<kvg::VRSharedState> state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shared->queueState(std::move(state));
  }
  void send(std::unique_ptr<kvg::VRClientState> state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clients->queueState(std::move(state));
  }
};
