// The collaborative service on loopback, as participants use it: how long a client state takes
// from one participant's send to another participant's receiving connection (median and p99),
// alone and with up to 63 participants each sending its client state every frame at 90 Hz
// through the default throttle; and the service's CPU (the stand-in server runs as its own
// process).
//
// Two figures per run. "service" is the service's own delay: from the moment before the timed
// participant hands its state to the kernel to the kernel's arrival stamp of the service's write
// on the observer's socket (SO_TIMESTAMPNS), so neither the observer's nor the senders' turns on a
// loaded machine count, only what the service does and waits for. "observer read" adds the
// observer thread's own wake-up, as a participant sees it.
//
//   bench_collab_loopback [clients] [seconds=5] [spinners per core=0]
//   bench_collab_loopback keep-alive [seconds=60]
//
// Without a count it gives the curve: 1, 8, 16, 32 and 63 participants, the last with the
// observer filling a scene to the service's bound of 64. Spinners per core: that many busy
// processes per core, each in a session of its own, run beside it (3: the machine
// oversubscribed three times over), started and ended by the bench.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vtkNew.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../net/LatencyReport.h"
#include "BusyLoad.h"
#include "CVRStateListener.h"
#include "CVRStateUpdater.h"
#include "Properties.h"
#include "ServerConnection.h"
#include "VRClientState.h"
#include "zeltvtk/ArrayFrame.h"
#include "zeltvtk/Service.h"
#include "zeltvtk/SocketCommunicator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The clock of the kernel's receive stamps.
int64_t realNs() {
  timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// quonix-server in a process of its own, so its CPU can be read from /proc.
struct ServerChild {
  pid_t pid = -1;
  int port = -1;
  bool start(const std::string& binary) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {binary, "--port", "0", "--scene", "Bench:2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // A session of its own, as a server started on its own has: where the kernel groups
    // processes by session for fairness, the server would otherwise share one slot of the
    // machine with the bench's couple of hundred participant threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) return false;
    std::string text;
    char c;
    while (text.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) text += c;
    ::close(out[0]);
    const size_t colon = text.rfind(':');
    if (text.rfind("listening on", 0) != 0 || colon == std::string::npos) return false;
    port = std::atoi(text.c_str() + colon + 1);
    return port > 0;
  }
  // User + system CPU seconds so far.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  ~ServerChild() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A participant that sends client states through an updater; state seq carries its number in
// Model[0] (exact in single precision up to 2^24).
struct Sender {
  CVRStateUpdater updater;
  CVRStateListener listener;  // the session keeps one; it reads what the others send
};

// The timed participant's sending connection, written directly so that the moment of each send
// is known.
struct TimedSender {
  vtkSmartPointer<zeltvtk::SocketCommunicator> communicator = vtkSmartPointer<zeltvtk::SocketCommunicator>::New();
  vtkNew<vtkUnsignedCharArray> array;
  int ts = -1;

  bool connect(int port, int64_t value, const std::string& key) {
    auto socket = zeltvtk::connectToService(value, "127.0.0.1", port, "CollaborativeVRServer", 5000);
    if (!socket) return false;
    communicator->SetTimeout(5000);
    communicator->SetSocket(socket);
    if (communicator->ServerSideHandshake() != 1) return false;
    vtkNew<vtkUnsignedCharArray> ids;
    communicator->SetReceiveTimeout(5000);
    if (!communicator->Receive(ids, 1, 0)) return false;
    Properties record;
    if (!Properties::fromText(ids->GetName() ? ids->GetName() : "", record) || !record.hasName("TS")) return false;
    ts = int(record.getInt64("TS"));
    vtkNew<vtkUnsignedCharArray> name;
    name->SetName(key.c_str());
    return communicator->Send(name, 1, 0) != 0;
  }
  // Frame thread: stamps the send in sentAt before it begins.
  bool send(kvg::VRClientState& state, std::atomic<int64_t>* sentAt) {
    state.setID(ts);
    state.fillArray(array);
    if (sentAt) *sentAt = realNs();
    return communicator->Send(array, 1, 0) != 0;
  }
  ~TimedSender() {
    vtkNew<vtkUnsignedCharArray> close;
    close->SetName("close");
    if (communicator->GetIsConnected()) communicator->Send(close, 1, 0);
    communicator->CloseConnection();
  }
};

// The observer's receiving connection, read directly with the kernel's arrival stamps.
struct Observer {
  vtkSmartPointer<zeltvtk::SocketCommunicator> communicator = vtkSmartPointer<zeltvtk::SocketCommunicator>::New();
  std::thread thread;
  std::atomic<bool> stop{false};
  std::vector<double> serviceMs, readMs;
  const std::vector<std::atomic<int64_t>>* sendTimes = nullptr;
  int fromTS = -1;

  void run() {
    const int fd = communicator->GetSocket()->GetSocketDescriptor();
    const int on = 1;
    bool stamped = ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    if (!stamped) std::fprintf(stderr, "no kernel receive stamps: the service figure is the observer's read\n");
    std::vector<unsigned char> in, buffer(size_t(256) << 10);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
    while (!stop) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      iovec iov{buffer.data(), buffer.size()};
      msghdr message{};
      message.msg_iov = &iov;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd, &message, 0);
      if (n <= 0) break;
      const int64_t read = realNs();
      // The stamp of the last segment this read took: a frame begun in an earlier one counts
      // from the later arrival, which only makes the figure larger.
      int64_t arrived = read;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec t;
          std::memcpy(&t, CMSG_DATA(c), sizeof t);
          arrived = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        }
      in.insert(in.end(), buffer.data(), buffer.data() + n);
      size_t used = 0;
      for (;;) {
        zeltvtk::ArrayMessage frame;
        size_t consumed = 0;
        std::string error;
        if (zeltvtk::ArrayFrame::decode(in.data() + used, in.size() - used, zeltvtk::ArrayFrame::DEFAULT_MAX_BYTES,
                                        frame, consumed, error) != zeltvtk::ArrayFrame::Parse::Complete)
          break;
        used += consumed;
        if (!frame.name.empty() || frame.bytes.empty() || frame.bytes[0] == 0) continue;
        kvg::VRClientState s;
        if (!kvg::VRClientState::fromBytes(frame.bytes.data(), frame.bytes.size(), s) || s.getID() != fromTS) continue;
        const size_t seq = size_t(s.getModel()[0]);
        if (seq >= sendTimes->size() || (*sendTimes)[seq] <= 0) continue;
        const int64_t sent = (*sendTimes)[seq];
        serviceMs.push_back(double(arrived - sent) / 1e6);
        readMs.push_back(double(read - sent) / 1e6);
      }
      in.erase(in.begin(), in.begin() + ptrdiff_t(used));
    }
  }
};

bool connectPair(ServerConnection& connection, int64_t value, Sender& s) {
  s.updater.setSceneKey("SceneCanvas_1");
  return s.updater.connect(connection, value) && s.listener.connect(connection, value) && s.updater.start() &&
         s.listener.start();
}

// Connects to the server's commands and starts its collaborative service; false, said, when either fails.
bool startService(ServerConnection& connection, int port) {
  Properties reply;
  if (connection.createCommandSocket("127.0.0.1", port, reply) &&
      connection.sendCommand("StartCollaborativeVRServer", Properties(), reply))
    return true;
  std::fprintf(stderr, "cannot reach the server\n");
  return false;
}

// Runs `clients` participants for `seconds`, participant 0 timed by the observer.
void runScenario(int port, int clients, double seconds, double frameHz, ServerChild& server, const char* label) {
  ServerConnection connection;
  if (!startService(connection, port)) return;
  // Participant 0 sends on a connection of its own, timed; the others through updaters, as the
  // program does. Each keeps a listener that reads what the others send.
  TimedSender timed;
  CVRStateListener timedListener;
  timedListener.setSceneKey("SceneCanvas_1");
  if (!timed.connect(port, 1000, "SceneCanvas_1") || !timedListener.connect(connection, 1000) ||
      !timedListener.start()) {
    std::fprintf(stderr, "the timed participant could not connect\n");
    return;
  }
  std::vector<std::unique_ptr<Sender>> senders;
  for (int i = 1; i < clients; ++i) {
    senders.push_back(std::make_unique<Sender>());
    if (!connectPair(connection, 1000 + i, *senders.back())) {
      std::fprintf(stderr, "participant %d could not connect: %s\n", i, senders.back()->updater.getLastError().c_str());
      return;
    }
  }
  // The observer: a participant of its own whose receiving connection is timed.
  Sender observerSender;
  observerSender.updater.setSceneKey("SceneCanvas_1");
  observerSender.updater.connect(connection, 999);
  Observer observer;
  auto socket = zeltvtk::connectToService(999, "127.0.0.1", port, "CollaborativeVRServer", 5000);
  observer.communicator->SetSocket(socket);
  if (!socket || observer.communicator->ServerSideHandshake() != 1) {
    std::fprintf(stderr, "observer could not connect\n");
    return;
  }
  const size_t maxSeq = size_t(seconds * frameHz * 2 + 100);
  std::vector<std::atomic<int64_t>> sendTimes(maxSeq);
  observer.sendTimes = &sendTimes;
  observer.fromTS = timed.ts;
  observer.thread = std::thread([&] { observer.run(); });

  // One "render thread" per participant, sending or queuing its client state every frame.
  std::atomic<bool> running{true};
  std::atomic<int> timedSent{0};
  std::vector<std::thread> frames;
  for (int i = 0; i < clients; ++i) {
    frames.emplace_back([&, i] {
      const auto period = std::chrono::nanoseconds(int64_t(1e9 / frameHz));
      auto next = Clock::now();
      size_t seq = 1;
      while (running) {
        auto s = std::make_unique<kvg::VRClientState>();
        double model[16] = {double(seq), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        s->setModel(model);
        if (i == 0) {
          if (timed.send(*s, seq < sendTimes.size() ? &sendTimes[seq] : nullptr)) ++timedSent;
        } else {
          senders[size_t(i - 1)]->updater.queueState(std::move(s));
        }
        ++seq;
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
  const double cpu0 = server.cpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = server.cpuSeconds() - cpu0;
  const std::string load = loadAverageText();
  running = false;
  for (auto& t : frames) t.join();
  int sent = timedSent;
  for (auto& s : senders) sent += s->updater.getSentCount();
  observer.stop = true;
  observer.communicator->GetSocket()->Shutdown(zeltvtk::Socket::SHUTDOWN_BOTH);
  observer.thread.join();
  char what[128];
  std::snprintf(what, sizeof what, "%s: service", label);
  reportLatency(what, observer.serviceMs, "ms");
  std::snprintf(what, sizeof what, "%s: observer read", label);
  reportLatency(what, observer.readMs, "ms");
  std::printf("%-44s %.1f%% of one core (%.2f s CPU in %.2f s); %d states sent by %d participants; %s\n",
              (std::string(label) + ": service CPU").c_str(), 100.0 * cpu / wall, cpu, wall, sent, clients,
              load.c_str());
  senders.clear();
}

// A participant alone in a quiet scene: the service sends it nothing but its keep-alives. The
// gaps between two arrivals on its receiving connection, against the spell the service announced:
// how late a working service's keep-alive comes on this machine (run it beside a load to see what
// a loaded machine does to it).
void runKeepAlive(int port, double seconds) {
  ServerConnection connection;
  if (!startService(connection, port)) return;
  CVRStateUpdater updater;
  updater.setSceneKey("Quiet");
  if (!updater.connect(connection, 4242)) {
    std::fprintf(stderr, "cannot join: %s\n", updater.getLastError().c_str());
    return;
  }
  auto communicator = vtkSmartPointer<zeltvtk::SocketCommunicator>::New();
  auto socket = zeltvtk::connectToService(4242, "127.0.0.1", port, "CollaborativeVRServer", 5000);
  communicator->SetSocket(socket);
  if (!socket || communicator->ServerSideHandshake() != 1) {
    std::fprintf(stderr, "the receiving connection could not be made\n");
    return;
  }
  communicator->SetReceiveTimeout(100);
  vtkNew<vtkUnsignedCharArray> array;
  std::vector<double> gapsMs;
  std::string announced = "none";
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto last = Clock::now();
  while (Clock::now() < end) {
    if (!communicator->Receive(array, 1, 0)) {
      if (!communicator->GetIsConnected()) break;
      continue;
    }
    const auto now = Clock::now();
    const char* name = array->GetName();
    if (name && std::string(name).find("KeepAlive") != std::string::npos) announced = name;
    gapsMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  if (!gapsMs.empty()) gapsMs.erase(gapsMs.begin());  // the first is the join itself
  for (char& c : announced)
    if (c == '\n') c = ' ';
  std::printf("keep-alives of a quiet scene for %.0f s (announced: %s), %s\n", seconds, announced.c_str(),
              loadAverageText().c_str());
  reportLatency("gap between two arrivals", gapsMs, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const bool keepAlive = argc > 1 && std::string(argv[1]) == "keep-alive";
  if (keepAlive) {
    --argc;
    ++argv;
  }
  // The observer is a participant too: a scene holds at most 64.
  const int clients = argc > 1 ? std::min(63, std::max(1, std::atoi(argv[1]))) : 0;
  const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 5.0;
  const int spinnersPerCore = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
  const char* binDir = std::getenv("QUONIX_BIN_DIR");
  std::string dir = binDir ? binDir : self.substr(0, self.rfind('/')) + "/../bin";
  ServerChild server;
  if (!server.start(dir + "/quonix-server")) {
    std::fprintf(stderr, "cannot start %s/quonix-server (set QUONIX_BIN_DIR)\n", dir.c_str());
    return 1;
  }
  if (keepAlive) {
    runKeepAlive(server.port, argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0);
    return 0;
  }
  const int cores = int(std::thread::hardware_concurrency());
  BusyLoad load(spinnersPerCore);
  std::printf("collaborative service on loopback, frames at 90 Hz, throttle %s s; %d busy processes beside it (%d cores)\n",
              "0.01 (default)", spinnersPerCore * cores, cores);
  if (!clients) runScenario(server.port, 1, seconds, 90, server, "1 participant + observer");
  for (int count : clients ? std::vector<int>{clients} : std::vector<int>{8, 16, 32, 63})
    runScenario(server.port, count, seconds, 90, server, (std::to_string(count) + " participants + observer").c_str());
  return 0;
}
