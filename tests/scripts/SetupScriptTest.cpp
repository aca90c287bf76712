// The set-up scripts as they decide what to do: scripts/install-deps.sh on a machine whose package
// database says what is installed, held or in conflict, and test.sh's configure step on a build
// folder that already holds its arguments. Stand-ins for dpkg-query, apt-get, apt-cache, sudo,
// cmake and ctest on PATH record what the scripts ran; nothing on the machine changes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The package database's stand-in: each line of $FAKE_DB is
// "package|want|status|conflicts|breaks"; the format's fields are filled in as dpkg-query does.
const char* const kDpkgQuery = R"sh(#!/usr/bin/env bash
format=""; packages=()
for a in "$@"; do
  case "$a" in -W) ;; -f=*) format="${a#-f=}" ;; -f) ;; *) packages+=("$a") ;; esac
done
rc=0
for p in "${packages[@]}"; do
  line="$(grep "^$p|" "$FAKE_DB")" || { echo "dpkg-query: no packages found matching $p" >&2; rc=1; continue; }
  IFS='|' read -r name want status conflicts breaks <<<"$line"
  out="$format"
  out="${out//'${Package}'/$name}"
  out="${out//'${db:Status-Status}'/$status}"
  out="${out//'${Status}'/$want ok $status}"
  out="${out//'${Conflicts}'/$conflicts}"
  out="${out//'${Breaks}'/$breaks}"
  printf "$out"
done
exit $rc
)sh";

// apt-get: records its command line; a dry run (-s) prints $FAKE_PLAN.
const char* const kAptGet = R"sh(#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_CALLS"
for a in "$@"; do [ "$a" = -s ] && { cat "$FAKE_PLAN"; exit 0; }; done
exit 0
)sh";

const char* const kAptCache = R"sh(#!/usr/bin/env bash
cat "$FAKE_CACHE" 2>/dev/null
)sh";

const char* const kSudo = R"sh(#!/usr/bin/env bash
exec "$@"
)sh";

// cmake and ctest: record their command lines.
const char* const kRecorder = R"sh(#!/usr/bin/env bash
echo "$(basename "$0") $*" >>"$FAKE_CALLS"
)sh";

// Every package install-deps.sh asks for, read from the script itself.
std::vector<std::string> scriptPackages(const std::string& script) {
  const std::string text = readFile(script);
  const size_t begin = text.find("PACKAGES=(") + 10, end = text.find(')', begin);
  std::istringstream words(text.substr(begin, end - begin));
  std::vector<std::string> packages;
  for (std::string word; words >> word;) packages.push_back(word);
  return packages;
}

class SetupScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUONIX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    sourceDir = source;
    char pattern[] = "/tmp/quonix-setup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char* tool : {"dpkg-query", "apt-get", "apt-cache", "sudo", "cmake", "ctest"}) {
      const std::string body = std::string(tool) == "dpkg-query"  ? kDpkgQuery
                               : std::string(tool) == "apt-get"   ? kAptGet
                               : std::string(tool) == "apt-cache" ? kAptCache
                               : std::string(tool) == "sudo"      ? kSudo
                                                                  : kRecorder;
      writeFile(dir / "tools" / tool, body, true);
    }
    // Every package the script wants, installed.
    std::string db;
    for (const std::string& p : scriptPackages(sourceDir + "/scripts/install-deps.sh"))
      db += p + "|install|installed||\n";
    writeFile(dir / "db", db);
    writeFile(dir / "calls", "");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a command with the stand-ins first on PATH; its exit code, its output in *output.
  int run(const std::string& command, std::string* output = nullptr) const {
    const std::string line = "cd '" + dir.string() + "' && env PATH='" + (dir / "tools").string() + ":" +
                             std::getenv("PATH") + "' FAKE_DB=db FAKE_PLAN=plan FAKE_CACHE=cache FAKE_CALLS='" +
                             (dir / "calls").string() + "' TMPDIR='" + dir.string() + "' " + command +
                             " >out.txt 2>&1";
    const int status = std::system(line.c_str());
    if (output) *output = readFile(dir / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Changes one package's database line.
  void setPackage(const std::string& package, const std::string& line) {
    std::istringstream in(readFile(dir / "db"));
    std::string db;
    bool found = false;
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(package + "|", 0) == 0) {
        l = line;
        found = true;
      }
      db += l + "\n";
    }
    if (!found) db += line + "\n";
    writeFile(dir / "db", db);
  }

  std::string calls() const { return readFile(dir / "calls"); }

  std::string sourceDir;
  fs::path dir;
};

}  // namespace

// Held packages are installed packages: nothing to fetch or install, and not a word said.
TEST_F(SetupScripts, InstallDepsTakesAHeldPackageAsInstalled) {
  setPackage("libvtk9-dev", "libvtk9-dev|hold|installed||");
  setPackage("cmake", "cmake|hold|installed||");
  std::string output;
  EXPECT_EQ(run("'" + sourceDir + "/scripts/install-deps.sh'", &output), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(calls(), "");
}

// A missing package whose installation would take a package of the user's away: nothing is
// installed, and the message names the user's package, the one it conflicts with, and what to do.
TEST_F(SetupScripts, InstallDepsRemovesNothingAndNamesTheConflict) {
  setPackage("libvtk9-dev", "libvtk9-dev|install|not-installed||");
  setPackage("python3-paraview", "python3-paraview|install|installed|python3-vtk9|paraview-python");
  setPackage("paraview", "paraview|install|installed||");
  writeFile(dir / "plan",
            "Remv python3-paraview [5.11.0+dfsg-1+b1]\n"
            "Remv paraview [5.11.0+dfsg-1+b1]\n"
            "Inst python3-vtk9 (9.1.0+really9.1.0+dfsg2-5+deb12u1 Debian:12 [amd64])\n"
            "Inst libvtk9-dev (9.1.0+really9.1.0+dfsg2-5+deb12u1 Debian:12 [amd64])\n"
            "Conf python3-vtk9 (9.1.0+really9.1.0+dfsg2-5+deb12u1 Debian:12 [amd64])\n");
  writeFile(dir / "cache", "Package: python3-vtk9\nVersion: 9.1.0\n\nPackage: libvtk9-dev\nDepends: python3-vtk9\n");
  std::string output;
  EXPECT_EQ(run("'" + sourceDir + "/scripts/install-deps.sh'", &output), 1) << output;
  EXPECT_NE(output.find("python3-paraview, which conflicts with python3-vtk9"), std::string::npos) << output;
  EXPECT_NE(output.find("paraview, which depends on a package that would go"), std::string::npos) << output;
  EXPECT_NE(output.find("Nothing was installed or removed"), std::string::npos) << output;
  EXPECT_NE(output.find("sudo apt-get remove python3-paraview paraview"), std::string::npos) << output;
  // Only the package lists and the dry run.
  EXPECT_EQ(calls(), "apt-get update\napt-get install -s --no-install-recommends libvtk9-dev\n") << output;
}

// Without a conflict the missing packages are installed, and even then apt-get may remove nothing.
TEST_F(SetupScripts, InstallDepsInstallsWhatIsMissingWithoutRemoving) {
  setPackage("xdotool", "xdotool|install|config-files||");
  setPackage("python3-meshio", "python3-meshio|deinstall|not-installed||");
  writeFile(dir / "plan", "Inst xdotool (1:3.20160805.1-5 Debian:12 [amd64])\nInst python3-meshio (5.3.4-2 Debian:12 [all])\n");
  std::string output;
  EXPECT_EQ(run("'" + sourceDir + "/scripts/install-deps.sh'", &output), 0) << output;
  EXPECT_EQ(calls(),
            "apt-get update\n"
            "apt-get install -s --no-install-recommends xdotool python3-meshio\n"
            "apt-get install -y --no-remove --no-install-recommends xdotool python3-meshio\n")
      << output;
}

// test.sh passes the OpenVR SDK folder to cmake every time; the build folder is configured only
// when its cache holds another value (here in a copy of the checkout, beside which the SDK folder
// is made and taken away).
TEST_F(SetupScripts, TestScriptConfiguresOnlyWhenTheSdkFolderChanged) {
  const fs::path checkout = dir / "checkout";
  for (const char* file : {"test.sh", "run.sh", "scripts/build.sh", "scripts/install-deps.sh"}) {
    fs::create_directories((checkout / file).parent_path());
    fs::copy_file(sourceDir + "/" + file, checkout / file);
  }
  const std::string home = fs::canonical(checkout).string();
  auto cache = [&](const std::string& sdk) {
    writeFile(checkout / "build/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + home +
                                                     "\nCMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nQUONIX_OPENVR_SDK:PATH=" +
                                                     sdk + "\n");
  };
  writeFile(checkout / "build/Makefile", "");
  const std::string sdk = (dir / "shared/openvr-sdk").string();
  const struct {
    bool sdkThere;
    std::string cached;
    bool configures;
  } cases[] = {
      {false, "", false},
      {false, "/elsewhere/openvr", true},
      {true, "", true},
      {true, sdk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.sdkThere ? "SDK beside, cached '" : "no SDK, cached '") + c.cached + "'");
    fs::remove_all(dir / "shared");
    if (c.sdkThere) fs::create_directories(dir / "shared/openvr-sdk");
    cache(c.cached);
    writeFile(dir / "calls", "");
    std::string output;
    EXPECT_EQ(run("env -u QUONIX_BUILD_DIR -u CMAKE_BUILD_TYPE checkout/test.sh -N", &output), 0) << output;
    const std::string ran = calls();
    const std::string configure =
        "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUONIX_OPENVR_SDK=" + (c.sdkThere ? sdk : "") + "\n";
    EXPECT_EQ(ran.find(configure) != std::string::npos, c.configures) << ran;
    EXPECT_EQ(output.find("Configuring") != std::string::npos, c.configures) << output;
    EXPECT_NE(ran.find("cmake --build build"), std::string::npos) << ran;
    EXPECT_NE(ran.find("ctest --output-on-failure"), std::string::npos) << ran;
    EXPECT_NE(ran.find(" -N\n"), std::string::npos) << ran;
  }
  // run.sh's build step, with no arguments, leaves a configured folder as it is.
  cache("");
  writeFile(dir / "calls", "");
  EXPECT_EQ(run("env -u QUONIX_BUILD_DIR -u CMAKE_BUILD_TYPE QUONIX_BUILD_TARGET=quonix_program checkout/scripts/build.sh"),
            0);
  EXPECT_EQ(calls().find("cmake -S"), std::string::npos) << calls();
}
