#pragma once
// Logs what the drawables of the open scene cannot show as they ask (kvg::DrawableWarnings, the
// lines the scene inspector prints), once per drawable and warning: both buffers' sessions get
// the same nodes, and every commit of nodes (a frame, a server update) is looked at again.
// The view owns one; its sessions report to it through an extension each.
#include <mutex>
#include <set>
#include <string>

namespace kvg {
class DrawableSession;
}

class DrawableWarningLog {
 public:
  // GUI thread, while no loader task or updater pass runs: makes the session report each commit.
  void attachTo(kvg::DrawableSession& session);
  // The thread that owns the session while it commits (loader or back-buffer updater).
  void report(kvg::DrawableSession& session);
  // GUI thread, at a reset: the next scene's drawables are told afresh.
  void clear();

 private:
  std::mutex _mutex;           // guards _said: the loader and updater threads report
  std::set<std::string> _said;  // drawable key, name and warning of each line logged
};
