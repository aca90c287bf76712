/*
 * Runs the rejoin attempts on one background thread. start launches run, which pauses, calls
 * attempt, and then either parks a joined link in _joined for take or goes on at a growing pace
 * and later a slow one. stop wakes every wait on _wake, joins the thread and drops any parked
 * link. _mutex guards _stop, _running and _joined, and each wait on _wake releases it, so stop can
 * set _stop while an attempt is still watching its link. Each attempt builds a fresh Link; it is
 * handed over only if it connected, drew no refusal and its listener still runs when the watch
 * ends.
 */
#include "SessionRejoiner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Logger.h"
#include "ServerConnection.h"

namespace {

// "15 s", "0.2 s".
std::string secondsText(int ms) {
  // Whole seconds print without a decimal (15000 gives "15 s"); anything else prints one decimal
  // (1500 gives "1.5 s", 200 gives "0.2 s").
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

}  // namespace

SessionRejoiner::SessionRejoiner() : _pace(Pace()) {}

std::string SessionRejoiner::slowPaceText() const { return secondsText(_pace.slowPauseMs); }

// Render thread.
void SessionRejoiner::start(const Address& address, std::unique_ptr<Link> lost, bool refused) {
  std::lock_guard<std::mutex> lock(_mutex);
  // A run under way, or a stop in progress, makes a second start a no-op, so only one rejoin
  // thread exists at a time.
  if (_running || _stop) return;
  // _running is false here, so any earlier thread has passed its last locked step and only needs
  // joining before _thread is reassigned.
  if (_thread.joinable()) _thread.join();  // a finished run: returns at once
  _running = true;
  // The phase is set before the thread starts, so phase() reports Quick or Refused at once rather
  // than Idle.
  _phase = refused ? Phase::Refused : Phase::Quick;
  _thread = std::thread(&SessionRejoiner::run, this, address, std::move(lost), refused);
}

// Render thread.
std::unique_ptr<SessionRejoiner::Link> SessionRejoiner::take() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Moving out empties the slot, so a joined link is returned by one call only; later calls get
  // null.
  return std::move(_joined);
}

// GUI thread.
void SessionRejoiner::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
  }
  // Wakes both the pause in run and the refusal watch in attempt, so the join does not wait out a
  // full slow pause.
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
  std::lock_guard<std::mutex> lock(_mutex);
  // Stop drops any link that finished joining but was never taken, and clears the flags so a later
  // start can run again.
  _joined.reset();
  _running = false;
  _stop = false;
  _phase = Phase::Idle;
}

// Rejoin thread.
SessionRejoiner::Outcome SessionRejoiner::attempt(ServerConnection& connection, const Address& address,
                                                  std::unique_ptr<Link>& link) {
  // The link is handed to the caller through the reference even when this returns Failed or
  // Refused; run destroys it after the outcome.
  link = std::make_unique<Link>();
  link->clientStateUpdater = std::make_unique<CVRStateUpdater>();
  link->listener = std::make_unique<CVRStateListener>();
  link->listener->setRefusalSaid(false);
  link->clientStateUpdater->setSceneKey(address.sceneKey);
  link->listener->setSceneKey(address.sceneKey);
  if (!link->clientStateUpdater->connect(connection, address.value) ||
      !link->listener->connect(connection, address.value))
    return Outcome::Failed;
  // Built on the client-state updater, so it is created only after that updater connected.
  link->sharedStateUpdater = std::make_unique<CVRStateUpdater>(*link->clientStateUpdater);
  link->sharedStateUpdater->setSceneKey(address.sceneKey);
  link->listener->start();
  // A full scene refuses right after the scene key: such a link is not handed over, or each
  // attempt would be said as a join and a loss.
  std::unique_lock<std::mutex> lock(_mutex);
  // The watch is bounded by attemptTimeoutMs. With the default of 1000 ms, a link that stays quiet
  // and alive for one second counts as joined.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(_pace.attemptTimeoutMs);
  while (!_stop && link->listener->refusal().empty() && !link->listener->hasEnded() &&
         std::chrono::steady_clock::now() < until)
    _wake.wait_for(lock, std::chrono::milliseconds(10));
  // Refusal is checked before the end of the listener, so a refusal that also ended the listener
  // counts as Refused and not as Failed.
  if (!link->listener->refusal().empty()) return Outcome::Refused;
  if (link->listener->hasEnded() || _stop) return Outcome::Failed;
  lock.unlock();
  // The updaters start only for a link that is about to be returned as joined; refused or failed
  // links never send.
  link->clientStateUpdater->start();
  link->sharedStateUpdater->start();
  return Outcome::Joined;
}

// Rejoin thread.
void SessionRejoiner::run(Address address, std::unique_ptr<Link> lost, bool refused) {
  // The old link is destroyed before the first new connection is made, so its listener and
  // updaters are gone before new ones connect.
  lost.reset();
  ServerConnection connection;
  connection.setHost(address.host);
  connection.setPort(address.port);
  // Each connection step waits at most the shorter of the session's time-out and the attempt
  // time-out, which keeps a stop quick.
  connection.setTimeout(std::min(address.timeoutMs, _pace.attemptTimeoutMs));
  const auto began = std::chrono::steady_clock::now();
  int pause = _pace.firstPauseMs;
  bool slow = refused;
  auto sayFull = [this] {
    Logger::getSingleton().warning("The shared scene is full; joining it when a place frees up (asking every " +
                                   slowPaceText() + ")");
  };
  if (refused) sayFull();
  for (int attempts = 1;; ++attempts) {
    {
      std::unique_lock<std::mutex> lock(_mutex);
      const int wait = slow ? _pace.slowPauseMs : pause;
      // The predicate returns true only when _stop was set, which ends the run. A plain time-out
      // leads to the next attempt.
      if (_wake.wait_for(lock, std::chrono::milliseconds(wait), [this] { return _stop; })) {
        _running = false;
        return;
      }
    }
    // With the defaults the waits before attempts run 250, 500, 1000, 2000, 4000 ms, then 4000 ms
    // each; the slow pace replaces this value when slow is set.
    pause = std::min(pause * 2, _pace.longestPauseMs);
    std::unique_ptr<Link> link;
    const Outcome outcome = attempt(connection, address, link);
    if (outcome == Outcome::Joined) {
      std::lock_guard<std::mutex> lock(_mutex);
      // A link joined after a stop is not parked; it is destroyed when link leaves scope.
      if (!_stop) _joined = std::move(link);
      _running = false;
      _phase = Phase::Idle;
      return;
    }
    link.reset();
    // A participant refused from the start already heard the message at the beginning, so it is
    // said only on the first refusal.
    if (outcome == Outcome::Refused && !refused) {
      // The service is back, but its scene filled up meanwhile.
      refused = slow = true;
      _phase = Phase::Refused;
      sayFull();
    }
    // With the default of 30 quick attempts, the thirtieth failed attempt switches to the slow
    // pause of 15000 ms.
    if (!slow && attempts >= _pace.quickAttempts) {
      slow = true;
      _phase = Phase::Slow;
      // The time said is the time spent: each attempt waited for its time-out besides its pause.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      Logger::getSingleton().warning("Shared session not joined again after " + std::to_string(attempts) +
                                     " attempts in " + std::to_string(int(std::lround(seconds))) +
                                     " s; asking every " + slowPaceText() +
                                     " from now on, the scene goes on alone meanwhile");
    }
  }
}
