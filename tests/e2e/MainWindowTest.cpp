// The main window from the embedded QML, set up as the start-up does, with a scene view that
// records what the window asks of it: titles, menus, actions and their enable rules, the
// dialogs and what they hand to the view, and the server dialog's remembered hosts.
#include <gtest/gtest.h>

#include <QTextDocument>

#include <QElapsedTimer>
#include <QIcon>
#include <QTest>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QSettings>
#include <QtQml>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QmlResources.h"
#include "RunApplication.h"
#include "SceneView.h"
#include "ZeltVrApplication.h"

namespace {

// Records the openings the window asks for instead of running them.
class RecordingSceneView : public SceneView {
  Q_OBJECT

 public:
  // Registered in SetUpTestSuite under the QML type name SceneView, so the window built from
  // App.qml holds this recording view in place of the plain one.
  explicit RecordingSceneView(QQuickItem* parent = nullptr) : SceneView(parent) {}

  // One recorded server opening, holding the three arguments exactly as the window passed them.
  struct ServerCall {
    QString host;
    int port;
    bool alwaysShowDialog;
  };
  // The records are static so a test can read them without reaching the view through QML. SetUp
  // empties them before each test, but two windows in one test share them.
  static std::vector<ServerCall> serverCalls;
  static std::vector<QUrl> fileCalls;
  static int resets;

  // Records the call and returns an empty string without calling the base, so no connection is
  // ever attempted.
  Q_INVOKABLE QString openServerContinuation1(const QString& host, int port, bool alwaysShowDialog) {
    serverCalls.push_back({host, port, alwaysShowDialog});
    return QString();
  }
  Q_INVOKABLE QString openFileContinuation1(const QUrl& fileUrl) {
    fileCalls.push_back(fileUrl);
    return QString();
  }
  // Counts the call and then still runs the base reset, so the view's own state is reset as usual.
  Q_INVOKABLE void reset() {
    ++resets;
    SceneView::reset();
  }
  // The vendor the about text names once set; until then the view's own text.
  static std::string aboutVendor;
  // With aboutVendor empty this falls through to the view's own text, which names the vendor as
  // unknown. A test sets the vendor only for as long as it takes to raise the changed-text signal.
  Q_INVOKABLE QString getUpdatedAboutDialogText() {
    if (aboutVendor.empty()) return SceneView::getUpdatedAboutDialogText();
    return QString::fromStdString("VR hardware vendor: " + aboutVendor);
  }
};
// The statics start empty or zero; SetUp returns them to these values before every test.
std::string RecordingSceneView::aboutVendor;
std::vector<RecordingSceneView::ServerCall> RecordingSceneView::serverCalls;
std::vector<QUrl> RecordingSceneView::fileCalls;
int RecordingSceneView::resets = 0;

// One main window as the start-up builds it.
struct MainWindow {
  // The engine belongs to this struct and goes with it; window and view are pointers into what the
  // engine loaded and are never deleted here.
  std::unique_ptr<QQmlApplicationEngine> engine{new QQmlApplicationEngine};
  QQuickWindow* window = nullptr;
  SceneView* view = nullptr;
  bool connected = false;

  // Builds the window in the start-up's order: load, set up, find the view, connect it, give it an
  // offscreen surface, empty command-line arguments, then the stored settings. A failed load
  // records a test failure and leaves window null; a missing view leaves view null and connected
  // false. Tests assert on these before going further.
  MainWindow() {
    QString error;
    window = LoadMainWindow(*engine, QUrl("qrc:///qml/App.qml"), error);
    if (!window) {
      ADD_FAILURE() << error.toStdString();
      return;
    }
    SetUpMainWindow(window);
    view = FindSceneView(window);
    if (!view) return;
    connected = ConnectSceneView(window, view, QCoreApplication::instance());
    view->createOffscreenSurface();
    view->setCommandLineArguments({});
    // Reading the settings last is what lets a test seed QSettings before constructing the window
    // and find the stored values already in the view's snapshot.
    view->readSettingsDialog();
  }

  // Evaluates a QML expression where the window's ids are visible.
  QVariant eval(const QString& expression) {
    // Evaluated in the window's QML context, so ids such as serverDialog and closeFileAction
    // resolve. On an error the failure is recorded and the invalid value is still returned, so
    // text() then gives "" and flag() gives false.
    QQmlExpression e(qmlContext(window), window, expression);
    const QVariant value = e.evaluate();
    if (e.hasError()) ADD_FAILURE() << expression.toStdString() << ": " << e.error().toString().toStdString();
    return value;
  }
  std::string text(const QString& expression) { return eval(expression).toString().toStdString(); }
  bool flag(const QString& expression) { return eval(expression).toBool(); }
  QObject* child(const char* name) { return window->findChild<QObject*>(name); }

  // The server dialog's host list in model order.
  std::vector<std::string> hosts() {
    std::vector<std::string> out;
    QObject* box = child("hostBox");
    // The combo box's model is not reachable from C++, so each entry is fetched by calling its
    // textAt through the meta-object system, index by index.
    const int count = box->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QVariant text;
      QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, i));
      out.push_back(text.toString().toStdString());
    }
    return out;
  }

  // Types a host (and a port) into the server dialog and presses Ok or Cancel.
  void connectTo(const QString& host, int port = -1, bool ok = true) {
    // Opens the dialog before editing, so the typed values go into the open dialog. Setting
    // editText types a host rather than picking one from the list. A negative port leaves the
    // field as it is, so a later connection reuses the last port.
    eval("serverDialog.open()");
    child("hostBox")->setProperty("editText", host);
    if (port >= 0) child("portField")->setProperty("value", port);
    eval(ok ? "serverDialog.click(StandardButton.Ok)" : "serverDialog.click(StandardButton.Cancel)");
  }

  std::string serializedHosts() { return text("serverDialog.serializedData"); }
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any QSettings is touched. XDG_CONFIG_HOME is pointed at
  // a new folder first, so every settings file the windows write lands there.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/quonix-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The desktop settings of these tests stay in their own folder.
    setenv("XDG_CONFIG_HOME", pattern, 1);
    if (const char* bin = std::getenv("QUONIX_BIN_DIR")) setenv("QUONIX_BASE_DIR", bin, 1);
    SetUpQtEnvironment();
    // argc is static because the application object keeps a reference to it for as long as the
    // object lives.
    static int argc = 0;
    app = new ZeltVrApplication(argc, nullptr);
    // Registering after the application exists and before any window loads makes every SceneView
    // in the QML a RecordingSceneView.
    qmlRegisterType<RecordingSceneView>("SceneView", 1, 0, "SceneView");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Base");
    InitQmlResources();
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  // Settings are cleared and synced so each test starts as a first start, for example with only
  // localhost in the host list.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    QSettings().clear();
    QSettings().sync();
    RecordingSceneView::serverCalls.clear();
    RecordingSceneView::fileCalls.clear();
    RecordingSceneView::resets = 0;
  }

  // Syncs straight away so a MainWindow built next reads the value at start-up.
  static void seedSettings(const QString& group, const QString& key, const QVariant& value) {
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
  }

  static ZeltVrApplication* app;
};
ZeltVrApplication* MainWindowTest::app = nullptr;

// Processes events until the condition holds or a generous limit has passed.
template <typename Condition>
bool waitFor(Condition condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

TEST_F(MainWindowTest, WindowHasItsTitleSizeIconAndFormat) {
  MainWindow w;
  ASSERT_NE(w.window, nullptr);
  ASSERT_NE(w.view, nullptr);
  EXPECT_TRUE(w.connected);
  EXPECT_EQ(w.window->title().toStdString(), "Mavolin Quonix Virtual Reality");
  EXPECT_EQ(w.window->width(), 1280);
  EXPECT_EQ(w.window->height(), 720);
  EXPECT_FALSE(w.window->icon().isNull());
  EXPECT_FALSE(w.window->icon().availableSizes().isEmpty());
  EXPECT_EQ(w.view->objectName().toStdString(), "sceneView");
  EXPECT_FALSE(w.view->isVisible());
  EXPECT_EQ(w.view->width(), w.window->contentItem()->width());

  const QSurfaceFormat requested = w.window->requestedFormat();
  EXPECT_EQ(requested.swapInterval(), 0);
  EXPECT_EQ(requested.depthBufferSize(), 24);
  EXPECT_EQ(requested.stencilBufferSize(), 8);
  EXPECT_EQ(requested.profile(), QSurfaceFormat::CoreProfile);
  EXPECT_TRUE(w.window->isPersistentOpenGLContext());
  EXPECT_TRUE(w.window->isPersistentSceneGraph());

  // Queued, so the flag is set from this thread's event loop, which waitFor keeps running,
  // whichever thread emits frameSwapped.
  bool swapped = false;
  QObject::connect(w.window, &QQuickWindow::frameSwapped, w.window, [&swapped] { swapped = true; },
                   Qt::QueuedConnection);
  w.window->show();
  ASSERT_TRUE(waitFor([&] { return swapped; })) << "the window never rendered";
  QOpenGLContext* context = w.window->openglContext();
  ASSERT_NE(context, nullptr);
  EXPECT_GE(context->format().depthBufferSize(), 24);
  EXPECT_GE(context->format().stencilBufferSize(), 8);
  w.window->hide();
}

// Each block builds its own window. The records are not cleared between the blocks, so the second
// block still sees the first block's one file call; the expected count of 1 shows that the host
// and port opened no file.
TEST_F(MainWindowTest, CommandLineOpensOnceTheSceneGraphRuns) {
  {
    MainWindow w;
    // The wide literal and the UTF-8 bytes below name the same non-ASCII character, so the path
    // must reach the URL without losing its encoding.
    w.view->setCommandLineArguments({L"/tmp/scene \x00e4.sce"});
    w.window->show();
    ASSERT_TRUE(waitFor([] { return !RecordingSceneView::fileCalls.empty(); }));
    EXPECT_EQ(RecordingSceneView::fileCalls[0], QUrl::fromLocalFile(QString::fromUtf8("/tmp/scene \xC3\xA4.sce")));
    EXPECT_TRUE(RecordingSceneView::serverCalls.empty());
    w.window->hide();
  }
  {
    MainWindow w;
    w.view->setCommandLineArguments({L"server.example", L"4000"});
    w.window->show();
    ASSERT_TRUE(waitFor([] { return !RecordingSceneView::serverCalls.empty(); }));
    EXPECT_EQ(RecordingSceneView::serverCalls[0].host.toStdString(), "server.example");
    EXPECT_EQ(RecordingSceneView::serverCalls[0].port, 4000);
    EXPECT_FALSE(RecordingSceneView::serverCalls[0].alwaysShowDialog);
    EXPECT_EQ(RecordingSceneView::fileCalls.size(), 1u);
    w.window->hide();
  }
}

// The script walks the menu bar in order and writes each menu as "title: items", with '-' for a
// separator. The & signs are the mnemonics as the QML writes them.
TEST_F(MainWindowTest, MenusHoldTheActionsInOrder) {
  MainWindow w;
  const std::string menus = w.text(
      "(function() {"
      "  var out = [];"
      "  for (var i = 0; i < appWindow.menuBar.menus.length; ++i) {"
      "    var menu = appWindow.menuBar.menus[i];"
      "    var items = [];"
      "    for (var j = 0; j < menu.items.length; ++j)"
      "      items.push(menu.items[j].type === MenuItemType.Separator ? '-' : menu.items[j].text);"
      "    out.push(menu.title + ': ' + items.join(' | '));"
      "  }"
      "  return out.join('\\n');"
      "})()");
  EXPECT_EQ(menus,
            "&File: &Open | &Close | - | Connect | Disconnect | - | Switch Scene | - | &Quit\n"
            "&Tools: Settings... | Collaborative...\n"
            "&Help: About Mavolin Quonix Virtual Reality | Quick Start");
}

// The expected values are the texts, tooltips, shortcuts and enable states each action has
// straight after start-up.
TEST_F(MainWindowTest, ActionsHaveTheirTextsShortcutsAndInitialStates) {
  MainWindow w;
  struct Case {
    const char* id;
    const char* text;
    const char* tooltip;
    const char* shortcut;
    bool enabled;
  };
  const Case cases[] = {
      {"openFileAction", "&Open", "Opens an .sce file", "Ctrl+O", true},
      {"closeFileAction", "&Close", "Closes current file", "Ctrl+F4", false},
      {"quitAction", "&Quit", "", "Ctrl+Q", true},
      {"aboutAction", "About Mavolin Quonix Virtual Reality", "", "F1", true},
      {"openServerAction", "Connect", "Connects to Quonix server", "Ctrl+C", true},
      {"closeServerAction", "Disconnect", "Disconnects from Quonix server", "Ctrl+D", false},
      {"switchSceneAction", "Switch Scene", "Switches current scene", "Ctrl+S", false},
      {"quickStartAction", "Quick Start", "Open Quickstart slides", "Ctrl+T", true},
      {"settingsAction", "Settings...", "", "", true},
      {"collaborativeAction", "Collaborative...", "", "", true},
  };
  for (const Case& c : cases) {
    const QString id = c.id;
    EXPECT_EQ(w.text(id + ".text"), c.text) << c.id;
    EXPECT_EQ(w.text(id + ".tooltip"), c.tooltip) << c.id;
    // An action without a shortcut yields undefined; String(x || '') turns that into "", so both
    // cases compare as text.
    EXPECT_EQ(w.text("String(" + id + ".shortcut || '')"), c.shortcut) << c.id;
    EXPECT_EQ(w.flag(id + ".enabled"), c.enabled) << c.id;
  }
}

TEST_F(MainWindowTest, SceneViewSignalsAndCloseActionsSwitchTheActions) {
  MainWindow w;
  // Letters for Close, Disconnect and Switch Scene: upper case when the action is enabled, lower
  // case when not. "cds" means all three are off.
  auto states = [&] {
    return std::string(w.flag("closeFileAction.enabled") ? "C" : "c") +
           (w.flag("closeServerAction.enabled") ? "D" : "d") + (w.flag("switchSceneAction.enabled") ? "S" : "s");
  };
  EXPECT_EQ(states(), "cds");
  emit w.view->openFileComplete();
  EXPECT_EQ(states(), "Cds");
  emit w.view->switchScenePossible();
  EXPECT_EQ(states(), "CdS");
  emit w.view->openServerComplete();
  EXPECT_EQ(states(), "CDS");

  // Opening a server scene disables Close and Disconnect until it completes.
  w.eval("appWindow.openServer('host', 5, false)");
  EXPECT_EQ(states(), "cdS");
  ASSERT_EQ(RecordingSceneView::serverCalls.size(), 1u);
  EXPECT_EQ(RecordingSceneView::serverCalls[0].host.toStdString(), "host");
  EXPECT_EQ(RecordingSceneView::serverCalls[0].port, 5);
  EXPECT_FALSE(RecordingSceneView::serverCalls[0].alwaysShowDialog);

  // Opening a file disables all three.
  emit w.view->openServerComplete();
  w.eval("appWindow.openFile('file:///tmp/a.sce')");
  EXPECT_EQ(states(), "cds");
  ASSERT_EQ(RecordingSceneView::fileCalls.size(), 1u);
  EXPECT_EQ(RecordingSceneView::fileCalls[0].toString().toStdString(), "file:///tmp/a.sce");

  // Close and Disconnect disable themselves and Switch Scene, and reset the view.
  emit w.view->openFileComplete();
  emit w.view->switchScenePossible();
  // Each close runs reset on the view once, which the static counter records: 1 after Close, 2
  // after Disconnect.
  w.eval("closeFileAction.trigger()");
  EXPECT_EQ(states(), "cds");
  EXPECT_EQ(RecordingSceneView::resets, 1);
  emit w.view->openServerComplete();
  emit w.view->switchScenePossible();
  w.eval("closeServerAction.trigger()");
  EXPECT_EQ(states(), "cds");
  EXPECT_EQ(RecordingSceneView::resets, 2);
}

// Error boxes guess rich text; texts from files and servers must read as they are, and an image
// tag must not become an image.
TEST_F(MainWindowTest, ErrorTextsWithMarkupShowAsTheyAre) {
  MainWindow w;
  const QString texts[] = {"Scene <img src=\"http://127.0.0.1:9/x.png\"> is <b>gone</b>", "Heat & Mass, R&D",
                           "a < b\nand <font color=red>red</font>"};
  // A shown text counts as right when it reads as the original, either as plain text or as HTML
  // that renders back to it. In the HTML case the img tag must not survive as a tag.
  for (const QString& text : texts) {
    emit w.view->errorMessage(text);
    const QString shown = QString::fromStdString(w.text("errorDialog.text"));
    QString read = shown;
    if (Qt::mightBeRichText(shown)) {
      QTextDocument document;
      document.setHtml(shown);
      read = document.toPlainText();
      EXPECT_FALSE(shown.contains("<img")) << shown.toStdString();
    }
    EXPECT_EQ(read.toStdString(), text.toStdString());
    w.eval("errorDialog.accept()");
  }
}

// Quits are counted through the engine's quit signal. The ordinary error box is accepted without
// quitting; the fatal box quits whether it is rejected or accepted.
TEST_F(MainWindowTest, ErrorSignalsOpenTheirBoxesAndTheFatalOneQuits) {
  MainWindow w;
  int quits = 0;
  QObject::connect(w.engine.get(), &QQmlEngine::quit, [&quits] { ++quits; });

  emit w.view->errorMessage("The file could not be opened");
  EXPECT_EQ(w.text("errorDialog.text"), "The file could not be opened");
  EXPECT_TRUE(w.flag("errorDialog.visible"));
  EXPECT_EQ(w.text("errorDialog.title"), "Mavolin Quonix Virtual Reality");
  w.eval("errorDialog.accept()");
  EXPECT_EQ(quits, 0);

  emit w.view->fatalError("VR hardware could not be initialized");
  EXPECT_EQ(w.text("fatalDialog.text"), "VR hardware could not be initialized");
  EXPECT_TRUE(w.flag("fatalDialog.visible"));
  w.eval("fatalDialog.reject()");  // the window's close button
  EXPECT_EQ(quits, 1);
  emit w.view->fatalError("again");
  w.eval("fatalDialog.accept()");
  EXPECT_EQ(quits, 2);
}

TEST_F(MainWindowTest, AboutShowsTheViewsText) {
  MainWindow w;
  w.eval("aboutAction.trigger()");
  QObject* about = w.child("aboutDialog");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->property("visible").toBool());
  EXPECT_EQ(about->property("title").toString().toStdString(), "About Mavolin Quonix Virtual Reality");
  EXPECT_EQ(about->property("width").toInt(), 400);
  EXPECT_EQ(about->property("height").toInt(), 300);
  const std::string text = w.child("aboutText")->property("text").toString().toStdString();
  EXPECT_NE(text.find("VR hardware vendor: unknown"), std::string::npos) << text;
  // Invoking the button's clicked signal by name does what a mouse click would, and the dialog
  // must hide.
  QMetaObject::invokeMethod(w.child("aboutOkButton"), "clicked");
  EXPECT_FALSE(about->property("visible").toBool());
}

// An about box opened before the headset's vendor is known (as while a scene opens) follows the
// view's text when the view says it changed; Return, Enter and Escape close it as its Ok does.
TEST_F(MainWindowTest, TheAboutBoxFollowsTheViewsTextAndClosesWithReturn) {
  MainWindow w;
  w.eval("aboutAction.trigger()");
  auto* about = qobject_cast<QQuickWindow*>(w.child("aboutDialog"));
  ASSERT_NE(about, nullptr);
  QObject* text = w.child("aboutText");
  EXPECT_NE(text->property("text").toString().toStdString().find("VR hardware vendor: unknown"), std::string::npos);
  RecordingSceneView::aboutVendor = "Simulated Lighthouse";
  // invokeMethod returns false when the view has no such signal. The vendor is cleared right
  // after, yet the text checked below still names it: the box must fetch the view's text while the
  // signal runs, not later.
  const bool signalled = QMetaObject::invokeMethod(w.view, "aboutTextChanged");
  RecordingSceneView::aboutVendor.clear();
  ASSERT_TRUE(signalled) << "the view has no signal for a changed about text";
  EXPECT_NE(text->property("text").toString().toStdString().find("VR hardware vendor: Simulated Lighthouse"),
            std::string::npos)
      << text->property("text").toString().toStdString();

  // Each key gets a visible, active box. An earlier key has closed it, so it is opened again, and
  // activation is awaited for up to 10 s because the key goes to the active window.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    if (!about->isVisible()) w.eval("aboutAction.trigger()");
    ASSERT_TRUE(about->isVisible());
    about->requestActivate();
    QElapsedTimer waited;
    waited.start();
    while (!about->isActive() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(about->isActive());
    // As the window system delivers a key: shortcuts first.
    QTest::keyClick(about, key);
    EXPECT_FALSE(about->isVisible());
  }
}

// With cleared settings the view receives the dialogs' defaults: minification 1/20, magnification
// limit 20000, texture scales 1.
TEST_F(MainWindowTest, FirstStartGivesTheViewTheDialogDefaults) {
  MainWindow w;
  const SceneViewSettings s = w.view->settingsSnapshot();
  EXPECT_DOUBLE_EQ(s.volumeRenderingQuality, 0.5);
  EXPECT_DOUBLE_EQ(s.isoSurfaceOpacity, 0.1);
  EXPECT_TRUE(s.accurateVolumeClipping);
  EXPECT_DOUBLE_EQ(s.floorTexScale, 1.0);
  EXPECT_DOUBLE_EQ(s.ceilTexScale, 1.0);
  EXPECT_DOUBLE_EQ(s.snappingAngle, 10.0);
  EXPECT_DOUBLE_EQ(s.sceneMinificationFactor, 1.0 / 20.0);
  EXPECT_DOUBLE_EQ(s.sceneMagnificationLimit, 20000.0);
  EXPECT_FALSE(s.swapLeftRight);
  EXPECT_FALSE(s.preserveOrientation);
  // Both texture fields show the default texture as a file URL.
  const std::string defaultUrl = QUrl::fromLocalFile(QString::fromStdString(s.floorTexFileName)).toString().toStdString();
  EXPECT_NE(s.floorTexFileName.find("/vrassets/hex-texture.png"), std::string::npos);
  EXPECT_EQ(w.child("floorTexFileName")->property("text").toString().toStdString(), defaultUrl);
  EXPECT_EQ(w.child("ceilTexFileName")->property("text").toString().toStdString(), defaultUrl);
  // The file dialogs open in the asset folder.
  const std::string folder = w.child("floorTexFileDialog")->property("folder").toUrl().toLocalFile().toStdString();
  EXPECT_NE(folder.find("vrassets"), std::string::npos) << folder;
  // 63 sets the low six bits, one for each shared setting. The shared-settings test shows fly mode
  // owning bit 2 and particle speed bit 32.
  EXPECT_EQ(w.view->collaborativeShareMask(), 63);
}

// A stored 0.5 reaches the view unchanged at start-up; only pressing Ok raises it to the bound of
// 1.0 and writes that back into the dialog's value.
TEST_F(MainWindowTest, StoredLimitIsTakenAtStartUpAndBoundedOnOk) {
  seedSettings("mySettings", "maxSceneMagnification", "0.5");
  MainWindow w;
  EXPECT_DOUBLE_EQ(w.view->settingsSnapshot().sceneMagnificationLimit, 0.5);
  w.eval("settingsAction.trigger()");
  w.eval("settingsDialog.accept()");
  EXPECT_EQ(w.text("settingsDialog.maxSceneMagnification"), "1.0");
  EXPECT_DOUBLE_EQ(w.view->settingsSnapshot().sceneMagnificationLimit, 1.0);
}

// Ok passes the edited values on after bounding and conversion. 0.0001 is raised to 0.001, an
// empty minification limit falls back to the saved 1/20, and the file URL becomes a local path.
// adoptSceneView appears in the view as preserveOrientation.
TEST_F(MainWindowTest, SettingsOkHandsTheValuesToTheViewAndCancelRestores) {
  MainWindow w;
  w.eval("settingsAction.trigger()");
  EXPECT_TRUE(w.flag("settingsDialog.visible"));
  w.child("volumeRenderingQuality")->setProperty("value", 0.8);
  w.child("swapLeftRight")->setProperty("checked", true);
  w.child("adoptSceneView")->setProperty("checked", true);
  w.child("floorTexScale")->setProperty("text", "0.0001");
  w.child("ceilTexScale")->setProperty("text", "3");
  w.child("maxSceneMinification")->setProperty("text", "");
  w.child("floorTexFileName")->setProperty("text", "file:///tmp/floor.png");
  w.eval("settingsDialog.accept()");
  EXPECT_FALSE(w.flag("settingsDialog.visible"));
  SceneViewSettings s = w.view->settingsSnapshot();
  EXPECT_DOUBLE_EQ(s.volumeRenderingQuality, 0.8);
  EXPECT_TRUE(s.swapLeftRight);
  EXPECT_TRUE(s.preserveOrientation);
  EXPECT_DOUBLE_EQ(s.floorTexScale, 0.001);  // raised to the lower bound
  EXPECT_DOUBLE_EQ(s.ceilTexScale, 3.0);
  EXPECT_DOUBLE_EQ(s.sceneMinificationFactor, 1.0 / 20.0);  // the empty limit came back from the saved value
  EXPECT_EQ(s.floorTexFileName, "/tmp/floor.png");

  // Cancel puts the dialog's controls back to their last accepted values and leaves the view's
  // values as they were.
  w.eval("settingsAction.trigger()");
  w.child("volumeRenderingQuality")->setProperty("value", 0.2);
  w.child("swapLeftRight")->setProperty("checked", false);
  w.eval("settingsDialog.reject()");
  EXPECT_DOUBLE_EQ(w.child("volumeRenderingQuality")->property("value").toDouble(), 0.8);
  EXPECT_TRUE(w.child("swapLeftRight")->property("checked").toBool());
  EXPECT_DOUBLE_EQ(w.view->settingsSnapshot().volumeRenderingQuality, 0.8);
}

TEST_F(MainWindowTest, SharedSettingsOkHandsTheMaskToTheViewAndCancelRestores) {
  MainWindow w;
  w.eval("collaborativeAction.trigger()");
  EXPECT_TRUE(w.flag("collaborativeDialog.visible"));
  w.child("flyModeIsShared")->setProperty("checked", false);
  w.child("particleSpeedFactorIsShared")->setProperty("checked", false);
  w.eval("collaborativeDialog.accept()");
  // 63 with bits 2 and 32 cleared is 29, the mask for the two unchecked settings.
  EXPECT_EQ(w.view->collaborativeShareMask(), 63 & ~2 & ~32);

  // Cancel restores the checkbox and leaves the mask at 29.
  w.eval("collaborativeAction.trigger()");
  w.child("hudIsShared")->setProperty("checked", false);
  w.eval("collaborativeDialog.reject()");
  EXPECT_TRUE(w.child("hudIsShared")->property("checked").toBool());
  EXPECT_EQ(w.view->collaborativeShareMask(), 63 & ~2 & ~32);
}

// The list starts as localhost alone with port 47827. Five connections replace it, newest first,
// and the five plus the repeated h3 plus h6 make the seven recorded calls. Cancel and a blank host
// add none.
TEST_F(MainWindowTest, ServerDialogKeepsFiveMostRecentHostsNewestFirst) {
  MainWindow w;
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"localhost"}));
  EXPECT_EQ(w.text("serverDialog.title"), "Mavolin Quonix Virtual Reality server dialog");
  EXPECT_EQ(w.child("portField")->property("value").toInt(), 47827);

  for (const char* host : {"h1", "h2", "h3", "h4", "h5"}) w.connectTo(host);
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"h5", "h4", "h3", "h2", "h1"}));
  // h3 is already in the list, so it moves to the top and is not added twice; the list stays at
  // five.
  w.connectTo("h3");  // a remembered host moves to the top
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"h3", "h5", "h4", "h2", "h1"}));
  // h6 makes six hosts, so the oldest, h1, is dropped.
  w.connectTo("h6", 5000);  // a sixth drops the oldest
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"h6", "h3", "h5", "h4", "h2"}));
  EXPECT_EQ(w.serializedHosts(),
            "[{\"text\":\"h6\"},{\"text\":\"h3\"},{\"text\":\"h5\"},{\"text\":\"h4\"},{\"text\":\"h2\"}]");

  ASSERT_EQ(RecordingSceneView::serverCalls.size(), 7u);
  EXPECT_EQ(RecordingSceneView::serverCalls.back().host.toStdString(), "h6");
  EXPECT_EQ(RecordingSceneView::serverCalls.back().port, 5000);
  EXPECT_FALSE(RecordingSceneView::serverCalls.back().alwaysShowDialog);

  // Cancel changes neither the list nor the port.
  w.connectTo("other", 6000, false);
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"h6", "h3", "h5", "h4", "h2"}));
  EXPECT_EQ(RecordingSceneView::serverCalls.size(), 7u);

  // An empty host is not connected to and not remembered.
  w.connectTo("   ");
  EXPECT_EQ(RecordingSceneView::serverCalls.size(), 7u);
  EXPECT_EQ(w.hosts(), (std::vector<std::string>{"h6", "h3", "h5", "h4", "h2"}));
}

// alpha is connected with port 4242 and bravo reuses that port. The cancelled charlie with 5151 is
// undone, as the reopened dialog shows. The second window restores the list newest first, with
// localhost kept last, the port 4242, and bravo selected.
TEST_F(MainWindowTest, ServerDialogRestoresHostsAndPortOfTheLastRun) {
  {
    MainWindow first;
    first.connectTo("alpha", 4242);
    first.connectTo("bravo");
    // An edit that is cancelled is neither kept in the dialog nor stored.
    first.connectTo("charlie", 5151, false);
    first.eval("serverDialog.open()");
    EXPECT_EQ(first.child("portField")->property("value").toInt(), 4242);
    first.eval("serverDialog.click(StandardButton.Cancel)");
  }  // the settings are written when the window goes
  MainWindow second;
  EXPECT_EQ(second.hosts(), (std::vector<std::string>{"bravo", "alpha", "localhost"}));
  EXPECT_EQ(second.child("portField")->property("value").toInt(), 4242);
  EXPECT_EQ(second.child("hostBox")->property("currentText").toString().toStdString(), "bravo");
}

// Each case seeds one saved list and builds a fresh window. Anything that is not a JSON array, or
// that leaves no usable host, gives the default localhost. Blank, missing or non-string texts are
// dropped, a repeated host keeps its first place, and six saved hosts are cut to the first five.
TEST_F(MainWindowTest, UnusableSavedHostListsAreIgnoredOrCleaned) {
  struct Case {
    const char* saved;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"not json", {"localhost"}},
      {"{\"text\":\"a\"}", {"localhost"}},
      {"[]", {"localhost"}},
      {"[{\"text\":\"\"}, {\"x\":1}, null, 5, \"plain\", {\"text\":\"  \"}, {\"text\":7}]", {"localhost"}},
      {"[{\"text\":\"a\"}, {\"text\":\"\"}, {\"text\":\"b\"}, {\"text\":\"a\"}]", {"a", "b"}},
      {"[{\"text\":\"1\"},{\"text\":\"2\"},{\"text\":\"3\"},{\"text\":\"4\"},{\"text\":\"5\"},{\"text\":\"6\"}]",
       {"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    // Cleared per case, since each window writes its own host list back to the settings when it
    // goes.
    QSettings().clear();
    seedSettings("serverConnection", "serializedData", QString::fromUtf8(c.saved));
    MainWindow w;
    EXPECT_EQ(w.hosts(), c.hosts) << c.saved;
  }
}

#include "MainWindowTest.moc"
