// ./run.sh as a newcomer runs it from a folder of their own, headless: a relative scene path,
// their own capture variables, a missing file. It uses the suite's build folder, which it must
// find built and configured: it neither configures it again nor rebuilds anything in it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "ProgramProcess.h"

namespace {
const std::string kTitle = "Mavolin Quonix Virtual Reality";

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Modification time of a file in nanoseconds, 0 when it is missing.
long long modified(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "run.sh runs the normal build's program";
    const char* source = std::getenv("QUONIX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    sourceDir = source;
    const std::string bin = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
    buildDir = shell("realpath '" + bin + "/..'");
    buildType = shell("sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' '" + buildDir + "/CMakeCache.txt'");
    dir = makeTempDir();
    // The user's own copy of the sample, under a name of their own.
    ASSERT_EQ(run("cp '" + bin + "/sample_vr.sce' '" + dir + "/my.sce' && cp -r '" + bin + "/sample_vr_data' '" +
                  dir + "/'"),
              0);
  }

  // The command line of run.sh started in the user's folder without a display, on the suite's
  // build folder as it is configured, with these extra variables and arguments.
  std::string runScript(const std::string& variables, const std::string& arguments, const std::string& log) const {
    return "cd '" + dir + "' && env -u DISPLAY QUONIX_BUILD_DIR='" + buildDir + "' CMAKE_BUILD_TYPE='" + buildType +
           "' XDG_CONFIG_HOME='" + dir + "/settings' " + variables + " '" + sourceDir + "/run.sh' " + arguments +
           " >'" + dir + "/" + log + "' 2>&1";
  }

  std::string sourceDir, buildDir, buildType, dir;
};

// The README's indented example that holds the text, its lines as the user copies them.
std::string readmeExample(const std::string& readme, const std::string& holding) {
  std::istringstream lines(readme);
  std::string block, found;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
      continue;
    }
    if (block.find(holding) != std::string::npos) found = block;
    block.clear();
  }
  return found;
}
}  // namespace

TEST_F(RunScript, OpensARelativePathKeepsTheUsersCaptureAndEndsPromptlyOnAnErrorBox) {
  const long long configured = modified(buildDir + "/CMakeCache.txt");

  // A relative scene path and relative capture folder, both taken from the user's folder.
  ASSERT_EQ(run(runScript("QUONIX_RUN_OUTPUT=out QUONIX_RUN_SECONDS=1 QUONIX_VRSIM_CAPTURE_DIR=shots "
                          "QUONIX_VRSIM_CAPTURE_EVERY=3",
                          "my.sce", "first.log")),
            0)
      << readFile(dir + "/first.log") << readFile(dir + "/out/stderr.txt");
  EXPECT_EQ(readFile(dir + "/out/title.txt"), kTitle + " - my, Vortex shedding behind a cylinder, Frame: 0\n");
  // The user's capture variables hold: every third frame, into their folder.
  int shots = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/shots")) {
    const std::string name = entry.path().filename().string();
    ++shots;
    EXPECT_EQ(std::atol(name.c_str() + 6) % 3, 0) << name;
  }
  EXPECT_GT(shots, 0);
  EXPECT_EQ(shell("ls '" + dir + "/out/eyes' 2>/dev/null | wc -l"), "0");
  // The tools the README names come with the program.
  EXPECT_EQ(run("test -x '" + buildDir + "/bin/sce-info'"), 0);

  // A missing file: the box names the path looked for, and run.sh ends with a failure soon after
  // it (not when its run time or its wait for an eye image is over).
  const std::string missing = dir + "/nothere.sce";
  ASSERT_EQ(run("(" + runScript("QUONIX_RUN_OUTPUT=missing QUONIX_RUN_SECONDS=600", "nothere.sce", "second.log") +
                "; echo $? >'" + dir + "/second.rc') >/dev/null 2>&1 &"),
            0);
  const std::string logged = "Error: Error loading file. File does not exist. \n" + missing + "\n";
  ASSERT_TRUE(waitUntil([&] { return readFile(dir + "/missing/stderr.txt").find(logged) != std::string::npos; }, 240))
      << readFile(dir + "/second.log") << readFile(dir + "/missing/stderr.txt");
  ASSERT_TRUE(waitUntil([&] { return !readFile(dir + "/second.rc").empty(); }, 30))
      << readFile(dir + "/second.log");
  EXPECT_EQ(readFile(dir + "/second.rc"), "1\n");
  const std::string log = readFile(dir + "/second.log");
  EXPECT_NE(log.find("run.sh: quonixvr showed an error box:\n" + logged), std::string::npos) << log;
  EXPECT_EQ(readFile(dir + "/missing/title.txt"), kTitle + "\n");

  // Neither run configured the build folder again.
  EXPECT_EQ(modified(buildDir + "/CMakeCache.txt"), configured);
  for (const char* file : {"first.log", "second.log"})
    EXPECT_EQ(readFile(dir + "/" + file).find("Configuring"), std::string::npos) << readFile(dir + "/" + file);
}

// The README's examples of run.sh, as written there, in a folder of the user's with a scene of
// theirs: the headset script on the sample, and the capture of one frame by a program that ends
// by itself after it (a success, with only that frame's eye images).
TEST_F(RunScript, TheReadmesExamplesRunAsWritten) {
  const std::string readme = readFile(sourceDir + "/README.md");
  const std::string script = readmeExample(readme, "QUONIX_VRSIM_SCRIPT=\"$PWD/wake.txt\" ./run.sh");
  const std::string capture = readmeExample(readme, "QUONIX_VRSIM_EXIT_AFTER=30");
  ASSERT_NE(script, "");
  ASSERT_NE(capture, "");
  ASSERT_EQ(run("cp '" + dir + "/my.sce' '" + dir + "/scene.sce'"), 0);
  // Only the path of run.sh differs: the user's folder is not the checkout.
  auto asRun = [&](std::string example) {
    for (size_t at = example.find("./run.sh"); at != std::string::npos; at = example.find("./run.sh", at + 1))
      example.replace(at, 8, "'" + sourceDir + "/run.sh'");
    return "cd '" + dir + "' && unset DISPLAY && export QUONIX_BUILD_DIR='" + buildDir + "' CMAKE_BUILD_TYPE='" +
           buildType + "' XDG_CONFIG_HOME='" + dir + "/settings' TMPDIR='" + dir + "' && " + example;
  };

  ASSERT_EQ(run("(" + asRun(script) + ") >'" + dir + "/script.log' 2>&1"), 0) << readFile(dir + "/script.log");
  const std::string log = readFile(dir + "/script.log");
  const size_t eyes = log.find("eye images in "), end = log.find("/eyes (", eyes);
  ASSERT_NE(end, std::string::npos) << log;
  const std::string out = log.substr(eyes + 14, end - eyes - 14);
  EXPECT_EQ(readFile(out + "/title.txt"), kTitle + " - sample_vr, Vortex shedding behind a cylinder, Frame: 0\n") << log;
  EXPECT_EQ(readFile(out + "/stderr.txt").find("Script error"), std::string::npos) << readFile(out + "/stderr.txt");
  EXPECT_NE(shell("ls '" + out + "/eyes' | grep -c left"), "0") << log;

  ASSERT_EQ(run("(" + asRun(capture) + ") >'" + dir + "/capture.log' 2>&1"), 0) << readFile(dir + "/capture.log");
  EXPECT_EQ(shell("ls '" + dir + "/shots'"), "frame-000030-left.png\nframe-000030-right.png")
      << readFile(dir + "/capture.log");
  EXPECT_NE(readFile(dir + "/capture.log").find("quonixvr ran under Xvfb: eye images in " + dir + "/shots (2 files)"),
            std::string::npos)
      << readFile(dir + "/capture.log");
}
