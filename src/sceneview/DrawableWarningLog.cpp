/*
 * Logs each drawable warning once: attachTo installs a session extension whose commit callback
 * calls report, which walks every scene canvas's drawables and logs each warning whose key, name
 * and text are not yet in _said. clear empties that set, so the same lines can be logged again.
 */
#include "DrawableWarningLog.h"

#include <memory>

#include "Logger.h"
#include "kvg/CollectionNode.h"
#include "kvg/Drawable.h"
#include "kvg/DrawableSession.h"
#include "kvg/DrawableWarnings.h"
#include "kvg/SceneCanvas.h"
#include "kvg/SessionExtension.h"

namespace {

class Reporter : public kvg::SessionExtension {
 public:
  explicit Reporter(DrawableWarningLog& log) : _log(log) {}
  // The committing thread.
  void nodesCommitted(kvg::DrawableSession& session) override { _log.report(session); }

 private:
  DrawableWarningLog& _log;
};

}  // namespace

void DrawableWarningLog::attachTo(kvg::DrawableSession& session) {
  session.setExtension("DrawableWarningLog", std::make_unique<Reporter>(*this));
}

void DrawableWarningLog::report(kvg::DrawableSession& session) {
  for (kvg::SceneCanvas* canvas : session.getNodeRegistry().findNodesOfClass<kvg::SceneCanvas>()) {
    for (const kvg::Ptr<kvg::Node>& node : canvas->getDrawables()->getNodes()) {
      const auto* drawable = node.tryCast<kvg::Drawable>();
      if (!drawable) continue;
      for (const std::string& warning : kvg::DrawableWarnings::of(*drawable)) {
        {
          std::lock_guard<std::mutex> lock(_mutex);
          // The mutex covers only the set check, not the logging. insert's second is false for a
          // line already logged, such as the same warning from the other buffer's session, so that
          // line is skipped.
          if (!_said.insert(drawable->getKey() + '\n' + drawable->getName() + '\n' + warning).second) continue;
        }
        Logger::getSingleton().warning("Drawable \"" + drawable->getName() + "\": " + warning);
      }
    }
  }
}

void DrawableWarningLog::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _said.clear();
}
