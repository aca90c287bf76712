#include "IconPreloader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>

#include "IconPreload.h"
#include "PaletteImages.h"
#include "SceneGlState.h"
#include "TsanAnnotations.h"

namespace {

// Icon preload thread. "QUONIX_ICON_FILL_WAIT_FILE" names a file whose appearance (at most a
// minute later) lets the icon and palette images be filled: a test's stand-in for a machine too
// loaded to fill them before the first frames are shown.
void waitForIconFillSignal() {
  const QString path = QString::fromLocal8Bit(qgetenv("QUONIX_ICON_FILL_WAIT_FILE"));
  if (path.isEmpty()) return;
  QElapsedTimer waited;
  waited.start();
  while (!QFileInfo::exists(path) && waited.elapsed() < 60000) QThread::msleep(20);
}

}  // namespace

IconPreloader::~IconPreloader() { shutDown(); }

// GUI thread.
void IconPreloader::createSurface(const QWindow* window) {
  if (window && !_surface.isValid()) _surface.setFormat(window->format());
  _surface.create();
}

// Render thread, window context current.
void IconPreloader::start(QOpenGLContext* windowContext, QQuickWindow* window,
                          const std::function<SceneViewSettings()>& settingsNow) {
  if (_thread || !_surface.isValid() || !windowContext) return;
  if (!window) return;
  auto* context = new QOpenGLContext;
  QSurfaceFormat format = windowContext->format();
  format.setSwapInterval(0);
  context->setFormat(format);
  context->setShareContext(window->openglContext());
  windowContext->doneCurrent();
  const bool created = context->create();
  windowContext->makeCurrent(window);
  if (!created) {
    delete context;
    return;
  }
  const SceneViewSettings settings = settingsNow();
  // Tool sets set up before the palette images are complete take them later.
  _cache.setPalettePending(true);
  // Icon preload thread: the context is its own from start to end.
  _thread = QThread::create([this, context, settings] {
    const TsanReleaseAtEnd ended(QThread::currentThread());
    const bool current = context->makeCurrent(&_surface);
    AnnouncedImages announced;
    if (current) {
      announced = AnnounceIconImages(&_cache, settings.floorTexFileName, settings.ceilTexFileName);
      // The buffers' contexts use the blank texture and the room's textures next: they must be complete.
      SceneGlState::finish();
    } else {
      // The set-up loads everything itself, the palette included.
      _cache.setPalettePending(false);
    }
    {
      std::lock_guard<std::mutex> lock(_stepMutex);
      _iconsLoaded = current;
      _stepEnded = true;
    }
    _stepEndedCondition.notify_all();
    if (current) {
      // Off the path to the first frame: the scene is set up and drawn meanwhile, each image
      // showing from the first frame after it is filled. The palette comes before the panels
      // shown on demand: a hand shows it as soon as its grip is squeezed.
      waitForIconFillSignal();
      FillIconImages(&_cache, announced.first);
      PreloadPaletteImages(&_cache, &BuildPaletteImages);
      SceneGlState::finish();
      _cache.setPalettePending(false);
      FillIconImages(&_cache, announced.later);
      context->doneCurrent();
    }
    delete context;
  });
  _thread->setObjectName("IconPreload");
  context->moveToThread(_thread);
  _thread->start(QThread::InheritPriority);
}

void IconPreloader::wait() {
  if (_thread) _thread->wait();
}

// Back-buffer updater thread or render thread, a context of the shared group current.
void IconPreloader::ensureIconsLoaded(const SceneViewSettings& settings) {
  // The icons need only be announced: their wrappers take them once filled. The palette images
  // need not be there either: the tool sets take them when they are (attachPaletteImages).
  if (_thread) {
    std::unique_lock<std::mutex> lock(_stepMutex);
    _stepEndedCondition.wait(lock, [this] { return _stepEnded; });
  }
  std::lock_guard<std::mutex> loading(_loadMutex);
  bool loaded = false;
  {
    std::lock_guard<std::mutex> lock(_stepMutex);
    loaded = _iconsLoaded;
  }
  if (loaded) return;
  // The contexts share textures: what is loaded here serves both buffers.
  PreloadIconTextures(&_cache, settings.floorTexFileName, settings.ceilTexFileName, &BuildPaletteImages);
  std::lock_guard<std::mutex> lock(_stepMutex);
  _iconsLoaded = true;
}

// GUI thread.
void IconPreloader::shutDown() {
  wait();
  delete _thread;
  _thread = nullptr;
  _surface.destroy();
}
