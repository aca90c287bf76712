// The scene view on the sample scene (sample_vr.sce, first frame set, first frame) against the
// simulated headset running unpaced:
//   - time from the start of the program to the first frame submitted to the compositor (the
//     room, before any scene) and to the first scene frame, with the moments the scene graph
//     started and the scene was loaded;
//   - the steady frame time of the view (everything a frame does: interaction update, both
//     eyes, submission, mirror, Qt Quick's own frame and the window's buffer swap, which Xvfb
//     answers with a copy of the whole window) against bare OpenVRRenderWindow stereo frames
//     of the same scene as the view shows it, at the same eye size and sampling, and their
//     ratios. The bare frames draw through a copy of the view's own camera as the view's first
//     frames left it (taken while the view is parked): the headset's eye offsets and
//     projections scaled to the model, and the head placed in the scene by the model matrix,
//     so the model is as small in the eye as the view shows it in the room. Volume rendering
//     is off, as the view starts, and the scene's title is on the same HUD band before the
//     same head, drawn the same plain way. Three bare frames, each adding to the one before:
//       - the model alone, mirrored into an offscreen surface;
//       - the room around it: the view's own floor, walls and ceiling (the same class, the
//         same texture files, fog and placement). The room fills nearly every pixel of both
//         eyes, so on a software renderer it costs as much as the rest of the frame;
//       - the left eye mirrored into a desktop window of the view's size, then swapped.
//     The controllers, the palette and the interaction are the view's own and stay out of
//     every bare frame. Blocks of view frames and bare frames alternate in one loop (the view
//     parked on the render lock while the bare window draws), so drift of a shared machine
//     moves all alike; the ratios of each alternation are printed, then min / median / max;
//   - the view's frame once more with the room hidden (the palette's floor switch): the room's
//     share of what the view pays over the bare frame.
//
// Usage: bench_sceneview [frames per block (default 20)] [alternations (default 7)]. Needs a
// display (Xvfb is fine); reads the configuration and assets beside the program
// (QUONIX_BASE_DIR moves them).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWindow>

#include <openvr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>

#include "Configuration.h"
#include "Environment.h"
#include "HudOverlay.h"
#include "IconPreload.h"
#include "IconTextureCache.h"
#include "OpenVRCamera.h"
#include "OpenVRRenderWindow.h"
#include "OpenVRTexture.h"
#include "RecordsManager.h"
#include "RenderLock.h"
#include "RunApplication.h"
#include "SceneGlState.h"
#include "SceneView.h"
#include "SceneViewSettings.h"
#include "SoftwareRasterizer.h"
#include "VRInteractionState.h"
#include "VRSimulator.h"
#include "VolumeRenderingManager.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/GenericWindowResourceManager.h"
#include "kvg/OpenGLRenderer.h"
#include "kvg/RendererNodeStream.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SDBReader.h"
#include "kvg/SceneCanvasRenderer.h"

// The bench looks at the shown buffer's interaction state, as the view's tests do.
class SceneViewProbe {
 public:
  // The shown buffer's interaction state (its camera and room among it); null before a scene is
  // shown. Read it while the view's render thread is parked.
  static VRInteractionState* shownState(SceneView& view) {
    SceneBufferPair& buffers = view._buffers;
    return buffers._interactionStates[buffers.activeIndex()].get();
  }
  static SceneViewSettings settings(SceneView& view) { return view.settingsSnapshot(); }
  // Shows or hides the room (floor, walls, ceiling) in the shown buffer, as the palette's switch
  // does; the view's render thread parked.
  static void showRoom(SceneView& view, bool shown) {
    SceneBufferPair& buffers = view._buffers;
    if (VRInteractionState* state = buffers._interactionStates[buffers.activeIndex()].get()) state->floorShown = shown;
  }
};

namespace {
double processAgeMs();
using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();
// What the process had lived when the bench's first static object was made: loading and
// linking the libraries.
const double kAgeAtStart = processAgeMs();

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (llvmpipe's threads included), in ms.
double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The view's window, and so its mirror; the bare frames mirror at the same size.
constexpr int kViewWidth = 1280, kViewHeight = 720;

// CPU time of each thread of the process, sampled until stopped: a thread that ends (the icon
// preload) keeps its last sample. Threads of one kind (llvmpipe's workers) are summed by name.
class ThreadCpuSampler {
 public:
  void start() {
    _thread = std::thread([this] {
      while (!_stop) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      sample();
    });
  }
  void stop() {
    if (!_thread.joinable()) return;
    _stop = true;
    _thread.join();
  }
  ~ThreadCpuSampler() { stop(); }
  // ms of CPU per thread name, numbered suffixes ("llvmpipe-3") folded into one name.
  std::map<std::string, double> byName() const {
    std::map<std::string, double> out;
    for (const auto& entry : _threads) {
      std::string name = entry.second.first;
      const size_t dash = name.find_last_of('-');
      if (dash != std::string::npos && dash + 1 < name.size() &&
          name.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        name = name.substr(0, dash) + "-*";
      out[name] += entry.second.second;
    }
    return out;
  }

 private:
  void sample() {
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile stat("/proc/self/task/" + tid + "/stat");
      if (!stat.open(QIODevice::ReadOnly)) continue;
      const QByteArray line = stat.readAll();
      const int open = line.indexOf('('), close = line.lastIndexOf(')');
      if (open < 0 || close < open) continue;
      const QList<QByteArray> fields = line.mid(close + 2).split(' ');
      if (fields.size() < 13) continue;
      // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
      const double ms = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / tick;
      _threads[tid.toLongLong()] = {line.mid(open + 1, close - open - 1).toStdString(), ms};
    }
  }
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::map<long long, std::pair<std::string, double>> _threads;  // sampler thread only until stop
};

// ms from the process's start (as the kernel counts it) to now, at the kernel's tick.
double processAgeMs() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20) return 0;
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double startMs = fields[19].toDouble() * 1000.0 / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6 - startMs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

template <class Condition>
bool waitFor(Condition condition, int milliseconds = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

std::string samplePath() {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../bin/sample_vr.sce").canonicalFilePath().toStdString();
}

bool fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return false;
}

struct FrameCost {
  double wall = 0, cpu = 0;  // ms per frame
  double swap = 0;           // wall ms per frame from Qt Quick's end of rendering to the swapped buffer
};

// The program's view of the sample, shown until the end.
struct ViewRun {
  QQuickWindow* window = nullptr;
  SceneView* view = nullptr;
  double graphicsReady = 0, loaded = 0, firstSceneFrame = 0;
  std::atomic<double> firstFrame{0};  // written by the watcher below
  std::string frameLog;  // the headset's, named before the runtime starts
  int eyeWidth = 0, eyeHeight = 0;
  double renderedAt = 0;           // render thread only
  std::atomic<double> swapMs{0};  // summed by the render thread

  bool start() {
    std::atomic<int>* rendered = new std::atomic<int>(0);
    window = new QQuickWindow;
    SetUpMainWindow(window);
    window->resize(kViewWidth, kViewHeight);
    view = new SceneView(window->contentItem());
    view->setSize(QSizeF(kViewWidth, kViewHeight));
    if (!ConnectSceneView(window, view, QCoreApplication::instance())) return false;
    QObject::connect(window, &QQuickWindow::beforeRendering, window, [rendered] { ++*rendered; }, Qt::DirectConnection);
    // The window's own presentation (Xvfb takes a copy of the whole window), render thread.
    QObject::connect(
        window, &QQuickWindow::afterRendering, window, [this] { renderedAt = msSince(kStart); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [this] { swapMs = swapMs + (msSince(kStart) - renderedAt); }, Qt::DirectConnection);
    view->createOffscreenSurface();
    // The headset's first frame is noted by a watcher: the GUI thread is inside the opening then.
    struct Watcher {
      std::atomic<bool> stop{false};
      std::thread thread;
      ~Watcher() {
        stop = true;
        thread.join();
      }
    } watcher;
    watcher.thread = std::thread([this, &watcher] {
      while (!watcher.stop && vrsim::submittedFrameCount() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (!watcher.stop) firstFrame = msSince(kStart);
    });
    window->show();
    if (!waitFor([&] { return *rendered > 0; })) return false;
    graphicsReady = msSince(kStart);

    // The pickers' choices as the user makes them: first frame set, first frame.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(samplePath()));
    view->openFileContinuation1(url);
    kvg::SDBReader reader;
    if (reader.open(QString::fromStdString(samplePath()).toStdWString()) != 0) return false;
    const QString title = QString::fromStdString(RecordsManager(reader).getFramesetTitle(0));
    view->openFileContinuation2(title, 0);
    view->openFileContinuation3(title, 0, 0);
    loaded = msSince(kStart);
    // The program marks its first scene frame, and the headset counts from the frame after it:
    // the first scene frame is the last start-up frame (0) of the log before frame 1.
    std::vector<vrsim::FrameLogLine> log;
    if (!waitFor([&] {
          log = vrsim::readFrameLog(frameLog);
          return !log.empty() && log.back().frame >= 1;
        }))
      return false;
    if (!waitFor([&] { return firstFrame > 0; })) return false;
    size_t scene = 0;
    while (scene + 1 < log.size() && log[scene + 1].frame == 0) ++scene;
    firstSceneFrame = firstFrame + (log[scene].seconds - log[0].seconds) * 1000.0;
    uint32_t w = 0, h = 0;
    GetRecommendedRenderTargetSize(w, h);
    eyeWidth = static_cast<int>(w);
    eyeHeight = static_cast<int>(h);
    return true;
  }

  // `frames` submitted frames after `warmup`, the view running freely.
  bool measure(int frames, int warmup, FrameCost& cost) {
    const uint64_t begin = vrsim::submittedFrameCount() + warmup;
    if (!waitFor([&] { return vrsim::submittedFrameCount() >= begin; })) return false;
    const Clock::time_point start = Clock::now();
    const double cpu = cpuMs();
    const double swap = swapMs;
    if (!waitFor([&] { return vrsim::submittedFrameCount() >= begin + frames; })) return false;
    cost.wall = msSince(start) / frames;
    cost.cpu = (cpuMs() - cpu) / frames;
    cost.swap = (swapMs - swap) / frames;
    return true;
  }

  // Parks the view's render thread at its next runtime call: the caller holds the render lock
  // until resume(). Returns once no frame has been submitted for a while. No events are
  // processed meanwhile: Qt Quick's sync would wait for the parked render thread.
  void park() {
    GetRenderLock().acquire();
    uint64_t last = vrsim::submittedFrameCount();
    Clock::time_point quietSince = Clock::now();
    while (msSince(quietSince) < 150) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const uint64_t now = vrsim::submittedFrameCount();
      if (now != last) {
        last = now;
        quietSince = Clock::now();
      }
    }
  }
  void resume() { GetRenderLock().release(); }
};

// The bare stereo frame: the same scene in one OpenVRRenderWindow at the program's sampling,
// rendered and submitted on this thread with a context of its own, with three contents:
//   - the model alone (with its title on the HUD), mirrored into an offscreen surface: what VTK
//     draws of the scene file;
//   - the model and the room around it (the view's own floor, walls and ceiling with their
//     textures and fog, where the view's placement puts them): the scene the headset shows;
//   - the same, with the left eye mirrored into a desktop window of the view's size which is
//     then swapped, as the view's window is.
struct BareRun {
  QOffscreenSurface surface;
  QWindow mirror;
  QSurface* drawable = &surface;
  QOpenGLContext context;
  unsigned int eyes[2] = {0, 0};
  vtkSmartPointer<OpenVRRenderWindow> window;
  vtkSmartPointer<OpenVRCamera> camera;
  std::unique_ptr<kvg::DrawableSession> session;
  kvg::SDBReader reader;
  int samples = 0;
  HudOverlay hud;
  std::unique_ptr<IconTextureCache> roomTextures;
  std::unique_ptr<Environment> room;

  // viewState: the view's shown interaction state, its render thread parked.
  bool start(VRInteractionState* viewState, const SceneViewSettings& settings) {
    OpenVRCamera* viewCamera = viewState ? viewState->getCamera() : nullptr;
    if (!viewCamera) return fail("the view shows no scene");
    takeCamera(viewCamera);
    surface.create();
    mirror.setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);  // as the view's window
    mirror.setFormat(format);
    mirror.resize(kViewWidth, kViewHeight);
    mirror.show();
    if (!waitFor([&] { return mirror.isExposed(); })) return fail("the mirror window was not shown");
    if (!context.create() || !context.makeCurrent(&surface)) return fail("no OpenGL context");
    SceneGlState::generateTextures(eyes);
    window = vtkSmartPointer<OpenVRRenderWindow>::New();
    samples = EyeMultiSamples();  // as the view's buffers
    window->SetMultiSamples(samples);
    window->SetMakeCurrentCallback([this] { context.makeCurrent(drawable); });
    if (!window->CreateEyeFramebuffers(eyes[0], eyes[1])) return fail("no eye framebuffers");
    window->SetViewSize(kViewWidth, kViewHeight);
    if (reader.open(QString::fromStdString(samplePath()).toStdWString()) != 0) return fail(reader.getLastError());
    session = std::make_unique<kvg::DrawableSession>(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
    {
      kvg::RendererNodeStream stream(*session);
      if (!reader.loadRecord(RecordsManager(reader).getFrame(0, 0), stream)) return fail(reader.getLastError());
    }
    kvg::DrawableScene* scene = session->getDrawableScenes().createScene(
        std::make_unique<kvg::GenericWindowResourceManager>(window, false), reader.getCanvasInfo().key);
    scene->update(false);
    // The view shows no volume rendering until the user turns it on: neither does the bare frame.
    kvg::VolumeRenderingManager::getSingleton(*session).setEnableVolRend(false);
    vtkRenderer* model = scene->hasModelRenderer() ? scene->hasModelRenderer()->getVTKRenderer() : nullptr;
    if (model) model->SetActiveCamera(camera);
    showTitleOnHud(*scene, model);
    window->SetupRenderer(model, {}, false);
    buildRoom(*viewState, settings);
    context.doneCurrent();
    return true;
  }

  // The view's room: its textures from the files the settings name (repeating, as the icon
  // preload loads them), its fog density, and its actors' placement copied from the view's.
  void buildRoom(VRInteractionState& viewState, const SceneViewSettings& settings) {
    kvg::OpenGLRenderer* background = window->GetLayerRenderer(OpenVRRenderWindow::BackgroundLayer);
    background->SetActiveCamera(camera);
    background->setFogDensity(GetConfigReal("fogDensity", 0.1));
    roomTextures = std::make_unique<IconTextureCache>();
    roomTextures->setRepeatWrap(true);
    vtkSmartPointer<OpenVRTexture> loaded;
    for (const std::string& file : {settings.floorTexFileName, settings.ceilTexFileName})
      roomTextures->getTexture(loaded, file, 0, GetRoomTextureFallback());
    room = std::make_unique<Environment>();
    room->buildEnvironment(background, roomTextures.get(), settings);
    const Environment& shown = viewState.environment;
    room->ceilingActor()->GetUserMatrix()->DeepCopy(shown.ceilingActor()->GetUserMatrix());
    room->floorActor()->GetUserMatrix()->DeepCopy(shown.floorActor()->GetUserMatrix());
  }

  // A camera of its own with the view's eyes and pose: the eye offsets and projections as the
  // view scaled them to the model, and the head as the model matrix places it in the scene.
  void takeCamera(OpenVRCamera* view) {
    camera = vtkSmartPointer<OpenVRCamera>::New();
    for (int e = 0; e < 2; ++e) {
      camera->eyeOffset(e)->DeepCopy(view->eyeOffset(e));
      camera->scaledEyeOffset(e)->DeepCopy(view->scaledEyeOffset(e));
      camera->projection(e)->DeepCopy(view->projection(e));
    }
    camera->SetClippingRange(view->GetClippingRange());
    double pose[16];
    view->getPoseMatrix(pose);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double origin[3] = {0, 0, 0};
    camera->setFromPose(identity, origin, pose);
  }

  // The HUD snapshot of the scene's background renderers (its title) on the view's HUD band,
  // before the view's head, in the widget layer.
  void showTitleOnHud(kvg::DrawableScene& scene, vtkRenderer* model) {
    std::unordered_set<vtkRenderer*> backgrounds;
    for (const char* name : {"Backdrop", "Orientation", "Background"})
      if (kvg::SceneRenderer* r = scene.hasRenderer(name)) backgrounds.insert(r->getVTKRenderer());
    window->SetupRenderer(model, backgrounds, true);
    window->RenderHudSnapshot(session.get());
    vtkRenderer* widgets = window->GetLayerRenderer(OpenVRRenderWindow::WidgetLayer);
    widgets->SetActiveCamera(camera);
    auto texture = vtkSmartPointer<OpenVRTexture>::New();
    texture->SetInputData(window->GetHudImage());
    hud.build(widgets, texture, GetConfigFinite("hudSize", 0.35, true), GetConfigFinite("hudDist", 0.3, true));
    double headPose[16];
    camera->getPoseMatrix(headPose);
    hud.update(headPose, true, 1.0);
  }

  enum Content { Model, ModelAndRoom, ModelRoomAndWindow };
  FrameCost frames(int count, int warmup, Content content) {
    const bool windowed = content == ModelRoomAndWindow;
    drawable = windowed ? static_cast<QSurface*>(&mirror) : &surface;
    room->setVisible(content != Model);
    context.makeCurrent(drawable);
    std::vector<double> wall, cpu;
    for (int i = 0; i < warmup + count; ++i) {
      const Clock::time_point start = Clock::now();
      const double c = cpuMs();
      window->Render();
      window->SubmitEyes();
      window->MirrorLeftEye();
      if (windowed) context.swapBuffers(&mirror);
      SceneGlState::finish();
      if (i >= warmup) {
        wall.push_back(msSince(start));
        cpu.push_back(cpuMs() - c);
      }
    }
    context.doneCurrent();
    return {std::accumulate(wall.begin(), wall.end(), 0.0) / wall.size(),
            std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size()};
  }

  void stop() {
    drawable = &surface;
    context.makeCurrent(&surface);
    if (OpenVRTexture* texture = hud.texture()) texture->ReleaseGraphicsResources(window);
    hud.actor()->ReleaseGraphicsResources(window);
    for (OpenVRActor* actor : {room->ceilingActor(), room->floorActor()}) {
      if (vtkTexture* texture = actor->GetTexture()) texture->ReleaseGraphicsResources(window);
      actor->ReleaseGraphicsResources(window);
    }
    window->RemoveAllLayerProps();
    room.reset();
    roomTextures.reset();
    session.reset();
    window->Finalize();
    window = nullptr;
    SceneGlState::deleteTextures(eyes);
    context.doneCurrent();
  }
};

void printRange(const char* what, const std::vector<double>& v, const char* format) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%s", what);
  std::printf(format, sorted.front());
  std::printf(" /");
  std::printf(format, median(v));
  std::printf(" /");
  std::printf(format, sorted.back());
  std::printf("   (min / median / max)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int alternations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  SetUpAllocator();
  SetUpQtEnvironment();
  // The configuration and assets beside the program, unless the caller chose others.
  if (!std::getenv("QUONIX_BASE_DIR")) {
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath().toStdString();
    setenv("QUONIX_BASE_DIR", (self + "/../bin").c_str(), 1);
  }
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  const double applicationMade = msSince(kStart);
  vrsim::useScript("rate 0\n", "bench");
  ThreadCpuSampler threads;
  threads.start();

  ViewRun view;
  view.frameLog =
      QDir::temp().filePath(QString("bench_sceneview-frames-%1.txt").arg(QCoreApplication::applicationPid())).toStdString();
  std::remove(view.frameLog.c_str());
  setenv("QUONIX_VRSIM_FRAME_LOG", view.frameLog.c_str(), 1);
  if (!view.start()) {
    std::fprintf(stderr, "the scene view did not show %s\n", samplePath().c_str());
    return 1;
  }
  threads.stop();
  const double startCpu = cpuMs();
  std::printf("sample_vr.sce, first frame set, first frame; eye %d x %d; unpaced headset\n", view.eyeWidth,
              view.eyeHeight);
  std::printf("start -> scene graph and buffers ready: %8.1f ms\n", view.graphicsReady);
  std::printf("start -> scene loaded and prepared:     %8.1f ms\n", view.loaded);
  std::printf("start -> first submitted frame (room):  %8.1f ms\n", view.firstFrame.load());
  std::printf("start -> first scene frame:             %8.1f ms\n", view.firstSceneFrame);
  std::printf("before the start: the process loading its libraries %.0f ms; then the application object %.1f ms\n",
              kAgeAtStart, applicationMade);
  std::printf("cpu ms by thread to the scene frames' start (%.0f ms in all):\n", startCpu);
  for (const auto& entry : threads.byName()) std::printf("  %-20s %8.1f\n", entry.first.c_str(), entry.second);
  std::fflush(stdout);

  // The view keeps running while the bare window is set up; it is parked for each bare block.
  view.park();
  BareRun bare;
  const bool bareReady =
      bare.start(SceneViewProbe::shownState(*view.view), SceneViewProbe::settings(*view.view));
  view.resume();
  if (!bareReady) {
    std::fprintf(stderr, "the bare render window did not render %s\n", samplePath().c_str());
    return 1;
  }
  std::printf("%d samples; blocks of %d frames (after 3 warm-up frames), %d alternations\n", bare.samples, frames,
              alternations);
  std::printf("bare: the model alone; + room: the model and the room; + window: the same mirrored into a swapped "
              "window\n");
  std::printf("alternation   view ms (wall / cpu)   bare   + room   + window (wall / cpu)   ratio to bare   + room   + "
              "window (cpu)\n");
  const BareRun::Content contents[3] = {BareRun::Model, BareRun::ModelAndRoom, BareRun::ModelRoomAndWindow};
  std::vector<double> viewWall, viewCpu, viewSwap, bareWall[3], bareCpu[3], ratioWall[3], ratioCpu[3];
  for (int a = 0; a < alternations; ++a) {
    FrameCost v;
    if (!view.measure(frames, 3, v)) {
      std::fprintf(stderr, "the scene view stopped submitting frames\n");
      return 1;
    }
    view.park();
    FrameCost b[3];
    for (int c = 0; c < 3; ++c) b[c] = bare.frames(frames, 3, contents[c]);
    view.resume();
    viewWall.push_back(v.wall);
    viewCpu.push_back(v.cpu);
    viewSwap.push_back(v.swap);
    std::printf("%11d   %7.2f / %7.2f   ", a + 1, v.wall, v.cpu);
    for (int c = 0; c < 3; ++c) {
      bareWall[c].push_back(b[c].wall);
      bareCpu[c].push_back(b[c].cpu);
      ratioWall[c].push_back(b[c].wall > 0 ? v.wall / b[c].wall : 0.0);
      ratioCpu[c].push_back(b[c].cpu > 0 ? v.cpu / b[c].cpu : 0.0);
      std::printf(" %6.2f / %6.2f", b[c].wall, b[c].cpu);
    }
    std::printf("   %6.3f %6.3f %6.3f\n", ratioCpu[0].back(), ratioCpu[1].back(), ratioCpu[2].back());
    std::fflush(stdout);
  }
  const char* names[3] = {"bare (model alone)", "bare + room", "bare + room + window"};
  printRange("steady frame, scene view, wall ms:  ", viewWall, "%8.2f");
  printRange("  of which the window's swap, wall ms:", viewSwap, "%8.2f");
  printRange("steady frame, scene view, cpu ms:   ", viewCpu, "%8.2f");
  for (int c = 0; c < 3; ++c) {
    std::printf("%s\n", names[c]);
    printRange("  steady frame, wall ms:            ", bareWall[c], "%8.2f");
    printRange("  steady frame, cpu ms:             ", bareCpu[c], "%8.2f");
    printRange("  ratio scene view / this, wall:    ", ratioWall[c], "%8.3f");
    printRange("  ratio scene view / this, cpu:     ", ratioCpu[c], "%8.3f");
  }

  view.park();
  SceneViewProbe::showRoom(*view.view, false);
  view.resume();
  FrameCost roomless;
  if (!view.measure(frames, 3, roomless)) {
    std::fprintf(stderr, "the scene view stopped submitting frames\n");
    return 1;
  }
  std::printf("scene view with the room hidden, ms (wall / cpu): %8.2f / %8.2f; ratio to the model-alone median: %6.3f / "
              "%6.3f\n",
              roomless.wall, roomless.cpu, roomless.wall / median(bareWall[0]), roomless.cpu / median(bareCpu[0]));

  view.park();
  bare.stop();
  view.resume();
  delete view.window;
  std::remove(view.frameLog.c_str());
  return 0;
}
