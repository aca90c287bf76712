#pragma once
// Joins a lost collaborative session again on a thread of its own: attempts with a growing
// pause between them, each one bounded by a short time-out; after a bounded number of them the
// attempts go on at a slow pace until one connects or the session ends. A participant the
// service refused (its scene was full) tries at the slow pace from the start: asking sooner
// would only be refused again. The session takes the joined connections on the render thread.
//
// Threads: start, take and phase on the render thread; the attempts on the rejoin thread; stop
// on the GUI thread (or the destructor). _mutex guards the slot and the flags.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CVRStateListener.h"
#include "CVRStateUpdater.h"

class SessionRejoiner {
 public:
  // The connections of one join. Members go in reverse order: the listener first, then the
  // client-state updater (which sends "close"), then the shared-state updater borrowing its
  // connection.
  struct Link {
    std::unique_ptr<CVRStateUpdater> sharedStateUpdater;
    std::unique_ptr<CVRStateUpdater> clientStateUpdater;
    std::unique_ptr<CVRStateListener> listener;
  };
  struct Address {
    std::string host;
    int port = 0;
    int timeoutMs = 0;
    int64_t value = 0;
    std::string sceneKey;
  };
  // How often it asks. The program uses the defaults; tests shorten them.
  struct Pace {
    // Attempts at a growing pause, from the first pause to the longest.
    int quickAttempts = 30;
    int firstPauseMs = 250;
    int longestPauseMs = 4000;
    // The pause between attempts after those, and for a refused participant.
    int slowPauseMs = 15000;
    // Bound on each step of an attempt, so that a stop waits for little; also how long a joined
    // link is watched for the service's refusal before it is handed over.
    int attemptTimeoutMs = 1000;
  };
  enum class Phase { Idle, Quick, Slow, Refused };

  SessionRejoiner();
  explicit SessionRejoiner(const Pace& pace) : _pace(pace) {}
  ~SessionRejoiner() { stop(); }
  SessionRejoiner(const SessionRejoiner&) = delete;
  SessionRejoiner& operator=(const SessionRejoiner&) = delete;

  // Render thread: the lost link is ended on the rejoin thread (its threads are joined there,
  // not in a frame), then the attempts begin, at the slow pace when the service refused this
  // participant. Nothing when attempts are already running.
  void start(const Address& address, std::unique_ptr<Link> lost, bool refused = false);
  // Render thread: the joined link, its threads running, once an attempt succeeded; else null.
  std::unique_ptr<Link> take();
  // Any thread: how the attempts go (Idle when none run).
  Phase phase() const { return _phase.load(); }
  const Pace& pace() const { return _pace; }
  // The slow pause as said to the user ("15 s").
  std::string slowPaceText() const;
  // GUI thread: ends the attempts without waiting for the next (only for one under way).
  void stop();

 private:
  enum class Outcome { Joined, Refused, Failed };
  // Rejoin thread.
  void run(Address address, std::unique_ptr<Link> lost, bool refused);
  Outcome attempt(ServerConnection& connection, const Address& address, std::unique_ptr<Link>& link);

  const Pace _pace;
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::thread _thread;
  bool _stop = false;
  bool _running = false;
  std::unique_ptr<Link> _joined;
  std::atomic<Phase> _phase{Phase::Idle};
};
