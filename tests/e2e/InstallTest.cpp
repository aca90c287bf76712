// The program as a packager installs it: cmake --install puts the program, its tools and
// everything they read into <prefix>/lib/quonixvr with links in <prefix>/bin. The installed tree
// names nothing of the build tree and works from wherever it is moved; the uninstall target takes
// it all away again. cpack makes a Debian package of the same tree under /usr, which runs from
// where it is unpacked and which dpkg removes without a trace.
// The cases run one after another in one program: each installs from the suite's build folder,
// whose install_manifest.txt every installation (cpack's too) writes anew.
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

std::string buildDirectory() {
  const std::string buildBin = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  return shell("realpath '" + buildBin + "/..'");
}

// Runs the installed sample from the program under binDir (its link in bin) until its left eye
// shows, then ends it as a user would: no error on the way, exit code 0.
void runInstalledSample(const std::string& binDir, const std::string& scene, const std::string& dir) {
  const std::string oldBin = std::getenv("QUONIX_BIN_DIR") ? std::getenv("QUONIX_BIN_DIR") : "bin";
  ::setenv("QUONIX_BIN_DIR", binDir.c_str(), 1);
  const std::string captures = dir + "/eyes";
  Program program({scene}, {{"XDG_CONFIG_HOME", dir + "/settings"},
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

// What the installation puts beside the program's folder: the four links, the desktop entry and
// its icon in the theme's sizes.
const char* const kBesideTheFolder[] = {
    "bin/quonixvr", "bin/sce-info", "bin/vrsim-info", "bin/quonix-server", "share/applications/quonixvr.desktop",
    "share/icons/hicolor/48x48/apps/quonixvr.png", "share/icons/hicolor/256x256/apps/quonixvr.png"};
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
  for (const std::string tool : {"quonixvr", "sce-info", "vrsim-info", "quonix-server"}) {
    const std::string version = shell("'" + buildBin + "/" + tool + "' --version");
    EXPECT_EQ(version.rfind(tool + " ", 0), 0u) << version;
    EXPECT_EQ(shell("'" + prefix + "/bin/" + tool + "' --version"), version);
  }
  EXPECT_EQ(run("'" + prefix + "/bin/sce-info' '" + prefix + "/lib/quonixvr/sample_vr.sce' >/dev/null"), 0);

  // The program from the link, reading config.ini, the assets, the font and the widget library
  // from its installed folder.
  runInstalledSample(prefix + "/bin", prefix + "/lib/quonixvr/sample_vr.sce", dir);
}

TEST(Install, TheManifestListsEveryLinkAndUninstallTakesEverythingAway) {
  const std::string buildDir = buildDirectory();
  const std::string dir = makeTempDir();
  const std::string prefix = dir + "/prefix";
  ASSERT_EQ(run("cmake --install '" + buildDir + "' --prefix '" + prefix + "' >'" + dir + "/install.log' 2>&1"), 0)
      << readFile(dir + "/install.log");
  const std::string manifest = readFile(buildDir + "/install_manifest.txt");
  for (const char* file : kBesideTheFolder) {
    EXPECT_EQ(run("test -e '" + prefix + "/" + file + "'"), 0) << file;
    EXPECT_EQ(countLines(manifest, prefix + "/" + file), 1) << file << "\n" << manifest;
  }
  EXPECT_EQ(shell("readlink '" + prefix + "/bin/quonixvr'"), "../lib/quonixvr/quonixvr");
  EXPECT_EQ(readFile(prefix + "/share/icons/hicolor/48x48/apps/quonixvr.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  const std::string entry = readFile(prefix + "/share/applications/quonixvr.desktop");
  for (const char* line : {"[Desktop Entry]\n", "\nExec=quonixvr %f\n", "\nIcon=quonixvr\n", "\nType=Application\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line << "\n" << entry;

  // A file of the user's in a shared folder of the prefix stays.
  ASSERT_EQ(run("touch '" + prefix + "/bin/users-own'"), 0);
  ASSERT_EQ(run("cmake --build '" + buildDir + "' --target uninstall >'" + dir + "/uninstall.log' 2>&1"), 0)
      << readFile(dir + "/uninstall.log");
  EXPECT_EQ(shell("cd '" + prefix + "' && find . ! -type d | sort"), "./bin/users-own") << readFile(dir + "/uninstall.log");
  EXPECT_EQ(run("test -e '" + prefix + "/lib/quonixvr'"), 1);
}

TEST(Install, TheDebianPackageRunsFromItsUnpackedTreeAndDpkgRemovesEveryFile) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  if (run("command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null") != 0)
    GTEST_SKIP() << "needs dpkg-deb and dpkg-shlibdeps (dpkg-dev)";
  const std::string buildDir = buildDirectory();
  const std::string dir = makeTempDir();
  ASSERT_EQ(run("cd '" + buildDir + "' && cpack -G DEB -B '" + dir + "/package' >'" + dir + "/cpack.log' 2>&1"), 0)
      << readFile(dir + "/cpack.log");
  const std::string deb = shell("ls '" + dir + "/package/'*.deb");
  ASSERT_EQ(deb.rfind(dir + "/package/quonixvr_", 0), 0u) << deb << readFile(dir + "/cpack.log");

  // Under /usr, nothing of the build tree, with the dependencies declared.
  const std::string contents = shell("dpkg-deb -c '" + deb + "' | awk '{print $6}'") + "\n";
  for (const char* file : kBesideTheFolder)
    EXPECT_NE(contents.find("./usr/" + std::string(file) + "\n"), std::string::npos) << file << "\n" << contents;
  EXPECT_EQ(shell("dpkg-deb -c '" + deb + "' | awk '$7 == \"->\" {print $6, $8}' | sort"),
            "./usr/bin/quonix-server ../lib/quonixvr/quonix-server\n"
            "./usr/bin/quonixvr ../lib/quonixvr/quonixvr\n"
            "./usr/bin/sce-info ../lib/quonixvr/sce-info\n"
            "./usr/bin/vrsim-info ../lib/quonixvr/vrsim-info");
  for (const char* file : {"quonixvr", "sce-info", "vrsim-info", "quonix-server", "config.ini", "sample_vr.sce"})
    EXPECT_NE(contents.find("./usr/lib/quonixvr/" + std::string(file) + "\n"), std::string::npos) << file;
  EXPECT_EQ(shell("dpkg-deb -c '" + deb + "' | grep -v ' \\./usr/' | wc -l"), "0") << contents;
  const std::string depends = shell("dpkg-deb -f '" + deb + "' Depends");
  for (const char* package : {"libqt5quick5", "libqt5core5a", "libvtk9.1", "qml-module-qtquick-controls",
                              "qml-module-qtquick-dialogs", "qml-module-qt-labs-settings"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << "\n" << depends;

  // Unpacked, the program runs the sample from there.
  const std::string root = dir + "/unpacked";
  ASSERT_EQ(run("dpkg-deb -x '" + deb + "' '" + root + "'"), 0);
  EXPECT_EQ(shell("grep -rlF '" + buildDir + "' '" + root + "'"), "");
  EXPECT_EQ(shell("'" + root + "/usr/bin/sce-info' --version"), shell("'" + buildDir + "/bin/sce-info' --version"));
  runInstalledSample(root + "/usr/bin", root + "/usr/lib/quonixvr/sample_vr.sce", dir);

  // Installed into a package database of its own and removed again: not a file, link or folder
  // of it is left.
  const std::string admin = dir + "/system/var/lib/dpkg";
  ASSERT_EQ(run("mkdir -p '" + admin + "/info' '" + admin + "/updates' && touch '" + admin + "/status'"), 0);
  // The package's scripts only run ldconfig (it holds a shared library): a stand-in here, outside
  // the new root, which has no shell.
  ASSERT_EQ(run("mkdir -p '" + dir + "/tools' && printf '#!/bin/sh\\nexit 0\\n' >'" + dir +
                "/tools/ldconfig' && chmod +x '" + dir + "/tools/ldconfig'"),
            0);
  const std::string dpkg = "PATH=\"" + dir + "/tools:$PATH:/usr/sbin:/sbin\" dpkg --root='" + dir +
                           "/system' --log=/dev/null --force-not-root --force-depends --force-script-chrootless ";
  ASSERT_EQ(run(dpkg + "-i '" + deb + "' >'" + dir + "/dpkg.log' 2>&1"), 0) << readFile(dir + "/dpkg.log");
  EXPECT_EQ(run("test -L '" + dir + "/system/usr/bin/quonixvr'"), 0);
  ASSERT_EQ(run(dpkg + "-r quonixvr >>'" + dir + "/dpkg.log' 2>&1"), 0) << readFile(dir + "/dpkg.log");
  EXPECT_EQ(shell("cd '" + dir + "/system' && find . -path ./var -prune -o -print"), ".") << readFile(dir + "/dpkg.log");
}
