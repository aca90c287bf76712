// Compressed scenes: unpacked into a private folder, never outside it, within the limits,
// and the folder goes with the reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "SceneArchive.h"
#include "SceneCorpus.h"
#include "SceneFormatHandler.h"
#include "kvg/DrawableSession.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SDBReader.h"

namespace {

// Uses lstat, so a path that is itself a symbolic link counts as present even when what it points
// to is gone, and a link left behind by an archive is still seen.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in the folder, without "." and "..". A folder that cannot be opened gives an empty list,
// the same answer as an empty folder.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Every test unpacks into a temporary folder of its own, which must end empty.
class Archives : public ::testing::Test {
 protected:
  // Each test gets a folder from mkdtemp, which creates it open to its owner alone, and TMPDIR is
  // pointed at it so that unpacked scenes land there, as the first test checks. If mkdtemp fails,
  // the ASSERT ends SetUp before TMPDIR is changed.
  void SetUp() override {
    // The old value is copied into a string at once, because the setenv below may replace the
    // environment entry this pointer reads.
    const char* old = std::getenv("TMPDIR");
    oldTmp = old ? old : "";
    char templ[] = "/tmp/quonix-archive-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    tmp = templ;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The limits in force before the test, put back in TearDown even when a test changed them and
    // then failed.
    defaults = SceneFormatHandler::getLimits();
  }
  // Order matters here: scenes are removed before the folder is checked, and rmdir only succeeds
  // on an empty folder, so anything left over stays on disk to be looked at.
  void TearDown() override {
    SceneFormatHandler::setLimits(defaults);
    SceneFormatHandler::removeUnpackedScenes();
    EXPECT_TRUE(entriesOf(tmp).empty()) << "left behind in " << tmp;
    ::rmdir(tmp.c_str());
    // A TMPDIR that was unset and one that was set to the empty string both end the test unset.
    if (oldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp.c_str(), 1);
  }
  // tmp is this test's folder; oldTmp is TMPDIR as it was before SetUp.
  std::string tmp, oldTmp;
  SceneFormatHandler::Limits defaults;
};

}  // namespace

// Each pass expects exactly one unpacked folder, so the first archive's folder must be gone before
// the second is unpacked, which the last two checks of each pass prove.
TEST_F(Archives, ACompressedSceneOpensAndItsFolderGoesWithTheReader) {
  for (const char* file : {"compressed.sce", "compressed.tar.gz"}) {
    std::string error;
    std::wstring scene = SceneFormatHandler::convertZippedScene(wide(corpus(file)), error);
    ASSERT_FALSE(scene.empty()) << file << ": " << error;
    const std::string path = StringHelper::toString(scene);
    // A prefix test on tmp plus '/': with the slash, a sibling folder such as tmp followed by "x"
    // does not pass.
    EXPECT_EQ(path.compare(0, tmp.size() + 1, tmp + "/"), 0) << path;
    EXPECT_TRUE(SceneFormatHandler::isUnpackedScene(scene));
    ASSERT_EQ(SceneFormatHandler::getUnpackedFolders().size(), 1u);
    const std::string folder = SceneFormatHandler::getUnpackedFolders()[0];
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the permission bits are compared, so the unpacked folder must be open to its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
      // The closing brace of this block destroys the reader, session and stream; the checks after
      // it expect the unpacked folder to vanish with them.
      kvg::SDBReader reader;
      ASSERT_EQ(reader.open(scene), 0) << reader.getLastError();
      kvg::DrawableSession session(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
      kvg::RendererNodeStream stream(session);
      Properties record;
      reader.getFrameRecord(0, 0, record);
      EXPECT_TRUE(reader.loadRecord(record, stream)) << reader.getLastError();
    }
    EXPECT_FALSE(exists(folder)) << folder;
    EXPECT_TRUE(SceneFormatHandler::getUnpackedFolders().empty());
  }
}

// A run killed with an open compressed scene cannot clean up: the next run removes its folder,
// but not those of processes still running.
TEST_F(Archives, FoldersOfKilledRunsAreRemovedThoseOfRunningOnesStay) {
  // The child unpacks a scene and then ends by SIGKILL, which runs no destructors or exit
  // handlers, so its folder stays behind as after a crashed run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 1 on a failed unpack lets the parent tell that case apart from the kill through
    // WIFSIGNALED.
    if (SceneFormatHandler::convertZippedScene(wide(corpus("compressed.sce"))).empty()) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not unpack";
  const std::vector<std::string> left = entriesOf(tmp);
  ASSERT_EQ(left.size(), 1u);
  // rfind at position 0 is a prefix test. The '-' after the pid keeps a folder of pid 123 from
  // matching when the child's pid is 12.
  EXPECT_EQ(left[0].rfind("quonix-scene-" + std::to_string(child) + "-", 0), 0u) << left[0];

  // This process's own folder, and one of a running process (the one that started the test).
  ASSERT_FALSE(SceneFormatHandler::convertZippedScene(wide(corpus("compressed.sce"))).empty());
  // getppid names the process that started this one, which runs for as long as the test does, so a
  // folder named for it belongs to a live process.
  const std::string running = tmp + "/quonix-scene-" + std::to_string(::getppid()) + "-abcdef";
  ASSERT_EQ(::mkdir(running.c_str(), 0700), 0);
  std::ofstream(running + "/scene.sce") << "kept";
  // Not one of these folders at all.
  const std::string other = tmp + "/quonix-scene-notes";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);

  // Expected: the killed child's folder goes, while the live parent's folder, the unrelated one
  // and this process's own folder all stay.
  SceneFormatHandler::removeAbandonedUnpackedScenes();
  EXPECT_FALSE(exists(tmp + "/" + left[0]));
  EXPECT_TRUE(exists(running + "/scene.sce"));
  EXPECT_TRUE(exists(other));
  ASSERT_EQ(SceneFormatHandler::getUnpackedFolders().size(), 1u);
  EXPECT_TRUE(exists(SceneFormatHandler::getUnpackedFolders()[0]));
  ::unlink((running + "/scene.sce").c_str());
  ::rmdir(running.c_str());
  ::rmdir(other.c_str());
}

// Old copies of the target files are removed first, so a file left by an earlier run cannot make
// the checks at the end fail.
TEST_F(Archives, CraftedArchivesAreRefusedAndWriteNothingOutside) {
  const std::string absoluteTarget = "/tmp/quonix_absolute_from_archive.txt";
  const std::string linkTarget = "/tmp/quonix_through_link.txt";
  ::unlink(absoluteTarget.c_str());
  ::unlink(linkTarget.c_str());
  const struct {
    const char* file;
    const char* message;
  } cases[] = {{"traversal.zip", "leads out of its folder"},
               {"absolute.tar.gz", "names an absolute path"},
               {"symlink.tar.gz", "is not a plain file or folder"},
               {"two_scenes.zip", "more than one scene file"},
               {"no_scene.zip", "no scene file"},
               {"garbage.sce", "Cannot read the archive"}};
  for (const auto& c : cases) {
    std::string error;
    // The two-argument form returns the reason in error; an empty result means the archive was
    // refused.
    EXPECT_TRUE(SceneFormatHandler::convertZippedScene(wide(corpus(c.file)), error).empty()) << c.file;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    EXPECT_TRUE(SceneFormatHandler::getUnpackedFolders().empty()) << c.file;
    EXPECT_TRUE(entriesOf(tmp).empty()) << c.file;
  }
  // Neither path may have been written through an absolute entry name or through a link.
  EXPECT_FALSE(exists(absoluteTarget));
  EXPECT_FALSE(exists(linkTarget));
  // The one-argument form keeps the reason for the calling thread.
  EXPECT_TRUE(SceneFormatHandler::convertZippedScene(wide(corpus("traversal.zip"))).empty());
  EXPECT_NE(SceneFormatHandler::getLastError().find("leads out of its folder"), std::string::npos);
}

// Limits is given as {entries, bytes per entry, bytes in total}, as the messages show: 100
// entries, 1 << 20 = 1048576 bytes per entry, 2 << 20 = 2097152 in total. The other fields are 1
// << 30 = 1073741824, so each case hits only one limit.
TEST_F(Archives, LimitsOnEntriesSizesAndTotalAreKept) {
  const struct {
    const char* file;
    SceneFormatHandler::Limits limits;
    const char* message;
  } cases[] = {
      {"many_entries.zip", {100, uint64_t(1) << 30, uint64_t(1) << 30}, "more than 100 entries"},
      {"oversized.zip", {1000, uint64_t(1) << 20, uint64_t(1) << 30}, "larger than 1048576 bytes"},
      {"oversized.zip", {1000, uint64_t(1) << 30, uint64_t(2) << 20}, "unpacks to more than 2097152 bytes"},
  };
  for (const auto& c : cases) {
    // setLimits changes the limits for the whole process; TearDown puts the defaults back even if
    // a case fails.
    SceneFormatHandler::setLimits(c.limits);
    std::string error;
    EXPECT_TRUE(SceneFormatHandler::convertZippedScene(wide(corpus(c.file)), error).empty()) << c.file;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    EXPECT_TRUE(entriesOf(tmp).empty()) << c.file;
  }
  // Within the default limits both archives unpack.
  SceneFormatHandler::setLimits(defaults);
  for (const char* file : {"many_entries.zip", "oversized.zip"}) {
    std::string error;
    EXPECT_FALSE(SceneFormatHandler::convertZippedScene(wide(corpus(file)), error).empty()) << error;
  }
  // Both unpacked folders stay tracked until removeUnpackedScenes below.
  EXPECT_EQ(SceneFormatHandler::getUnpackedFolders().size(), 2u);
  SceneFormatHandler::removeUnpackedScenes();
  EXPECT_TRUE(entriesOf(tmp).empty());
}

// splitEntryPath accepts a name only when every part is a plain name. "." and empty parts are
// dropped, and a backslash splits like '/'. A ".." part, a leading '/', a drive letter, or nothing
// left after dropping (as for "" and "./") refuses the name.
TEST(SceneArchive, EntryPathsStayInsideTheirFolder) {
  const struct {
    const char* name;
    bool accepted;
    std::vector<std::string> parts;
  } cases[] = {{"a/b.sce", true, {"a", "b.sce"}},
               {"./a//b", true, {"a", "b"}},
               {"a\\b", true, {"a", "b"}},
               {"a/../b", false, {}},
               {"..\\x", false, {}},
               {"/etc/passwd", false, {}},
               {"C:/x", false, {}},
               {"", false, {}},
               {"./", false, {}}};
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    std::string error;
    EXPECT_EQ(SceneArchive::splitEntryPath(c.name, parts, error), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(parts, c.parts) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}
