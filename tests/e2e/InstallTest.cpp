// The program as a packager installs it: cmake --install puts the program, its tools and
// everything they read into <prefix>/lib/quonixvr with links in <prefix>/bin. The installed tree
// names nothing of the build tree and works from wherever it is moved.
#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "ProgramProcess.h"

namespace {
const std::string kSampleTitle =
    "Mavolin Quonix Virtual Reality - sample_vr, Vortex shedding behind a cylinder, Frame: 0";

// Runs a shell command; its exit code.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers the picker with that title with its first entry.
void takeFirst(Program& program, const std::string& pickerTitle) {
  const std::string picker = program.waitForWindow("^" + pickerTitle + "$");
  ASSERT_FALSE(picker.empty()) << "no picker \"" << pickerTitle << "\"\n" << program.err();
  Program::settle();
  Program::keys(picker, "Return");
}
}  // namespace

TEST(Install, TheInstalledProgramRunsTheSampleFromAMovedPrefix) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const std::string buildBin = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  const std::string buildDir = shell("realpath '" + buildBin + "/..'");
  const std::string dir = makeTempDir();
  ASSERT_EQ(run("cmake --install '" + buildDir + "' --prefix '" + dir + "/installed' --strip >'" + dir +
                "/install.log' 2>&1"),
            0)
      << readFile(dir + "/install.log");
  // Moved after installing: nothing may depend on the prefix it was installed to either.
  ASSERT_EQ(std::rename((dir + "/installed").c_str(), (dir + "/moved").c_str()), 0);
  const std::string prefix = dir + "/moved";
  EXPECT_EQ(shell("grep -rlF '" + buildDir + "' '" + prefix + "'"), "");
  // The tools through their links; sce-info reads the installed sample with its data.
  for (const std::string tool : {"quonixvr", "sce-info", "vrsim-info"}) {
    const std::string version = shell("'" + buildBin + "/" + tool + "' --version");
    EXPECT_EQ(version.rfind(tool + " ", 0), 0u) << version;
    EXPECT_EQ(shell("'" + prefix + "/bin/" + tool + "' --version"), version);
  }
  EXPECT_EQ(run("test -x '" + prefix + "/bin/quonix-server'"), 0);
  EXPECT_EQ(run("'" + prefix + "/bin/sce-info' '" + prefix + "/lib/quonixvr/sample_vr.sce' >/dev/null"), 0);

  // The program from the link, reading config.ini, the assets, the font and the widget library
  // from its installed folder.
  const std::string oldBin = buildBin;
  ::setenv("QUONIX_BIN_DIR", (prefix + "/bin").c_str(), 1);
  const std::string captures = dir + "/eyes";
  Program program({prefix + "/lib/quonixvr/sample_vr.sce"},
                  {{"XDG_CONFIG_HOME", dir + "/settings"},
                   {"QUONIX_VRSIM_CAPTURE_DIR", captures},
                   {"QUONIX_VRSIM_CAPTURE_EVERY", "5"}});
  ::setenv("QUONIX_BIN_DIR", oldBin.c_str(), 1);
  ASSERT_TRUE(program.started());
  takeFirst(program, "Select scene");
  takeFirst(program, "Select frame");
  ASSERT_TRUE(waitUntil([&] { return !program.windows("^" + kSampleTitle + "$").empty() || program.poll(); }, 120))
      << program.err();
  ASSERT_FALSE(program.poll()) << program.err();
  EXPECT_FALSE(leftEyeAfterNow(captures, program, 2, 120).empty()) << program.err();
  const std::string err = program.err();
  for (const char* missing : {"config.ini could not be opened", "Widget library", "Font ", "Font folder"})
    EXPECT_EQ(err.find(missing), std::string::npos) << missing << "\n" << err;
  program.signal(SIGTERM);
  ASSERT_TRUE(program.wait());
  EXPECT_TRUE(program.exitedNormally()) << program.err();
  EXPECT_EQ(program.exitCode(), 0) << program.err();
}
