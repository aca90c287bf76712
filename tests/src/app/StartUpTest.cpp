// The command-line check, the console output, the message handler and the start-up's
// failures on a broken main window. No application object lives in this process: the
// start-up runs in death-test children.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QMessageLogContext>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Logger.h"
#include "MessageHandler.h"
#include "QtConsoleOutput.h"
#include "RunApplication.h"

namespace {
// The exact text that PrintUsage writes and that RunApplication prints for a usage request. Both
// tests compare it byte for byte, including the indents and the final newline.
const char* const kUsage =
    "Usage: 1) quonixvr\n"
    "       2) quonixvr filename.sce\n"
    "       3) quonixvr hostname portnumber\n"
    "       4) quonixvr --version\n";

// Reads the whole file as raw bytes, so the check sees only what the writer has already flushed. A
// file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// mkdtemp replaces the six X's in place and creates a fresh directory. If that fails, the shared
// /tmp is returned instead.
std::string tempDir() {
  char pattern[] = "/tmp/quonix-startup-XXXXXX";
  return mkdtemp(pattern) ? pattern : "/tmp";
}
}  // namespace

// The cases fix the rule. No arguments never asks for usage. A first argument of exactly "--help"
// or "/?" asks for it at any count. Two other arguments count as host and port whatever the port
// is. Three or more always ask for usage.
TEST(CommandLine, UsageIsRequestedExactlyForTheDocumentedCases) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool usage;
  };
  const Case cases[] = {
      {{}, false},
      {{L"--help"}, true},
      {{L"/?"}, true},
      {{L"--HELP"}, false},  // the comparison is exact
      {{L"-help"}, false},
      {{L"scene.sce"}, false},
      // Help asked for with more words.
      {{L"--help", L"47827"}, true},
      {{L"--help", L"x"}, true},
      {{L"/?", L"a", L"b"}, true},
      {{L"--HELP", L"47827"}, false},
      {{L"host", L"--help"}, false},
      {{L"host", L"47827"}, false},
      {{L"host", L"1"}, false},
      {{L"host", L"65535"}, false},
      {{L"host", L"08080"}, false},
      {{L"a", L"b", L"c"}, true},
      {{L"host", L"1", L"2", L"3"}, true},
      // Host and port go on whatever the port says; the opening reports what it cannot use.
      {{L"host", L"0"}, false},
      {{L"host", L"+80"}, false},
      {{L"host", L"70000"}, false},
      {{L"host", L"99999999999999999999"}, false},
      {{L"host", L"-1"}, false},
      {{L"host", L"80x"}, false},
      {{L"host", L""}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Each argument is bracketed, so an empty argument shows as [] in a failure message. Wide
    // characters are narrowed one by one, which is enough for these ASCII cases.
    for (const auto& a : c.arguments) shown += "[" + std::string(a.begin(), a.end()) + "]";
    EXPECT_EQ(IsUsageRequested(c.arguments), c.usage) << shown;
  }
}

TEST(CommandLine, UsageTextListsTheFourForms) {
  std::ostringstream out;
  PrintUsage(out);
  EXPECT_EQ(out.str(), kUsage);
}

// Three arguments take the usage path, which returns before any Qt object is made. So this test
// can call RunApplication in this process instead of in a death-test child.
TEST(CommandLine, UsageExitsWithCodeOneBeforeAnyQtObject) {
  testing::internal::CaptureStdout();
  const int result = RunApplication({L"a", L"b", L"c"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
  EXPECT_EQ(result, 1);
}

TEST(QtEnvironment, RenderLoopIsThreadedAndTheDefaultFormatIsCoreThreeThree) {
  // Presetting another value proves that SetUpQtEnvironment overwrites the variable rather than
  // keeping one the user already set.
  setenv("QSG_RENDER_LOOP", "basic", 1);  // a value set beforehand is overwritten
  SetUpQtEnvironment();
  EXPECT_STREQ(std::getenv("QSG_RENDER_LOOP"), "threaded");
  const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  EXPECT_EQ(format.renderableType(), QSurfaceFormat::OpenGL);
  EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
  EXPECT_EQ(format.majorVersion(), 3);
  EXPECT_EQ(format.minorVersion(), 3);
  EXPECT_TRUE(format.testOption(QSurfaceFormat::DeprecatedFunctions));
  EXPECT_EQ(QCoreApplication::organizationName().toStdString(), "Kelmar Software");
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "Mavolin Quonix Virtual Reality");
  // Only the bits in mask 12 are checked, so other logger flags may be on as well.
  EXPECT_EQ(Logger::getSingleton().getFlags() & 12u, 12u);
}

TEST(ConsoleOutput, WriteLineIsOnTheStreamAtOnce) {
  const std::string path = tempDir() + "/log.txt";
  std::ofstream stream(path);
  QtConsoleOutput output(stream);
  // write alone neither ends the line nor is checked. The writeLine after it adds "\n", and the
  // read that follows shows both parts already on disk.
  output.write("ab");
  output.writeLine("c");
  EXPECT_EQ(readFile(path), "abc\n");  // flushed although the stream is still open
  output.write("no line end");
  // An empty writeLine still ends and flushes the pending text.
  output.writeLine("");
  EXPECT_EQ(readFile(path), "abc\nno line end\n");
  std::error_code ignored;
  // The error_code overload keeps a failed clean-up from throwing.
  std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
}

class MessageHandlerDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary up to the death statement. Each child therefore
  // starts with fresh global state, including no message handler and no environment changes from
  // earlier cases.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The handler must end the process with code 0 on this warning. Reaching std::exit(3) would fail
// the test, and the empty pattern accepts any stderr.
TEST_F(MessageHandlerDeathTest, WindowDestroyedMessageEndsTheProgramWithCodeZero) {
  EXPECT_EXIT(
      {
        qInstallMessageHandler(&MessageHandler);
        qWarning("External WM_DESTROY received for window 0x1234");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageHandlerDeathTest, OtherMessagesReachTheDefaultHandler) {
  // Near misses: the prefix must start the text, be complete and match case exactly.
  const char* const passed[] = {
      "Note: External WM_DESTROY received for",  // the prefix later in the text
      "External WM_DESTROY received fo",         // one character short
      "external WM_DESTROY received for x",      // compared byte for byte
  };
  for (const char* text : passed) {
    // Forcing stderr logging lets the default handler's output match the text as the pattern. Exit
    // code 3 shows that the handler returned.
    EXPECT_EXIT(
        {
          qputenv("QT_FORCE_STDERR_LOGGING", "1");
          qInstallMessageHandler(&MessageHandler);
          MessageHandler(QtWarningMsg, QMessageLogContext(), QString::fromUtf8(text));
          std::exit(3);
        },
        ::testing::ExitedWithCode(3), text);
  }
}

// The start-up refuses a main window it cannot use, with a clear message and a non-zero code.
class BrokenMainWindowDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each test writes its QML files into its own directory, which TearDown removes.
    dir = tempDir();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  QUrl qml(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(dir + "/" + name) << text;
    return QUrl::fromLocalFile(QString::fromStdString(dir + "/" + name));
  }
  static void run(const QUrl& url) {
    // The offscreen platform needs no display. XDG_CONFIG_HOME keeps any settings the start-up
    // writes under a fixed path in /tmp.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", "/tmp/quonix-startup-settings");
    std::exit(RunApplication({}, url));
  }
  std::string dir;
};

TEST_F(BrokenMainWindowDeathTest, NoRootObject) {
  // The missing closing brace leaves the component without a root object.
  const QUrl url = qml("Broken.qml", "import QtQuick 2.4\nItem {\n");
  EXPECT_EXIT(run(url), ::testing::ExitedWithCode(kStartUpFailureExitCode),
              "The main window could not be loaded from file://");
}

TEST_F(BrokenMainWindowDeathTest, RootIsNotAWindow) {
  const QUrl url = qml("Item.qml", "import QtQuick 2.4\nItem {}\n");
  EXPECT_EXIT(run(url), ::testing::ExitedWithCode(kStartUpFailureExitCode), "is not a window");
}

TEST_F(BrokenMainWindowDeathTest, NoSceneView) {
  // The SceneView's objectName differs from "sceneView", so the lookup by that name finds nothing.
  const QUrl url = qml("Window.qml",
                       "import QtQuick 2.4\nimport QtQuick.Window 2.2\nimport SceneView 1.0\n"
                       "Window { SceneView { objectName: \"otherName\" } }\n");
  EXPECT_EXIT(run(url), ::testing::ExitedWithCode(kStartUpFailureExitCode),
              "The main window has no SceneView item named \"sceneView\"");
}
