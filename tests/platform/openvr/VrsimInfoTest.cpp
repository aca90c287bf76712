// The headset inspector as a user runs it: with a script, and with a headset that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs vrsim-info with the given script; returns its output and exit code.
std::string runInfo(const std::string& script, const std::string& args, int& exitCode) {
  // Falls back to the current directory when QUONIX_BIN_DIR is unset.
  const char* bin = std::getenv("QUONIX_BIN_DIR");
  // The process id in the name keeps test programs running at the same time from sharing a script
  // file.
  const fs::path scriptFile = fs::temp_directory_path() / ("vrsim-info-" + std::to_string(::getpid()) + ".txt");
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // tool starts.
  std::ofstream(scriptFile) << script;
  // Single quotes guard the paths from the shell, and 2>&1 folds error output into what is
  // captured.
  const std::string command = "QUONIX_VRSIM_SCRIPT='" + scriptFile.string() + "' '" +
                              (bin ? std::string(bin) : std::string(".")) + "/vrsim-info' " + args + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  // On failure exitCode keeps the caller's value, which the tests set to -1.
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A child ended by a signal reports -1, which matches no expected code.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(scriptFile);
  return output;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(VrsimInfo, PrintsDevicesPropertiesAndSize) {
  int code = -1;
  const std::string out = runInfo(
      "rate 0\nrender-size 800 900\nleft type \"a/b c\"\nright index none\n"
      "frame 1\nleft press trigger\nfocus captured\n",
      "--frames 1", code);
  // The trigger press sets bit 33 of the button mask, k_EButton_Axis1 in OpenVR, which prints as
  // 0x200000000 on the last line.
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(contains(out, "Recommended render size: 800 x 900 per eye")) << out;
  EXPECT_TRUE(contains(out, "Device 0: HMD, connected, pose valid")) << out;
  EXPECT_TRUE(contains(out, "Device 1: Controller, left hand, connected, pose valid")) << out;
  EXPECT_TRUE(contains(out, "Prop_ControllerType_String     = a/b c")) << out;
  EXPECT_FALSE(contains(out, "Device 2:")) << out;
  EXPECT_TRUE(contains(out, "No controller has the right hand role")) << out;
  EXPECT_TRUE(contains(out, "Frame 1: input focus captured;")) << out;
  EXPECT_TRUE(contains(out, "VREvent_ButtonPress device 1 k_EButton_Axis1;")) << out;
  EXPECT_TRUE(contains(out, "left hand: device 1, state, buttons 0x200000000")) << out;
}

TEST(VrsimInfo, ReportsScriptErrorsAndInitFailure) {
  int code = -1;
  // The unknown command is reported with its script line number and the script goes on, so the
  // fail line still runs and ends the tool with code 1.
  const std::string out = runInfo("jump\nfail init 108\n", "", code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_TRUE(contains(out, ":1: unknown command 'jump'")) << out;
  EXPECT_TRUE(contains(out, "Initialisation failed: Hmd Not Found (108)")) << out;
}

TEST(VrsimInfo, AnswersVersionAndHelpAndRefusesUnknownOptions) {
  const struct {
    const char* arguments;
    int exitCode;
    const char* start;
  } cases[] = {{"--version", 0, "vrsim-info "},
               {"--help", 0, "usage: vrsim-info [options]\n"},
               {"--bogus", 2, "vrsim-info: Unknown option 'bogus'.\nusage: vrsim-info"},
               {"--frames", 2, "vrsim-info: Missing value after '--frames'.\nusage: vrsim-info"},
               {"--frames 2x", 2, "vrsim-info: --frames wants a whole number of frames"},
               {"extra", 2, "vrsim-info: no arguments besides the options\nusage: vrsim-info"}};
  for (const auto& c : cases) {
    int code = -1;
    // Each case runs with an empty script, so only option handling decides the output.
    const std::string out = runInfo("", c.arguments, code);
    EXPECT_EQ(code, c.exitCode) << c.arguments << "\n" << out;
    // rfind from position 0 finds start only at the beginning, so this checks the output starts
    // with it.
    EXPECT_EQ(out.rfind(c.start, 0), 0u) << c.arguments << "\n" << out;
  }
}
