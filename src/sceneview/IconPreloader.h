#pragma once
// IconPreloader: the icon textures both buffers share, and the thread that loads them with an
// OpenGL context of its own while the first scene loads, off the path to its first frame.
// Threads: the GUI thread makes and destroys the preload's surface and waits for its end at
// shut-down; the render thread starts it and waits for its end before releasing the textures;
// the back-buffer updater waits for its icon step at every scene set-up, the render thread once
// for the room. Its context is the
// preload thread's from start to end. _stepMutex guards _stepEnded and _iconsLoaded; the
// preload signals the end of its icon step on _stepEnded.
#include <QOffscreenSurface>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "IconTextureCache.h"
#include "SceneViewSettings.h"

class QOpenGLContext;
class QQuickWindow;
class QThread;
class QWindow;

class IconPreloader {
 public:
  IconPreloader() = default;
  // Waits for the preload like shutDown.
  ~IconPreloader();
  IconPreloader(const IconPreloader&) = delete;
  IconPreloader& operator=(const IconPreloader&) = delete;

  // Shared by both buffers' contexts; released by the render thread at shut-down.
  IconTextureCache& cache() { return _cache; }

  // GUI thread, at start-up: the preload's surface, in the window's format when there is one.
  void createSurface(const QWindow* window);
  // Render thread, windowContext current on window: starts the preload once, with a context
  // sharing the window's; the texture files are the settings' once that context exists.
  void start(QOpenGLContext* windowContext, QQuickWindow* window, const std::function<SceneViewSettings()>& settings);
  // Any thread but the preload's: returns once the preload has ended (or never started).
  void wait();
  // Back-buffer updater thread or render thread (the room), a context of the shared group
  // current: returns once the icons are announced and the room's textures loaded, loading them
  // here when the preload did not (or never started); a second caller meanwhile waits for the
  // first's load. The icons and palette images may still be on their way.
  void ensureIconsLoaded(const SceneViewSettings& settings);
  // GUI thread, at the view's end: waits for the preload, then the thread and surface go.
  void shutDown();

 private:
  IconTextureCache _cache;
  // Runs the preload once; its context lives and dies on it.
  QThread* _thread = nullptr;
  // Created and destroyed on the GUI thread; made current on by the preload thread only.
  QOffscreenSurface _surface;
  std::mutex _stepMutex;
  // Held across a load by ensureIconsLoaded, so that only one of its callers loads.
  std::mutex _loadMutex;
  std::condition_variable _stepEndedCondition;
  bool _stepEnded = false;
  bool _iconsLoaded = false;
};
