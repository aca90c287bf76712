#include "SceneView.h"

#include "CollaborativeStateMapping.h"

#include "GlxContextInfo.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <iostream>
#include <stdexcept>

#include <openvr.h>

#include <vtkMapper.h>

#include "Configuration.h"
#include "FreezablePipeline.h"
#include "Logger.h"
#include "OpenVRStart.h"
#include "Platform.h"
#include "RenderLock.h"
#include "FreedMemory.h"
#include "SoftwareRasterizer.h"
#include "VROutputWindow.h"
#include "StringHelper.h"
#include "ZeltAnalytics.h"
#include "ZeltVersion.h"
#include "ZeltviewSiteSettings.h"
#include "kvg/FreeTypeFontManager.h"
#include "kvg/OpenGLRenderer.h"
#include "kvg/RendererFactory.h"

namespace {
const char* const kProductTitle = "Mavolin Quonix Virtual Reality";

std::string defaultTextureFile() {
  return getVRAssetsDir() + getConfigString("defaultTexFileName", "hex-texture.png");
}
}  // namespace

SceneView::SceneView(QQuickItem* parent) : QQuickItem(parent) {
  _collabScene = std::make_unique<InteractionCollaborativeScene>();
  _collabSession.setScene(_collabScene.get());
  // Render thread: a lost or rejoined shared session shows in the window's title, set on the
  // GUI thread.
  _collabSession.setLinkObserver([this](const std::string& status) {
    QMetaObject::invokeMethod(this, "showSharedSessionLink", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(status)));
  });
  // The scenes draw through the scene graph's own renderer, whose translucent pass draws against
  // the eye's depth buffer instead of a copy of it.
  kvg::RendererFactory::setCreateFunction(
      [](const std::string&) { return vtkSmartPointer<vtkRenderer>(vtkSmartPointer<kvg::OpenGLRenderer>::New()); });

  SceneViewSettings defaults;
  defaults.floorTexFileName = defaultTextureFile();
  defaults.ceilTexFileName = defaultTextureFile();
  defaults.isoSurfaceOpacity = 0.1;
  defaults.snappingAngle = 15.0;
  defaults.particleCount = GetConfigPositiveInt("particleCount", 1024);
  defaults.particlesPerFrame = GetConfigPositiveInt("numParticlesPerFrame", 1);
  defaults.hudDist = GetConfigFinite("hudDist", 0.3, true);
  defaults.hudSize = GetConfigFinite("hudSize", 0.35, true);
  defaults.swapLeftRight = false;
  defaults.preserveOrientation = false;
  {
    std::lock_guard<std::mutex> lock(_settingsMutex);
    _settings = defaults;
  }
}

// GUI thread.
void SceneView::showSharedSessionLink(const QString& status) {
  QQuickWindow* w = window();
  if (!w) return;
  QString title = w->title();
  if (!_sessionTitle.isEmpty() && title.endsWith(_sessionTitle)) title.chop(_sessionTitle.size());
  _sessionTitle = status.isEmpty() ? QString() : QStringLiteral(" - ") + status;
  w->setTitle(title + _sessionTitle);
}

// GUI thread. The render thread has released every graphics resource when the scene graph
// went (onSceneGraphInvalidated). The buffers go before the server connections.
SceneView::~SceneView() {
  ZeltAnalytics::reset();
  _opener.stopSceneLoader();
  _buffers.shutDown();
  _iconPreloader.shutDown();
}

// GUI thread.
void SceneView::createOffscreenSurface() {
  _buffers.createSurface(window());
  _iconPreloader.createSurface(window());
}

// GUI thread.
void SceneView::setCommandLineArguments(const std::vector<std::wstring>& arguments) {
  _commandLineArguments = arguments;
}

SceneViewSettings SceneView::settingsSnapshot() const {
  std::lock_guard<std::mutex> lock(_settingsMutex);
  return _settings;
}

int SceneView::collaborativeShareMask() const { return _shareMask.load(); }

QObject* SceneView::findQmlChild(const QString& objectName) const {
  QQuickWindow* w = window();
  return w ? w->findChild<QObject*>(objectName) : nullptr;
}

void SceneView::setQmlProperty(const QString& objectName, const char* propertyName, const QVariant& value) {
  QObject* object = findQmlChild(objectName);
  if (!object) {
    std::cout << "object is null" << std::endl;
    return;
  }
  if (!object->setProperty(propertyName, value)) std::cout << "property could not be set!" << std::endl;
}

std::wstring SceneView::toWString(const QString& text) {
  return StringHelper::toWString(text.toUtf8().toStdString());
}

// Render thread.
void SceneView::onFrameSwapped() {}

// Render thread, once.
void SceneView::onSceneGraphInitialized() {
  QMutexLocker lock(&_viewMutex);
  QQuickWindow* w = window();
  if (!w) return;

  const std::string problem = OpenVRStart::run();
  if (!problem.empty()) {
    const QString message = QString("VR hardware could not be initialized (") + QString::fromStdString(problem) +
                            "). " + kProductTitle + " cannot be launched.";
    // Logged as well as shown: the runtime's text is what a headset user reports.
    Logger::getSingleton().error(message.toStdString());
    emit fatalError(message);
    return;
  }
  _vrStarted = true;
  {
    Lock::AutoLock renderLock(GetRenderLock());
    if (vr::IVRCompositor* compositor = vr::VRCompositor())
      compositor->ForceInterleavedReprojectionOn(GetConfigBool("forceInterleaved", false));
  }

  QOpenGLContext* windowContext = QOpenGLContext::currentContext();
  const QString glProblem = checkOpenGL(windowContext);
  if (!glProblem.isEmpty()) {
    emit fatalError(glProblem);
    return;
  }
  // Decides, with the window's context current, what the eye targets and textures use.
  ReportSoftwareRasterizerChoices();

  VROutputWindow* messages = VROutputWindow::New();
  vtkOutputWindow::SetInstance(messages);
  messages->Delete();
  vtkMapper::SetResolveCoincidentTopologyToPolygonOffset();
  setDefaultKvgFont();

  _buffers.createGraphics(windowContext, w);
  _iconPreloader.start(windowContext, w, [this] { return settingsSnapshot(); });

  openFromCommandLine();
  _buffers.checkThreadingModel();
}

// Render thread, after the event loop has ended.
void SceneView::onSceneGraphInvalidated() {
  QMutexLocker lock(&_viewMutex);
  _buffers.releaseGraphics(window(), _exiting);
  if (_vrStarted) {
    Lock::AutoLock renderLock(GetRenderLock());
    vr::VR_Shutdown();
    _vrStarted = false;
  }
}

// GUI thread.
void SceneView::interruptServerRequests() { _opener.interruptServerRequests(); }

// GUI thread.
void SceneView::onAboutToQuit() {
  // Before the lock: a frame of thousands of parts takes a second on a software renderer, and
  // none is wanted any more.
  _exiting = true;
  QMutexLocker lock(&_viewMutex);
  _buffers.awaitUpdater(loaderTaskRunner("quitting"));
  closeServerScene();
}

// Render thread.
void SceneView::onBeforeSynchronizing() {}

// Render thread: the window's functions run queued on the GUI thread, as if the user had
// chosen the file or the server.
void SceneView::openFromCommandLine() {
  QQuickWindow* w = window();
  if (!w) return;
  if (_commandLineArguments.size() == 1) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdWString(_commandLineArguments[0]));
    QMetaObject::invokeMethod(w, "openFile", Qt::AutoConnection, Q_ARG(QVariant, QVariant(url)));
  } else if (_commandLineArguments.size() == 2) {
    int port = 0;
    if (!ParsePortArgument(_commandLineArguments[1], port)) {
      emit errorMessage("Invalid port number \"" + QString::fromStdWString(_commandLineArguments[1]) + "\"");
      return;
    }
    const QString host = QString::fromStdWString(_commandLineArguments[0]);
    QMetaObject::invokeMethod(w, "openServer", Qt::AutoConnection, Q_ARG(QVariant, QVariant(host)),
                              Q_ARG(QVariant, QVariant(port)), Q_ARG(QVariant, QVariant(false)));
  }
}

// Render thread, the window's context current: the reason the OpenGL runtime cannot serve the
// view, empty when it can.
QString SceneView::checkOpenGL(QOpenGLContext* context) {
  return checkOpenGL(context, context && IsCurrentContextDirect());
}

QString SceneView::checkOpenGL(QOpenGLContext* context, bool directRendering) {
  if (QOpenGLContext::openGLModuleType() != QOpenGLContext::LibGL) return "No proper OpenGL runtime detected";
  if (!context) return "No OpenGL context";
  // An indirect context sends every call to the X server; Mesa's software rasterizer in a
  // direct context is direct rendering as far as the window system is concerned.
  if (!directRendering) return "OpenGL context is not hardware accelerated";
  const QSurfaceFormat format = context->format();
  // Rendering goes through framebuffers and shaders of OpenGL 3.2 and later.
  if (context->isOpenGLES() || format.version() < qMakePair(3, 2)) return "No proper OpenGL runtime detected";
  return QString();
}

// Leading blanks and a sign, then decimal digits up to the first other character; at least one
// digit and a value within the signed 32-bit range.
bool ParsePortArgument(const std::wstring& text, int& port) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    value = value * 10 + (text[i] - L'0');
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (digits == 0) return false;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  port = static_cast<int>(value);
  return true;
}

// GUI thread: Close, Disconnect, and the start of every opening.
void SceneView::reset() {
  if (_opener.refuseReentry("Close")) return;
  QMutexLocker lock(&_viewMutex);
  if (QQuickWindow* w = window()) w->setClearBeforeRendering(true);
  bool handshakeDone = false;
  if (_buffers.hasGraphics()) {
    _buffers.bringBackContextHome(loaderTaskRunner("resetting"));
    // The render thread releases the old buffers in their contexts; the reset goes on without
    // that frame when none can come.
    _buffers.retireBuffers();
    // A hidden (unmapped, minimised) window gets no frames until it is shown again.
    handshakeDone = _buffers.requestResetHandshake(
        [this] {
          const QQuickWindow* w = window();
          return w && w->isExposed() && !_opener.isQuitting();
        },
        [this] { _opener.pumpWhileWaiting(); });
  } else {
    // No render windows and no contexts (the start-up failed or has not run): nothing of the
    // buffers holds graphics resources.
    _buffers.dropBuffers();
  }
  _buffers.settle();
  _quickStartRequested = false;
  FreezablePipeline::SetThreadFrozen(false);
  closeServerScene();
  // Also after a failed or abandoned opening, which set no scene key.
  _opener.disconnectFromServer();
  _opener.forgetScene();
  _buffers.renewSessions();
  _collabSession.reset();
  if (handshakeDone) _buffers.checkThreadingModel();
  ReturnFreedMemory();
}

// GUI thread, view mutex held.
SceneBufferPair::LoaderTaskRunner SceneView::loaderTaskRunner(const char* status) {
  return [this, status](uint32_t taskCode) { _opener.startLoaderTask(kProductTitle, status, taskCode); };
}

// GUI thread.
QString SceneView::openFileContinuation1(const QUrl& fileUrl) { return _opener.openFile(fileUrl); }
QString SceneView::openFileContinuation2(const QString& title, int frameset) {
  return _opener.chooseFrameset(title, frameset);
}
void SceneView::openFileContinuation3(const QString& title, int frame, int frameset) {
  _opener.chooseFrame(title, frame, frameset);
}
QString SceneView::openServerContinuation1(const QString& host, int port, bool alwaysShowDialog) {
  return _opener.openServer(host, port, alwaysShowDialog);
}
void SceneView::openServerContinuation2(const QString& sceneName) { _opener.openServerScene(sceneName); }
void SceneView::closeServerScene() { _opener.closeServerScene(); }
