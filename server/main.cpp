// quonix-server: the stand-in simulation server. See ServerOptions::usage() and README.md.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandJournal.h"
#include "SceneLibrary.h"
#include "ServerOptions.h"
#include "SimulationServer.h"
#include "ZeltVersion.h"

namespace {

// Set only while server.run() executes and cleared before the server is destroyed, so the handler
// only ever reaches a live server.
SimulationServer* gServer = nullptr;

void onSignal(int) {
  if (gServer) gServer->stop();  // only writes to a pipe: safe in a signal handler
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ServerOptions options;
  std::string error;
  // Bad options end the program with code 2, as do scene, journal and listen failures; help and
  // version exit with 0 before any scene is loaded.
  if (!options.parse(args, error)) {
    std::fprintf(stderr, "quonix-server: %s\nTry 'quonix-server --help' for the options.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(ServerOptions::usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", ZeltVersion::getSingleton().versionLine("quonix-server").c_str());
    return 0;
  }

  SceneLibrary scenes;
  // The first scene file that fails to load ends the program, while warnings are printed and
  // loading continues.
  for (const std::string& file : options.sceneFiles) {
    std::vector<std::string> warnings;
    if (!scenes.addFile(file, error, &warnings)) {
      std::fprintf(stderr, "quonix-server: %s\n", error.c_str());
      return 2;
    }
    for (const std::string& warning : warnings) std::fprintf(stderr, "quonix-server: %s\n", warning.c_str());
  }
  for (const ServerOptions::GeneratedScene& scene : options.generatedScenes)
    scenes.addGenerated(scene.name, scene.frames);

  CommandJournal journal;
  // Without a journal path, the journal is passed on unopened.
  if (!options.journalPath.empty() && !journal.open(options.journalPath, error)) {
    std::fprintf(stderr, "quonix-server: %s\n", error.c_str());
    return 2;
  }

  SimulationServer server(options, scenes, &journal);
  if (!server.start(error)) {
    std::fprintf(stderr, "quonix-server: %s\n", error.c_str());
    return 2;
  }
  // The handlers are installed only after start() succeeded, so stop() always has a pipe to write.
  gServer = &server;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ignoring SIGPIPE makes a write to a closed peer fail with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::printf("listening on %s:%d\n", options.host.c_str(), server.port());
  std::printf("serving %zu scene(s)%s\n", scenes.scenes().size(), options.live ? ", live" : "");
  std::fflush(stdout);
  // Returns once a signal's stop() has woken the accept loop and the shutdown has finished.
  server.run();
  gServer = nullptr;
  std::printf("stopped\n");
  std::fflush(stdout);
  return 0;
}
