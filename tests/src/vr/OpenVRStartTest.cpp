// The VR runtime's start as the program makes it: the path registry file named by the loader's
// rules and refused when the loader could not read it in bounded time and memory, the runtime's
// own error, and an interface the program needs that the runtime refuses.
#include <gtest/gtest.h>
#include <openvr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "OpenVRStart.h"
#include "VRSimulator.h"

namespace {

// Sets (a value) or unsets (null) environment variables until the end of the scope.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, const char*>& values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      _saved.emplace(name, before ? std::make_pair(true, std::string(before)) : std::make_pair(false, std::string()));
      if (value) setenv(name.c_str(), value, 1);
      else unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, saved] : _saved) {
      if (saved.first) setenv(name.c_str(), saved.second.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> _saved;
};

std::string tempDir() {
  char name[] = "/tmp/quonix-vrstart-XXXXXX";
  const char* made = mkdtemp(name);
  return made ? made : "";
}

}  // namespace

TEST(OpenVRStart, NamesTheRegistryFileAsTheLoaderDoes) {
  const struct {
    const char *override, *config, *home;
    std::string file;
  } cases[] = {
      {"/r/mine.vrpath", "/x", "/h", "/r/mine.vrpath"},
      {"", "/x", "/h", "/x/openvr/openvrpaths.vrpath"},
      {nullptr, "", "/h", "/h/.config/openvr/openvrpaths.vrpath"},
      {nullptr, nullptr, "/h", "/h/.config/openvr/openvrpaths.vrpath"},
      {nullptr, nullptr, "", ".config/openvr/openvrpaths.vrpath"},  // relative to the working folder
      {nullptr, nullptr, nullptr, ""},                               // the loader names none
  };
  for (const auto& c : cases) {
    ScopedEnvironment env({{"VR_PATHREG_OVERRIDE", c.override}, {"XDG_CONFIG_HOME", c.config}, {"HOME", c.home}});
    EXPECT_EQ(OpenVRStart::pathRegistryFile(), c.file);
  }
}

TEST(OpenVRStart, RefusesARegistryThatIsNoRegularFileOrTooLarge) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/small") << "{ \"runtime\": [\"/opt/runtime\"], \"version\": 1 }\n";
  std::ofstream(dir + "/at-bound").close();
  ASSERT_EQ(truncate((dir + "/at-bound").c_str(), OpenVRStart::kMaxPathRegistryBytes), 0);
  std::ofstream(dir + "/sparse").close();
  ASSERT_EQ(truncate((dir + "/sparse").c_str(), 2LL << 30), 0);  // 2 GiB, no block written
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "/fifo").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  const struct {
    std::string file, problem;
  } cases[] = {
      {"", ""},
      {dir + "/missing", ""},  // the loader's own error says so
      {dir + "/small/below", ""},
      {dir + "/small", ""},
      {dir + "/at-bound", ""},
      {dir + "/sparse", "the OpenVR path registry " + dir + "/sparse holds 2.0 GiB, more than the 4.0 MiB a registry may hold"},
      {dir + "/fifo", "the OpenVR path registry " + dir + "/fifo is not a regular file"},
      {dir + "/link", "the OpenVR path registry " + dir + "/link is not a regular file"},
      {dir + "/folder", "the OpenVR path registry " + dir + "/folder is not a regular file"},
      {"/dev/zero", "the OpenVR path registry /dev/zero is not a regular file"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenVRStart::pathRegistryProblem(c.file), c.problem) << c.file;
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The start itself, on the simulated headset: a hostile registry keeps the runtime from being
// asked at all, the runtime's error is its own words, and an interface the program draws or reads
// through that the runtime refuses ends the start with OpenVR shut down again.
TEST(OpenVRStart, EndsWithTheReasonWhenTheRegistryTheRuntimeOrAnInterfaceFails) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  ScopedEnvironment env({{"VR_PATHREG_OVERRIDE", nullptr}, {"XDG_CONFIG_HOME", dir.c_str()}});
  const struct {
    std::string script, reason;
  } cases[] = {
      {"fail init 108", "Hmd Not Found (108)"},
      {std::string("fail interface ") + vr::IVRCompositor_Version,
       std::string("the runtime refused the interface ") + vr::IVRCompositor_Version + ": Interface Not Found (105)"},
      {std::string("fail interface ") + vr::IVRRenderModels_Version,
       std::string("the runtime refused the interface ") + vr::IVRRenderModels_Version +
           ": Interface Not Found (105)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    for (const std::string& e : vrsim::useScript("rate 0\n" + c.script, "test")) ADD_FAILURE() << e;
    EXPECT_EQ(OpenVRStart::run(), c.reason) << c.script;
    EXPECT_EQ(vr::VR_GetInitToken() != 0, c.reason.empty()) << c.script;
  }
  EXPECT_NE(vr::VRCompositor(), nullptr);
  vr::VR_Shutdown();

  ASSERT_EQ(mkdir((dir + "/openvr").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "/openvr/openvrpaths.vrpath").c_str(), 0600), 0);
  vrsim::useScript("rate 0\n", "test");
  EXPECT_EQ(OpenVRStart::run(), "the OpenVR path registry " + dir + "/openvr/openvrpaths.vrpath is not a regular file");
  EXPECT_EQ(vr::VR_GetInitToken(), 0u);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
