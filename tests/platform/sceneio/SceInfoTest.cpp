// The inspector as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "SceneCorpus.h"

namespace {

std::string readAll(FILE* file) {
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// Runs sce-info; its standard output in output, its standard error in errors.
int run(const std::string& arguments, std::string& output, std::string& errors) {
  FILE* errorFile = std::tmpfile();
  if (!errorFile) return -1;
  const std::string command =
      binDir() + "/sce-info " + arguments + " 2>/dev/fd/" + std::to_string(::fileno(errorFile));
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  output = readAll(pipe);
  const int status = ::pclose(pipe);
  std::rewind(errorFile);
  errors = readAll(errorFile);
  std::fclose(errorFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::string& arguments, std::string& output) {
  std::string errors;
  const int code = run(arguments, output, errors);
  output += errors;
  return code;
}

}  // namespace

TEST(SceInfo, PrintsTheSampleScenesFrameSetsFramesAndData) {
  std::string out;
  ASSERT_EQ(run(binDir() + "/sample_vr.sce", out), 0) << out;
  for (const char* expected :
       {"Canvas:     SceneCanvas_1 \"Flow around a cylinder\"", "Frame sets: 2",
        "Frame set 0: \"Vortex shedding behind a cylinder\", 4 frames", "Frame 3, t = 0.225 s",
        "Frame set 1: \"Steady potential flow\", 1 frame", "48 x 20 x 32 points; scalars pressure; vectors velocity",
        "\"PlaneSection Wake cut\""})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

// What cannot be read goes to standard error, after what could be listed on standard output.
TEST(SceInfo, ReportsTheReadersErrorsOnStandardErrorAndFails) {
  const struct {
    const char* arguments;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {{"garbage.sce", 1, "Scene:", "Error:      Unknown file format. The file holds binary data"},
               {"missing.sce", 1, "Scene:", "Error:      File does not exist."},
               {"being_written.sce", 1, "Scene:", "File is being written, try to open it later."},
               {"broken_record.sce", 1, "Frame 1\n", "    cannot be loaded: Frame set 'Broken', frame 1"},
               {"traversal.zip", 1, "Scene:", "leads out of its folder"},
               {"--quick broken_record.sce", 0, "Frame set 0: \"Broken\", 6 frames", ""}};
  for (const auto& c : cases) {
    std::string arguments = c.arguments;
    const size_t space = arguments.rfind(' ');
    arguments = space == std::string::npos ? corpus(arguments)
                                           : arguments.substr(0, space + 1) + corpus(arguments.substr(space + 1));
    std::string out, err;
    EXPECT_EQ(run(arguments, out, err), c.exitCode) << c.arguments << "\n" << out << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.arguments << "\n" << out;
    EXPECT_EQ(out.find("Error:"), std::string::npos) << c.arguments << "\n" << out;
    if (*c.err)
      EXPECT_NE(err.find(c.err), std::string::npos) << c.arguments << "\n" << err;
    else
      EXPECT_EQ(err, "") << c.arguments;
  }
}

// The command line: help and version on standard output with code 0; a wrong one gives the usage
// on standard error and code 2.
TEST(SceInfo, CommandLineHelpVersionAndUsage) {
  const std::string usage = "usage: sce-info [--quick] <scene file>\n";
  const struct {
    std::string arguments;
    int exitCode;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } cases[] = {
      {"--help", 0, usage, ""},
      {"--quick --help", 0, usage, ""},
      {"--version", 0, "sce-info ", ""},
      {"", 2, "", usage},
      {"--quick", 2, "", usage},
      {"a.sce b.sce", 2, "", usage},
      {"--frames a.sce", 2, "", usage},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(run(c.arguments, out, err), c.exitCode) << c.arguments;
    EXPECT_EQ(out.compare(0, c.out.size(), c.out), 0) << c.arguments << "\n" << out;
    EXPECT_EQ(err.compare(0, c.err.size(), c.err), 0) << c.arguments << "\n" << err;
    if (c.out.empty()) EXPECT_EQ(out, "") << c.arguments;
    if (c.err.empty()) EXPECT_EQ(err, "") << c.arguments;
  }
}
