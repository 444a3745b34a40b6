// Services without a daemon: each published instance is a listening socket in the
// service directory, held by a lock file that only a live server keeps locked.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Export.h"
#include "parcels/Parcel.h"
#include "process/Process.h"
#include "sessions/Hello.h"
#include "sessions/Session.h"
#include "base/Log.h"
#include "objects/Status.h"

namespace binder_host::internal {
namespace {

constexpr int32_t kDefaultWaitMs = 10000;
constexpr size_t kMaxInstanceLength = 200;
constexpr const char* kLockSuffix = "#lock";  // '#' never appears in an encoded name

// An instance name becomes one file name: '/' and every byte outside a small safe set
// are written as %XX, so no name can reach outside the directory or name a lock file.
bool encodeInstance(const char* instance, std::string* file) {
  if (instance == nullptr) return false;
  const std::string name(instance);
  if (name.empty() || name.size() > kMaxInstanceLength || name.front() == '/') return false;
  // No "." or ".." as a part of the name, and no empty part.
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

// The directory, made once: $BINDER_SERVICE_DIR, else a folder of the user's runtime
// directory, else of /tmp. A directory we create gets mode 0700; one that exists must
// be a real directory, and in /tmp it must be ours and closed to others, or anyone could
// place sockets there for our clients to find.
struct Directory {
  std::string path;
  bool usable = false;
};

bool makeDirectory(const std::string& path, bool mustBePrivate) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (mustBePrivate && (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)) return false;
  return true;
}

const Directory& directory() {
  static const Directory* dir = [] {
    auto* d = new Directory();
    if (const char* configured = ::getenv("BINDER_SERVICE_DIR");
        configured != nullptr && configured[0] != '\0') {
      d->path = configured;
      // Make missing parents too, each 0700.
      for (size_t slash = d->path.find('/', 1); slash != std::string::npos;
           slash = d->path.find('/', slash + 1)) {
        ::mkdir(d->path.substr(0, slash).c_str(), 0700);
      }
      d->usable = makeDirectory(d->path, false);
    } else if (const char* runtime = ::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && runtime[0] == '/' && makeDirectory(runtime, true)) {
      d->path = std::string(runtime) + "/binder-services";
      d->usable = makeDirectory(d->path, true);
    } else {
      d->path = "/tmp/binder-services-" + std::to_string(::geteuid());
      d->usable = makeDirectory(d->path, true);
    }
    while (d->path.size() > 1 && d->path.back() == '/') d->path.pop_back();
    if (!d->usable) logLine("service directory %s is not usable", d->path.c_str());
    return d;
  }();
  return *dir;
}

bool servicePaths(const char* instance, std::string* socketPath, std::string* lockPath) {
  std::string file;
  if (!encodeInstance(instance, &file)) return false;
  const Directory& dir = directory();
  if (!dir.usable) return false;
  *socketPath = dir.path + "/" + file;
  *lockPath = *socketPath + kLockSuffix;
  return true;
}

// A service this process publishes: its listening socket waits in the runtime's loop.
struct Published {
  std::shared_ptr<ControlLoop::Listener> listener = std::make_shared<ControlLoop::Listener>();
  UniqueFd lock;  // locked for as long as we serve
  std::string socketPath;
};

std::mutex gPublishedMutex;
std::map<std::string, std::shared_ptr<Published>>& published() {  // guarded by gPublishedMutex
  static auto* map = new std::map<std::string, std::shared_ptr<Published>>();
  return *map;
}

// Our own service is our own object, not a way round through a socket.
AIBinder* ownService(const char* instance) {
  std::lock_guard<std::mutex> lock(gPublishedMutex);
  auto it = published().find(instance);
  return it == published().end() ? nullptr
                                 : StrongRef::share(it->second->listener->root.get()).release();
}

// A name is live while its lock is held.
bool lockHeld(const std::string& lockPath) {
  UniqueFd fd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return false;
  return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

AIBinder* dialSession(const std::string& socketPath);

// A lookup: the root of the service at socketPath. A live session with its server is
// reused (held open by the lookup while it asks); otherwise a new session is dialled,
// with an id of its own, so it can never be confused with one that is closing.
AIBinder* connectService(const std::string& socketPath) {
  Process& process = Process::get();
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Session> session;
    {
      // One dial at a time, so that two first lookups make one session, not two.
      std::lock_guard<std::mutex> dialing(process.dialMutex());
      session = process.pinnedSessionFor(socketPath);
      if (session == nullptr) return dialSession(socketPath);
    }
    AIBinder* root = nullptr;
    const binder_status_t s = session->fetchRoot(&root);
    session->unpin();
    if (s == STATUS_OK) return root;
    if (s != STATUS_DEAD_OBJECT) return nullptr;
    // That server has gone, or another serves the name now: dial whoever is there.
  }
  return nullptr;
}

AIBinder* dialSession(const std::string& socketPath) {
  Process& process = Process::get();
  std::shared_ptr<Connection> connection;
  ReceivedMessage message;
  const SessionId id = newSessionId();
  Hello hello{HelloRole::kCalls, true, process.token(), id};
  static const int64_t waitMs = settingFromEnvironment("BINDER_SERVICE_WAIT_MS", 10000, 0, INT32_MAX);
  if (dialService(socketPath, hello, monotonicMs() + std::max<int64_t>(waitMs, 100), &connection,
                  &message) != STATUS_OK) {
    return nullptr;
  }
  HelloReply answer;
  if (parseHelloReply(message, &answer) != STATUS_OK || answer.status != STATUS_OK) return nullptr;
  auto session = std::make_shared<Session>(process, true, answer.token, id, connection->peer(),
                                           socketPath, answer.maxConnections, StrongRef());
  AIBinder* root = nullptr;
  {
    AParcel parcel;
    if (session->receiveParcel(&message, &parcel) != STATUS_OK) {
      session->die("malformed hello reply");
      return nullptr;
    }
    parcel.setPosition(kHelloReplyRootOffset);
    if (parcel.readBinder(&root) != STATUS_OK) root = nullptr;
  }
  if (root == nullptr) {
    // No server of ours answers so. Keeping the connection would keep it and a session
    // that nothing uses, one more for every lookup.
    session->die("hello reply without a root");
    return nullptr;
  }
  process.addDialled(session);
  session->addCallerConnection(connection);
  if (process.poolStarted()) {
    session->offerServedConnections(process.servedConnectionsPerSession());
  }
  return root;
}

AIBinder* waitForService(const char* instance, int32_t timeoutMs) {
  if (instance == nullptr) return nullptr;
  if (AIBinder* own = ownService(instance); own != nullptr) return own;
  std::string socketPath, lockPath;
  if (!servicePaths(instance, &socketPath, &lockPath)) return nullptr;
  // Watch before looking, so that a server appearing in between is not missed.
  UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch.valid()) {
    ::inotify_add_watch(watch.get(), directory().path.c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE);
  }
  const int64_t deadline = monotonicMs() + std::max<int32_t>(timeoutMs, 0);
  while (true) {
    if (AIBinder* binder = connectService(socketPath); binder != nullptr) return binder;
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) return nullptr;
    // Sleep until the directory changes; at most a little while, in case the watch
    // could not be set or the server's socket appeared through a path we do not see.
    pollfd pfd{watch.get(), POLLIN, 0};
    ::poll(&pfd, watch.valid() ? 1 : 0, static_cast<int>(std::min<int64_t>(left, 250)));
    if (watch.valid()) {
      char events[4096];
      while (::read(watch.get(), events, sizeof(events)) > 0) {
      }
    }
  }
}

}  // namespace
}  // namespace binder_host::internal

using namespace binder_host::internal;

BINDER_API binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  if (binder == nullptr || binder->isRemote()) return EX_ILLEGAL_ARGUMENT;
  std::string socketPath, lockPath;
  std::string file;
  if (!encodeInstance(instance, &file)) return EX_ILLEGAL_ARGUMENT;
  if (!servicePaths(instance, &socketPath, &lockPath)) return EX_ILLEGAL_STATE;
  auto service = std::make_shared<Published>();
  service->socketPath = socketPath;
  service->listener->root = StrongRef::share(binder);
  // The lock decides who serves the name: a live server keeps it, a dead one loses it
  // with its process, and then its socket is a leftover that we replace.
  service->lock = UniqueFd(
      ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!service->lock.valid()) return EX_ILLEGAL_STATE;
  if (::flock(service->lock.get(), LOCK_EX | LOCK_NB) != 0) return EX_ILLEGAL_STATE;
  ::unlink(socketPath.c_str());
  service->listener->socket = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!service->listener->socket.valid()) return EX_ILLEGAL_STATE;
  sockaddr_un address;
  UniqueFd directoryHeld;
  if (socketAddress(socketPath, &address, &directoryHeld) != STATUS_OK) return EX_ILLEGAL_ARGUMENT;
  if (::bind(service->listener->socket.get(), reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 ||
      ::listen(service->listener->socket.get(), 128) != 0) {
    return EX_ILLEGAL_STATE;
  }
  {
    std::lock_guard<std::mutex> lock(gPublishedMutex);
    auto& slot = published()[instance];
    if (slot != nullptr) return EX_ILLEGAL_STATE;  // cannot happen: we hold the lock
    slot = service;
  }
  Process::get().loop().addListener(service->listener);
  return EX_NONE;
}

BINDER_API AIBinder* AServiceManager_checkService(const char* instance) {
  if (instance == nullptr) return nullptr;
  if (AIBinder* own = ownService(instance); own != nullptr) return own;
  std::string socketPath, lockPath;
  if (!servicePaths(instance, &socketPath, &lockPath)) return nullptr;
  return connectService(socketPath);
}

BINDER_API AIBinder* AServiceManager_waitForService(const char* instance) {
  int32_t timeoutMs = kDefaultWaitMs;
  if (const char* configured = ::getenv("BINDER_SERVICE_WAIT_MS"); configured != nullptr) {
    timeoutMs = static_cast<int32_t>(std::clamp(atol(configured), 0L, long{INT32_MAX}));
  }
  return waitForService(instance, timeoutMs);
}

BINDER_API AIBinder* AServiceManager_getService(const char* instance) {
  return AServiceManager_waitForService(instance);
}

BINDER_API AIBinder* ABinderHost_waitForService(const char* instance, int32_t timeoutMs) {
  return waitForService(instance, timeoutMs);
}

BINDER_API binder_status_t ABinderHost_serveConnection(int fd, AIBinder* root) {
  UniqueFd owned(fd);
  if (root == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!owned.valid()) return STATUS_BAD_VALUE;
  // Served as a service socket's connection is: its hello in the runtime's loop, its calls
  // on the pool, which starts now if it has not.
  auto connection = std::make_shared<Connection>(std::move(owned));
  Process::get().startPool();
  Process::get().loop().greet(connection, root);
  return STATUS_OK;
}

BINDER_API const char* ABinderHost_serviceDirectory(void) { return directory().path.c_str(); }

BINDER_API void ABinderHost_forEachPublishedService(void* context,
                                                    void (*callback)(const char*, void*)) {
  if (callback == nullptr || !directory().usable) return;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory().path.c_str()); dir != nullptr) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      if (file == "." || file == ".." || file.find('#') != std::string::npos) continue;
      std::string instance;
      if (!decodeInstance(file, &instance)) continue;
      struct stat st;
      const std::string path = directory().path + "/" + file;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      if (!lockHeld(path + kLockSuffix)) continue;  // left behind by a server that died
      names.push_back(instance);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) callback(name.c_str(), context);
}

BINDER_API binder_status_t ABinderHost_removeService(const char* instance) {
  if (instance == nullptr) return STATUS_UNEXPECTED_NULL;
  std::shared_ptr<Published> service;
  {
    std::lock_guard<std::mutex> lock(gPublishedMutex);
    auto it = published().find(instance);
    if (it == published().end()) return STATUS_NAME_NOT_FOUND;
    service = std::move(it->second);
    published().erase(it);
  }
  ::unlink(service->socketPath.c_str());
  Process::get().loop().removeListener(service->listener);
  // The lock goes last: until then nobody else may take the name.
  ::unlink((service->socketPath + kLockSuffix).c_str());
  return STATUS_OK;
}
