// The real program, build/bin/quonixvr, as a user runs it: its usage text and exit codes, its
// window under the X display, its configuration message, its ways to end, and the server
// dialog's hosts and port across runs. Keyboard input goes through xdotool.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <chrono>
#include <csignal>
#include <thread>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ProgramProcess.h"

namespace {
// The exact title of the main window; the error box of a failed connect carries it too, which is
// how connectTo tells the box from the main window.
const char* const kTitle = "Mavolin Quonix Virtual Reality";
// Compared by equality, not as a pattern: the help cases expect exactly this on standard output,
// line ends included.
const char* const kUsage =
    "Usage: 1) quonixvr\n"
    "       2) quonixvr filename.sce\n"
    "       3) quonixvr hostname portnumber\n"
    "       4) quonixvr --version\n";

// Skips every test without an X display; each test gets a fresh settings folder, so no run sees
// settings saved by another test, while the Programs of one test share theirs.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    settingsHome = makeTempDir();
  }
  // The program with this test's settings folder and the given extra environment.
  std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
    // Set last, so an entry of the same name in extra never replaces this test's settings folder.
    extra["XDG_CONFIG_HOME"] = settingsHome;
    return extra;
  }
  std::string settingsFile() const {
    // The file the tests read back with QSettings once the program has ended.
    return settingsHome + "/Kelmar Software/Mavolin Quonix Virtual Reality.conf";
  }
  std::string settingsHome;
};

// Anchored at both ends, so a title with a suffix (such as a connection status) does not match.
const std::string kTitlePattern = std::string("^") + kTitle + "$";
}  // namespace

TEST_F(ProgramTest, UsageAndVersionTextsAndExitCodes) {
  // Used with regex_match, so the whole output must match, trailing newline included: "quonixvr
  // 1.2.3\n" or "quonixvr 1.2.3 (development version)\n".
  const std::string version = "quonixvr [0-9]+\\.[0-9]+\\.[0-9]+( \\(development version\\))?\n";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;  // a pattern
  } cases[] = {
      // Help asked for, also with more words; more than two arguments. (A host with any port goes
      // on: the opening reports a port it cannot use.)
      {{"--help"}, 1, kUsage},
      {{"/?"}, 1, kUsage},
      {{"a", "b", "c"}, 1, kUsage},
      {{"--help", "x"}, 1, kUsage},
      {{"--help", "47827"}, 1, kUsage},
      {{"/?", "a", "b"}, 1, kUsage},
      {{"--version"}, 0, version},
  };
  for (const auto& c : cases) {
    std::string shown;
    // For {"--help", "x"} this gives "[--help][x]", which names the failing case in each message.
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    Program program(c.arguments, environment());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait()) << shown;
    EXPECT_TRUE(program.exitedNormally()) << shown;
    EXPECT_EQ(program.exitCode(), c.exitCode) << shown;
    // The help cases are picked out by their expected text: they get an exact comparison, the
    // version case a regex match.
    if (c.out == kUsage)
      EXPECT_EQ(program.out(), kUsage) << shown;
    else
      EXPECT_TRUE(std::regex_match(program.out(), std::regex(c.out))) << shown << ": " << program.out();
    // Every case, help and version alike, must leave standard error empty.
    EXPECT_EQ(program.err(), "") << shown;
  }
}

TEST_F(ProgramTest, WindowOpensAndTerminationEndsCleanly) {
  // "--HELP" differs in case from "--help", so these runs open the window instead of printing
  // usage; the two-word case is taken as a host and a port.
  const std::vector<std::vector<std::string>> cases = {{}, {"--HELP"}, {"--HELP", "47827"}};
  for (const auto& arguments : cases) {
    std::string shown;
    for (const auto& a : arguments) shown += "[" + a + "]";
    Program program(arguments, environment());
    ASSERT_TRUE(program.started());
    const std::string window = program.waitForWindow(kTitlePattern);
    ASSERT_FALSE(window.empty()) << shown << "\n" << program.err();
    // A server connection's reset shows its status in the title for a moment.
    std::string title;
    // Up to 50 reads 100 ms apart, about five seconds; the last title read is the one checked.
    for (int i = 0; i < 50 && (title = shell("xdotool getwindowname " + window)) != kTitle; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(title, kTitle);
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait()) << shown;
    EXPECT_TRUE(program.exitedNormally()) << shown << "\n" << program.err();
    EXPECT_EQ(program.exitCode(), 0) << shown;
    // A terminated run must not have printed the usage text at all.
    EXPECT_EQ(program.out().find("Usage"), std::string::npos) << shown;
    // The configuration beside the program was found.
    EXPECT_EQ(countLines(program.err(), "config.ini could not be opened"), 0) << program.err();
  }
}

TEST_F(ProgramTest, InterruptEndsCleanly) {
  Program program({}, environment());
  // The window is awaited first so the interrupt comes after start-up, when the program has its
  // window.
  ASSERT_FALSE(program.waitForWindow(kTitlePattern).empty());
  program.signal(SIGINT);
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally());
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, MissingConfigurationIsReportedOnce) {
  // An empty base folder holds no config.ini, so the message must come, and only once across the
  // whole run.
  const std::string emptyBase = makeTempDir();
  Program program({}, environment({{"QUONIX_BASE_DIR", emptyBase}}));
  ASSERT_FALSE(program.waitForWindow(kTitlePattern).empty()) << program.err();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.wait());
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(countLines(program.err(), "config.ini could not be opened"), 1) << program.err();
}

TEST_F(ProgramTest, QuitShortcutEndsCleanly) {
  Program program({}, environment());
  const std::string window = program.waitForWindow(kTitlePattern);
  ASSERT_FALSE(window.empty());
  // The window was just mapped; keys sent at once could be lost.
  Program::settle();
  Program::keys(window, "ctrl+q");
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally());
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, ServerDialogRemembersHostsAndPortAcrossRuns) {
  // Connects through File/Connect (Ctrl+C) by keyboard, as a user would.
  auto connectTo = [](Program& program, const std::string& window, const std::string& host, const char* port) {
    Program::keys(window, "ctrl+c");
    const std::string dialog = program.waitForWindow("server dialog$");
    ASSERT_FALSE(dialog.empty()) << "no server dialog";
    Program::settle();
    Program::keys(dialog, "ctrl+a");
    Program::type(dialog, host);
    if (port) {
      Program::keys(dialog, "Tab ctrl+a");
      Program::type(dialog, port);
      Program::keys(dialog, "Tab");
    }
    Program::keys(dialog, "Return");
    ASSERT_TRUE(program.waitForWindowGone("server dialog$"));
    // No server answers under these names: the error box comes up, window-modal, and is
    // closed as a user would before the next connect.
    const std::string logged = "Error connecting to host: " + host;
    // Up to 300 checks 100 ms apart, about 30 seconds, for the connect failure to reach standard
    // error.
    for (int i = 0; i < 300 && program.err().find(logged) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(program.err().find(logged), std::string::npos) << program.err();
    std::string box;
    // The box is any window with the main title other than the main window, looked for up to about
    // ten seconds.
    for (int i = 0; i < 100 && box.empty(); ++i) {
      for (const std::string& w : program.windows(kTitlePattern))
        if (w != window) box = w;
      if (box.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(box.empty()) << "no error box";
    Program::settle();
    Program::keys(box, "Return");
    // Waits up to five seconds for the box to go, without failing, so the next Ctrl+C reaches the
    // main window.
    for (int i = 0; i < 50 && program.windows(kTitlePattern).size() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };

  {
    Program first({}, environment());
    const std::string window = first.waitForWindow(kTitlePattern);
    ASSERT_FALSE(window.empty());
    Program::settle();
    // Only the first connect sets a port; the later ones leave it at 5555.
    connectTo(first, window, "alpha.example", "5555");
    connectTo(first, window, "bravo.example", nullptr);
    connectTo(first, window, "charlie.example", nullptr);
    Program::keys(window, "ctrl+q");
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.exitCode(), 0);
  }
  {
    // The first run quit by Ctrl+Q; the port it was given must already be saved.
    QSettings saved(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    EXPECT_EQ(saved.value("serverConnection/port").toInt(), 5555);
  }
  {
    // Same fixture, same settings folder: this run starts from what the first saved.
    Program second({}, environment());
    const std::string window = second.waitForWindow(kTitlePattern);
    ASSERT_FALSE(window.empty());
    Program::settle();
    connectTo(second, window, "delta.example", nullptr);
    connectTo(second, window, "echo.example", nullptr);
    connectTo(second, window, "foxtrot.example", nullptr);
    // Ended by SIGTERM rather than Ctrl+Q, so the hosts must also be saved on that way out.
    second.signal(SIGTERM);
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.exitCode(), 0);
  }
  QSettings saved(QString::fromStdString(settingsFile()), QSettings::IniFormat);
  // Six hosts were tried across both runs; the list expected holds the latest five, newest first,
  // so alpha.example has dropped out.
  EXPECT_EQ(saved.value("serverConnection/serializedData").toString().toStdString(),
            "[{\"text\":\"foxtrot.example\"},{\"text\":\"echo.example\"},{\"text\":\"delta.example\"},"
            "{\"text\":\"charlie.example\"},{\"text\":\"bravo.example\"}]");
  // The second run's connects gave no port, so the first run's 5555 still holds.
  EXPECT_EQ(saved.value("serverConnection/port").toInt(), 5555);
}
