/*
 * Checks the configuration reader against a config.ini written into a fresh temporary base
 * directory for each test. Each test writes its files, reloads through reloadConfigForTesting, and
 * compares the captured stderr text and the values the typed readers return against their
 * defaults. The cases cover malformed lines, wrong types, clamping, three-vectors of the wrong
 * length, merging further files, reads running alongside merges and unknown-key reports. A last
 * test scans the program's sources under QUONIX_SOURCE_DIR and checks that each key a reader call
 * names is in the sorted known-key list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "Configuration.h"
#include "Platform.h"
#include "StringHelper.h"

namespace {
// A fresh base directory per test, with optional "config.ini" text.
class ConfigTest : public ::testing::Test {
 protected:
  // Path of this test's temporary directory, created in SetUp and removed with its contents in
  // TearDown.
  std::string dir;
  void SetUp() override {
    // mkdtemp rewrites the six X's in place and creates the directory, so the template must be a
    // writable array rather than a string literal.
    char tmpl[] = "/tmp/quonix-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The configuration resolves config.ini and the other files against QUONIX_BASE_DIR; overwrite
    // is 1 so a value left over from an earlier test is replaced.
    setenv("QUONIX_BASE_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUONIX_BASE_DIR");
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The temporary stream is flushed and closed at the end of the full expression, so the file is
  // complete before the next reload or merge reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // Returns everything the reload writes to stderr, so tests can assert the exact parse messages.
  std::string loadCapturingStderr() {
    testing::internal::CaptureStderr();
    reloadConfigForTesting();
    return testing::internal::GetCapturedStderr();
  }
};
}  // namespace

// No config.ini is written, so the reload reports one line and the readers fall back to their
// defaults.
TEST_F(ConfigTest, MissingFileReportsOnceAndDefaultsApply) {
  EXPECT_EQ(loadCapturingStderr(), "config.ini could not be opened\n");
  EXPECT_FALSE(getConfig().hasName("resolutionFactor"));
  EXPECT_DOUBLE_EQ(GetConfigReal("resolutionFactor", 1.0), 1.0);
}

TEST_F(ConfigTest, MalformedLinesAreSkippedAndTheRestOfTheFileCounts) {
  write("config.ini",
        "paletteWidth = 0.25\r\n"
        "this line is garbage\n"
        "}\n"
        "laserAngle = \"unterminated\n"
        "camera { up = [0, 1, 0] }\n"
        "hudDist = 2\n"
        "broken = [1, 2\n");
  const std::string err = loadCapturingStderr();
  // The file by its path, so that it is clear which one was read.
  EXPECT_NE(err.find("Parsing config file failed: " + dir + "/config.ini, line 2: "), std::string::npos) << err;
  EXPECT_NE(err.find(dir + "/config.ini, line 3: unexpected '}'"), std::string::npos) << err;
  EXPECT_NE(err.find(dir + "/config.ini, line 4: "), std::string::npos) << err;
  EXPECT_NE(err.find(dir + "/config.ini, line 7: "), std::string::npos) << err;
  // Four newlines means one message per bad line, and none for the CRLF line or the camera block.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  EXPECT_DOUBLE_EQ(GetConfigReal("paletteWidth", 0.1), 0.25);
  EXPECT_DOUBLE_EQ(GetConfigReal("hudDist", 1.5), 2);
  // An unclosed list on the last line leaves the key absent.
  EXPECT_FALSE(getConfig().hasName("broken"));
  EXPECT_TRUE(getConfig().hasName("camera"));
}

// A value of the wrong type reads as absent, with one warning naming the key and its line.
TEST_F(ConfigTest, WrongTypesReadAsAbsentWithOneWarningEach) {
  write("config.ini",
        "resolutionFactor = abc\n"
        "hudResolution = [512, 512]\n"
        "useFog = maybe\n"
        "colorRGB = 0.5\n"
        "name = [a, b]\n"
        "fine = 3\n");
  // Loading says nothing here, because a type mismatch is found only when a reader asks for the
  // key.
  EXPECT_EQ(loadCapturingStderr(), "");
  testing::internal::CaptureStderr();
  // Reading each key twice shows the warning comes once per key, not once per read; the clamped
  // read of resolutionFactor adds no second line.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_DOUBLE_EQ(GetConfigReal("resolutionFactor", 1.0), 1.0);
    EXPECT_EQ(GetConfigInt("hudResolution", 1024), 1024);
    EXPECT_TRUE(GetConfigBool("useFog", true));
    EXPECT_EQ(GetConfigVector3("colorRGB", std::array<double, 3>{0, 0.37, 1}), (std::array<double, 3>{0, 0.37, 1}));
    EXPECT_EQ(getConfigString("name", "x"), "x");
    EXPECT_EQ(GetConfigInt("fine", 0), 3);
    EXPECT_DOUBLE_EQ(GetConfigRealClamped("resolutionFactor", 1.0, 0.1, 4.0), 1.0);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string file = dir + "/config.ini";
  EXPECT_EQ(err,
            file + ", line 1: the value of 'resolutionFactor' is not a number; its default is used\n" +
            file + ", line 2: the value of 'hudResolution' is not a number; its default is used\n" +
            file + ", line 3: the value of 'useFog' is not true or false; its default is used\n" +
            file + ", line 4: the value of 'colorRGB' is not a list of numbers; its default is used\n" +
            file + ", line 5: the value of 'name' is not a single value; its default is used\n");
}

// bad = word is never read, so it gives no warning; width 2.5 is clamped down to 2.0 and level 3
// is raised to the minimum 4.
TEST_F(ConfigTest, ReadersFollowTheUseSitePattern) {
  write("config.ini", "useFog = false\nlevel = 3\nname = abc\nwidth = 2.5\nbad = word\n");
  EXPECT_EQ(loadCapturingStderr(), "");
  EXPECT_FALSE(GetConfigBool("useFog", true));
  EXPECT_EQ(GetConfigInt("level", 0), 3);
  EXPECT_EQ(getConfigString("name", "x"), "abc");
  EXPECT_EQ(getConfigString("absent", "x"), "x");
  EXPECT_DOUBLE_EQ(GetConfigRealClamped("width", 1.0, 0.0, 2.0), 2.0);
  EXPECT_EQ(GetConfigIntClamped("level", 1, 4, 8), 4);
}

// A two-element list fills the first two components and takes the third from the default; a
// four-element list gives its first three; an empty, non-numeric or absent key gives the whole
// default.
TEST_F(ConfigTest, Vector3TakesLeadingValues) {
  write("config.ini", "two = [0.1, 0.2]\nfour = [1, 2, 3, 4]\nempty = []\ntext = [a, b]\n");
  loadCapturingStderr();
  const double def[3] = {0.6, 0.6, 0.625};
  struct Case {
    const char* key;
    std::array<double, 3> expected;
  } cases[] = {
      {"two", {0.1, 0.2, 0.625}},
      {"four", {1, 2, 3}},
      {"empty", {0.6, 0.6, 0.625}},
      {"text", {0.6, 0.6, 0.625}},
      {"ceilFogColorRGB", {0.6, 0.6, 0.625}},
  };
  for (const Case& c : cases) EXPECT_EQ(GetConfigVector3(c.key, def), c.expected) << c.key;
}

// A missing file returns false without a message; the merged file replaces b, adds c and leaves a
// as loaded.
TEST_F(ConfigTest, MergeAddsAndReplaces) {
  write("config.ini", "a = 1\nb = 1\n");
  loadCapturingStderr();
  write("vive_controller.ini", "b = 2\nc = 3\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mergeConfigFile("missing.ini"));
  EXPECT_TRUE(mergeConfigFile("vive_controller.ini"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(GetConfigInt("a", 0), 1);
  EXPECT_EQ(GetConfigInt("b", 0), 2);
  EXPECT_EQ(GetConfigInt("c", 0), 3);
}

// The assets folder is derived from the base directory and ends with a slash.
TEST_F(ConfigTest, AssetFolderEndsWithSeparator) {
  EXPECT_EQ(getVRAssetsDir(), dir + "/vrassets/");
}

TEST_F(ConfigTest, ReadersDuringMergesSeeWholeValues) {
  write("config.ini", "shared = [1, 1, 1]\n");
  loadCapturingStderr();
  write("a.ini", "shared = [2, 2, 2]\n");
  write("b.ini", "shared = [3, 3, 3]\n");
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    const double def[3] = {0, 0, 0};
    while (!done) {
      auto v = GetConfigVector3("shared", def);
      // Unequal components mean the reader saw a value that was only partly replaced; a zero means
      // the key read as absent, taking the default, during a merge.
      if (v[0] != v[1] || v[1] != v[2] || v[0] == 0) ++torn;
    }
  });
  // 300 merges alternating between the two files, so the value changes while the reader thread
  // polls it.
  for (int i = 0; i < 300; ++i) mergeConfigFile(i % 2 ? "a.ini" : "b.ini");
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

// A key no reader asks for is said once, with its line and the known key nearest to its spelling
// (case aside); known keys are not.
TEST_F(ConfigTest, UnknownKeysAreSaidOnceWithTheNearestKnownKey) {
  // Loading alone is silent, and hudDist is known so it is never reported; the second
  // ReportUnknownConfigKeys call adds nothing.
  write("config.ini", "resolutionFactr = 0.5\nhudDist = 2\nHUDSIZE = 0.2\nlaserColourRGB = [0, 1, 0]\n");
  EXPECT_EQ(loadCapturingStderr(), "");
  testing::internal::CaptureStderr();
  ReportUnknownConfigKeys();
  ReportUnknownConfigKeys();
  const std::string file = dir + "/config.ini";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            file + ", line 1: no setting is named 'resolutionFactr', so it is ignored; the nearest setting is "
                   "'resolutionFactor'\n" +
                file + ", line 3: no setting is named 'HUDSIZE', so it is ignored; the nearest setting is 'hudSize'\n" +
                file + ", line 4: no setting is named 'laserColourRGB', so it is ignored; the nearest setting is "
                       "'laserColorRGB'\n");
}

// A list of other than three numbers for a 3-vector still gives what its reader gets, and says
// what is made of it once.
TEST_F(ConfigTest, AVector3OfTheWrongLengthIsSaidOnce) {
  // [0, 1] plus the default's third component 1 gives (0, 1, 1); the four-number list gives its
  // first three.
  write("config.ini", "laserColorRGB = [0, 1]\nceilFogColorRGB = [0.1, 0.2, 0.3, 0.4]\n");
  loadCapturingStderr();
  testing::internal::CaptureStderr();
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(GetConfigVector3("laserColorRGB", std::array<double, 3>{0, 0.5, 1}), (std::array<double, 3>{0, 1, 1}));
    EXPECT_EQ(GetConfigVector3("ceilFogColorRGB", std::array<double, 3>{0.6, 0.6, 0.625}),
              (std::array<double, 3>{0.1, 0.2, 0.3}));
  }
  const std::string file = dir + "/config.ini";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            file + ", line 1: 'laserColorRGB' holds 2 numbers where three belong; (0, 1, 1) is used, the rest from "
                   "its default\n" +
                file + ", line 2: 'ceilFogColorRGB' holds 4 numbers where three belong; (0.1, 0.2, 0.3) is used, the "
                       "numbers after the third ignored\n");
}

// Every key a reader of the program's sources names is among the known keys, which are sorted
// for the search: a reader added without its key would have its key called unknown.
TEST(ConfigKeys, EveryKeyTheProgramReadsIsKnown) {
  // std::binary_search below, and presumably the nearest-key search, rely on the list being sorted
  // with no duplicates.
  const std::vector<std::string>& known = KnownConfigKeys();
  EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
  EXPECT_EQ(std::adjacent_find(known.begin(), known.end()), known.end());
  const char* source = std::getenv("QUONIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Group 1 captures the string literal passed as the first argument of each reader call.
  const std::regex reader(
      R"re((?:GetConfig\w*|getConfigString|getConfig\(\)\.hasName|configColor|configRgba|GetSettingRect|readSize|readAngle|readVector3)\(\s*"(\w+)")re");
  int readers = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(source) + "/src")) {
    const std::string extension = entry.path().extension().string();
    // Only regular .cpp and .h files are scanned.
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), reader), end; it != end; ++it) {
      ++readers;
      const std::string key = (*it)[1];
      EXPECT_TRUE(std::binary_search(known.begin(), known.end(), key)) << key << " in " << entry.path();
    }
  }
  // Demanding more than 100 matches guards against a regex or path that silently matches nothing.
  EXPECT_GT(readers, 100);
}
