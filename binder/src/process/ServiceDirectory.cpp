// The service directories, the encoding of instance names, and what a directory tells
// about the servers in it.
#include "process/ServiceDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "base/Log.h"
#include "base/UniqueFd.h"
#include "process/Access.h"

namespace binder_host::internal {
namespace {

constexpr size_t kMaxInstanceLength = 200;
constexpr const char* kDefaultSystemDirectory = "/run/binder-services";

// Ours alone, or missing (then made so when a server publishes).
bool oursAloneOrMissing(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool makeDirectory(const std::string& path, bool mustBePrivate) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (mustBePrivate && (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)) return false;
  return true;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// 0 unset, else 1 + the target the host call chose.
std::atomic<int> gPublishTarget{0};

PublishTarget publishTarget() {
  if (const int chosen = gPublishTarget.load(); chosen != 0) {
    return static_cast<PublishTarget>(chosen - 1);
  }
  const char* setting = ::getenv("BINDER_PUBLISH");
  return setting != nullptr && strcmp(setting, "system") == 0 ? PublishTarget::kSystem
                                                              : PublishTarget::kUser;
}

}  // namespace

bool encodeInstance(const char* instance, std::string* file) {
  if (instance == nullptr) return false;
  const std::string name(instance);
  if (name.empty() || name.size() > kMaxInstanceLength || name.front() == '/') return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  file->clear();
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@' || c == ':' || c == '+') {
      file->push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      snprintf(escaped, sizeof(escaped), "%%%02X", c);
      file->append(escaped);
    }
  }
  return true;
}

bool decodeInstance(const std::string& file, std::string* instance) {
  instance->clear();
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '%') {
      instance->push_back(file[i]);
      continue;
    }
    if (i + 2 >= file.size()) return false;
    char hex[3] = {file[i + 1], file[i + 2], 0};
    char* end = nullptr;
    const long value = strtol(hex, &end, 16);
    if (end != hex + 2 || value <= 0) return false;
    instance->push_back(static_cast<char>(value));
    i += 2;
  }
  return true;
}

// The path is worked out once and nothing is made for it until a server publishes: a
// lookup or a listing must not leave directories behind. A default directory is used only
// while it is ours and closed to others, or anyone could place sockets there for our
// clients to find; a configured one is checked by each lookup, as every directory is.
const Directory& userDirectory() {
  static const Directory* dir = [] {
    auto* d = new Directory();
    if (const char* configured = ::getenv("BINDER_SERVICE_DIR");
        configured != nullptr && configured[0] != '\0') {
      d->path = configured;
      d->configured = true;
    } else if (const char* runtime = ::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && runtime[0] == '/' && oursAloneOrMissing(runtime)) {
      d->path = std::string(runtime) + "/binder-services";
    } else {
      d->path = "/tmp/binder-services-" + std::to_string(::geteuid());
    }
    d->path = withoutTrailingSlash(d->path);
    return d;
  }();
  return *dir;
}

bool userDirectoryUsable(bool make) {
  const Directory& d = userDirectory();
  static std::once_flag logged;
  bool usable;
  if (make) {
    if (d.configured) {
      // Missing parents too, each 0700.
      for (size_t slash = d.path.find('/', 1); slash != std::string::npos;
           slash = d.path.find('/', slash + 1)) {
        ::mkdir(d.path.substr(0, slash).c_str(), 0700);
      }
    } else if (const size_t slash = d.path.rfind('/'); slash > 0) {
      ::mkdir(d.path.substr(0, slash).c_str(), 0700);  // $XDG_RUNTIME_DIR itself
    }
    usable = makeDirectory(d.path, !d.configured);
    if (!usable)
      std::call_once(logged,
                     [&] { logLine("service directory %s is not usable", d.path.c_str()); });
    return usable;
  }
  struct stat st;
  if (::lstat(d.path.c_str(), &st) != 0) return false;  // nothing is published there
  usable = S_ISDIR(st.st_mode) &&
           (d.configured || (st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0));
  if (!usable)
    std::call_once(logged, [&] { logLine("service directory %s is not usable", d.path.c_str()); });
  return usable;
}

const std::string& systemDirectory() {
  static const std::string* path = [] {
    const char* configured = ::getenv("BINDER_SYSTEM_SERVICE_DIR");
    return new std::string(withoutTrailingSlash(
        configured != nullptr && configured[0] == '/' ? configured : kDefaultSystemDirectory));
  }();
  return *path;
}

std::vector<std::string> lookupDirectories() {
  std::vector<std::string> dirs;
  if (userDirectoryUsable(false)) dirs.push_back(userDirectory().path);
  if (dirs.empty() || dirs.front() != systemDirectory()) dirs.push_back(systemDirectory());
  return dirs;
}

void setPublishTarget(PublishTarget target) { gPublishTarget.store(static_cast<int>(target) + 1); }

bool publishDirectory(std::string* path, std::string* why) {
  if (publishTarget() == PublishTarget::kUser) {
    if (!userDirectoryUsable(true)) {
      *why = "service directory " + userDirectory().path + " is not usable";
      return false;
    }
    *path = userDirectory().path;
    return true;
  }
  *path = systemDirectory();
  // Made open to every client but written only by us; normally the administrator or the
  // service manager makes it, with the owner and group it should have.
  if (::mkdir(path->c_str(), 0755) == 0) {
    ::chmod(path->c_str(), 0755);  // whatever the umask took away
  } else if (errno != EEXIST) {
    *why = "cannot make " + *path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) {
    *why = "cannot look at " + *path + ": " + strerror(errno);
    return false;
  }
  std::string reason;
  if (!directoryTrusted(st, &reason)) {
    *why = *path + " would not be believed by clients: " + reason;
    return false;
  }
  const bool sharedSticky = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!sharedSticky && st.st_uid != ::geteuid()) {
    *why = *path + " belongs to uid " + std::to_string(st.st_uid) +
           ": clients would not believe a server of uid " + std::to_string(::geteuid()) + " in it";
    return false;
  }
  return true;
}

pid_t lockHolder(const std::string& lockPath) {
  struct stat st;
  if (::stat(lockPath.c_str(), &st) != 0) return -1;
  // The kernel lists every flock with its holder and the file's device and inode:
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has "->" after the
  // number and is skipped.
  char wanted[64];
  snprintf(wanted, sizeof(wanted), "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, pid, file;
    if (!(fields >> id >> kind >> advisory >> mode >> pid >> file)) continue;
    if (kind != "FLOCK" || file != wanted) continue;
    const long value = atol(pid.c_str());
    if (value > 0) return static_cast<pid_t>(value);
  }
  return -1;
}

bool lockHeld(const std::string& lockPath) {
  UniqueFd fd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    // Another user's lock file, closed to us: the kernel's list of locks still tells.
    return errno == EACCES && lockHolder(lockPath) > 0;
  }
  return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

ServiceLocation locateService(const char* instance) {
  ServiceLocation found;
  std::string file;
  const std::vector<std::string> dirs = lookupDirectories();
  found.directory = dirs.front();
  if (!encodeInstance(instance, &file)) return found;
  found.socketPath = found.directory + "/" + file;
  bool died = false;
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + file;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (lockHeld(path + kLockSuffix)) {
      found.state = ServiceLocation::kLive;
      found.directory = dir;
      found.socketPath = path;
      found.pid = lockHolder(path + kLockSuffix);
      found.uid = st.st_uid;
      return found;
    }
    // Left behind by a server that died: a lookup goes on to the next directory.
    if (!died) {
      died = true;
      found.state = ServiceLocation::kDied;
      found.directory = dir;
      found.socketPath = path;
      found.uid = st.st_uid;
    }
  }
  return found;
}

std::vector<std::string> liveInstances() {
  std::set<std::string> names;
  for (const std::string& path : lookupDirectories()) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) continue;
    while (dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      if (file == "." || file == ".." || file.find('#') != std::string::npos) continue;
      std::string instance;
      if (!decodeInstance(file, &instance)) continue;
      struct stat st;
      const std::string socket = path + "/" + file;
      if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      if (!lockHeld(socket + kLockSuffix)) continue;  // left behind by a server that died
      names.insert(instance);
    }
    ::closedir(dir);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace binder_host::internal
