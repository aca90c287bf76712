/*
 * Tells a plain scene file from an archive or anything else, and unpacks archives into private
 * folders under the temporary directory that a process-wide registry keeps until they are
 * released, removed together, or the process exits. detectSceneFormat reads only the file's head;
 * convertZippedScene makes a folder whose name carries the process id, unpacks with the current
 * limits, requires exactly one .sce file and checks it with detectSceneFormat.
 * removeAbandonedUnpackedScenes clears such folders left by processes that no longer run. Limits
 * are shared under a mutex, while the last error is kept per thread.
 */
#include "SceneFormatHandler.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "SceneArchive.h"
#include "SceneFileText.h"
#include "kvg/SDBReader.h"
#include "StringHelper.h"

namespace {

// The unpacked folders of this process, removed at the latest when it exits.
class UnpackRegistry {
 public:
  // Runs during static destruction; setting destroyed makes registry() return null afterwards, so
  // later exit-time calls do nothing instead of touching a destroyed object.
  ~UnpackRegistry() {
    removeAll();
    destroyed = true;
  }
  static bool destroyed;

  void add(const std::string& folder) {
    std::lock_guard<std::mutex> guard(_mutex);
    _folders.push_back(folder);
  }
  // The kept folder that holds the path, or empty.
  std::string folderOf(const std::string& path) {
    std::lock_guard<std::mutex> guard(_mutex);
    for (const std::string& f : _folders)
      if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/') return f;
    return std::string();
  }
  void remove(const std::string& folder) {
    {
      std::lock_guard<std::mutex> guard(_mutex);
      for (auto it = _folders.begin(); it != _folders.end(); ++it)
        if (*it == folder) {
          _folders.erase(it);
          break;
        }
    }
    // The tree is removed outside the lock, so other callers are not blocked during the file walk.
    removeTree(folder);
  }
  void removeAll() {
    std::vector<std::string> folders;
    {
      std::lock_guard<std::mutex> guard(_mutex);
      // Swapping empties the list under the lock; the folders are then removed without holding it.
      folders.swap(_folders);
    }
    for (const std::string& f : folders) removeTree(f);
  }
  std::vector<std::string> folders() {
    std::lock_guard<std::mutex> guard(_mutex);
    return _folders;
  }

  // FTW_DEPTH visits a folder's contents before the folder, so remove() on it finds it empty;
  // FTW_PHYS removes links themselves rather than what they point to. Errors are ignored and 0
  // keeps the walk going; 16 caps the open descriptors.
  static void removeTree(const std::string& folder) {
    // Depth first and without following links.
    ::nftw(
        folder.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
          ::remove(p);
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _folders;
};

bool UnpackRegistry::destroyed = false;

UnpackRegistry* registry() {
  static UnpackRegistry r;
  // Null once the static has been destroyed at exit.
  return UnpackRegistry::destroyed ? nullptr : &r;
}

std::mutex limitsMutex;
SceneFormatHandler::Limits currentLimits;
// Per thread, so the one-argument convertZippedScene on one thread does not overwrite another
// thread's error.
thread_local std::string lastError;

bool hasPrefix(const std::string& data, size_t offset, const char* magic, size_t length) {
  return data.size() >= offset + length && std::memcmp(data.data() + offset, magic, length) == 0;
}

bool isArchive(const std::string& head) {
  // The tar mark sits at offset 257, so it is only seen once at least 262 bytes have been read.
  return hasPrefix(head, 0, "PK\x03\x04", 4) || hasPrefix(head, 0, "PK\x05\x06", 4) ||  // zip, empty zip
         hasPrefix(head, 0, "\x1f\x8b", 2) ||                                           // gzip
         hasPrefix(head, 0, "BZh", 3) ||                                                // bzip2
         hasPrefix(head, 0, "\xfd" "7zXZ\x00", 6) ||                                    // xz
         hasPrefix(head, 257, "ustar", 5);                                              // tar
}

std::string tempBase() {
  const char* t = std::getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// The private folders are named kUnpackPrefix + the unpacking process's id + "-" + a unique part.
const char* const kUnpackPrefix = "quonix-scene-";

// The process id in a private folder's name, 0 when the name is not one.
pid_t unpackingProcess(const std::string& name) {
  const size_t prefix = std::strlen(kUnpackPrefix);
  if (name.compare(0, prefix, kUnpackPrefix) != 0) return 0;
  size_t end = prefix;
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  // "quonix-scene-1234-ab" gives 1234; no digits, more than 9 digits (keeping stol in range) or no
  // '-' after them gives 0.
  if (end == prefix || end - prefix > 9 || end >= name.size() || name[end] != '-') return 0;
  return pid_t(std::stol(name.substr(prefix, end - prefix)));
}

bool endsWithSce(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // Compared in lower case, so "A.SCE" counts.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".sce";
}

}  // namespace

int SceneFormatHandler::detectSceneFormat(const std::wstring& widePath, std::ostream& diagnostics) {
  const std::string path = StringHelper::toString(widePath);
  struct stat st;
  // An empty path counts as missing without calling stat; other stat failures than ENOENT mean it
  // cannot be opened.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return errno == ENOENT || path.empty() ? FileMissing : CannotOpen;
  if (!S_ISREG(st.st_mode)) return CannotOpen;
  std::ifstream in(path, std::ios::binary);
  if (!in) return CannotOpen;
  // Comments may stand before the "format" line, so the head runs up to the first entry (within
  // the size a scene file may have).
  std::string head;
  std::string chunk(64 * 1024, '\0');
  // The archive check runs on the whole head so far; reading stops at end of file, at a NUL byte,
  // once the first entry is found, or at the largest scene file size.
  do {
    in.read(&chunk[0], std::streamsize(chunk.size()));
    if (in.bad()) return CannotOpen;
    head.append(chunk, 0, size_t(in.gcount()));
    if (isArchive(head)) return ZippedScene;
    if (head.find('\0') != std::string::npos) break;  // binary: no scene, whatever follows
  } while (in && SceneFileText::headLength(head) == std::string::npos && head.size() < kvg::SDBReader::MaxSceneFileBytes);
  if (head.empty()) {
    diagnostics << "The file is empty.";
    return UnknownFormat;
  }
  const size_t headLength = SceneFileText::headLength(head);
  // Only the text before the first entry is judged.
  if (headLength != std::string::npos) head.resize(headLength);
  std::string reason;
  if (SceneFileText::looksLikeScene(head, reason)) return PlainScene;
  diagnostics << reason;
  return UnknownFormat;
}

std::wstring SceneFormatHandler::convertZippedScene(const std::wstring& path) {
  std::string error;
  std::wstring result = convertZippedScene(path, error);
  lastError = error;
  return result;
}

std::wstring SceneFormatHandler::convertZippedScene(const std::wstring& widePath, std::string& error) {
  error.clear();
  UnpackRegistry* r = registry();
  if (!r) {
    error = "The program is ending";
    return std::wstring();
  }
  const std::string archive = StringHelper::toString(widePath);
  std::string templ = tempBase() + "/" + kUnpackPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(&templ[0])) {
    error = std::string("Cannot create a folder to unpack into: ") + std::strerror(errno);
    return std::wstring();
  }
  const std::string folder = templ;
  // Registered before unpacking, so a partly unpacked folder is removed on failure or at exit.
  r->add(folder);
  std::vector<std::string> files;
  std::string scene;
  if (SceneArchive::unpack(archive, folder, getLimits(), files, error)) {
    for (const std::string& f : files)
      if (endsWithSce(f)) {
        // A second .sce file is an error and ends the search.
        if (!scene.empty()) {
          error = "The archive holds more than one scene file";
          break;
        }
        scene = f;
      }
    if (error.empty() && scene.empty()) error = "The archive holds no scene file (.sce)";
    if (error.empty()) {
      std::ostringstream diagnostics;
      // The one scene file must itself be plain, not another archive or unknown data.
      if (detectSceneFormat(StringHelper::toWString(folder + "/" + scene), diagnostics) != PlainScene)
        error = "The scene file in the archive is not a plain scene file";
    }
  }
  if (!error.empty()) {
    // Any failure removes the whole folder and returns an empty path.
    r->remove(folder);
    return std::wstring();
  }
  // The returned path lies inside the registered folder, so folderOf finds it for isUnpackedScene
  // and releaseUnpackedScene.
  return StringHelper::toWString(folder + "/" + scene);
}

std::string SceneFormatHandler::getLastError() { return lastError; }

bool SceneFormatHandler::isUnpackedScene(const std::wstring& path) {
  UnpackRegistry* r = registry();
  return r && !r->folderOf(StringHelper::toString(path)).empty();
}

void SceneFormatHandler::releaseUnpackedScene(const std::wstring& path) {
  UnpackRegistry* r = registry();
  if (!r) return;
  std::string folder = r->folderOf(StringHelper::toString(path));
  if (!folder.empty()) r->remove(folder);
}

void SceneFormatHandler::removeUnpackedScenes() {
  if (UnpackRegistry* r = registry()) r->removeAll();
}

void SceneFormatHandler::removeAbandonedUnpackedScenes() {
  const std::string base = tempBase();
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = unpackingProcess(entry->d_name);
    // A process that exists, of whatever user, still owns its folder (EPERM: another user's).
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string folder = base + "/" + entry->d_name;
    struct stat st;
    // lstat does not follow a link of that name; only real folders owned by the effective user are
    // taken.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      abandoned.push_back(folder);
  }
  ::closedir(dir);
  // Removal waits until the listing is closed so the folder being read is not changed during
  // readdir.
  for (const std::string& folder : abandoned) UnpackRegistry::removeTree(folder);
}

std::vector<std::string> SceneFormatHandler::getUnpackedFolders() {
  UnpackRegistry* r = registry();
  return r ? r->folders() : std::vector<std::string>();
}

SceneFormatHandler::Limits SceneFormatHandler::getLimits() {
  std::lock_guard<std::mutex> guard(limitsMutex);
  // A copy, so callers never read the shared value outside the lock.
  return currentLimits;
}

void SceneFormatHandler::setLimits(const Limits& limits) {
  std::lock_guard<std::mutex> guard(limitsMutex);
  currentLimits = limits;
}
