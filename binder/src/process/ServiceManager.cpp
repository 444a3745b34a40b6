// Services without a daemon: each published instance is a listening socket in a service
// directory, held by a lock file that only a live server keeps locked. Lookups look in
// the user's directory first, then in the system one.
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

#include "base/Mutex.h"
#include "base/Export.h"
#include "parcels/Parcel.h"
#include "process/Access.h"
#include "process/Process.h"
#include "process/ServiceDirectory.h"
#include "sessions/Hello.h"
#include "sessions/Session.h"
#include "base/Log.h"
#include "objects/Status.h"

namespace binder_host::internal {
namespace {

constexpr int32_t kDefaultWaitMs = 10000;

// A service this process publishes: its listening socket waits in the runtime's loop.
struct Published {
  std::shared_ptr<ControlLoop::Listener> listener = std::make_shared<ControlLoop::Listener>();
  UniqueFd lock;  // locked for as long as we serve
  std::string socketPath;
};

Mutex gPublishedMutex;
std::map<std::string, std::shared_ptr<Published>>& published() {  // guarded by gPublishedMutex
  static auto* map = new std::map<std::string, std::shared_ptr<Published>>();
  return *map;
}

// Our own service is our own object, not a way round through a socket.
AIBinder* ownService(const char* instance) {
  MutexGuard lock(gPublishedMutex);
  auto it = published().find(instance);
  return it == published().end() ? nullptr
                                 : StrongRef::share(it->second->listener->root.get()).release();
}

// Why the calling thread's last lookup failed, for ABinderHost_lastLookupFailure.
thread_local std::string tLookupFailure;
RateLimitedLog gDeniedLog;
RateLimitedLog gDisbelievedLog;
RateLimitedLog gBusyLog;

// What a server that turned us away with STATUS_WOULD_BLOCK said of why.
std::string busyReason(const HelloReply& answer) {
  const std::string limit = std::to_string(answer.limit);
  switch (answer.refusal) {
    case HelloRefusal::kDescriptors:
      return "it is out of descriptors";
    case HelloRefusal::kUidGreeting:
      return "it has " + limit + " connections of uid " + std::to_string(::geteuid()) +
             " in their hello, its cap (BINDER_MAX_GREETING_PER_UID)";
    case HelloRefusal::kGreeting:
      return "it has " + limit + " connections in their hello, its cap (BINDER_MAX_GREETING)";
    case HelloRefusal::kPeerConnections:
      return "it has " + limit +
             " connections of this process, its cap (BINDER_MAX_PEER_CONNECTIONS)";
    default:
      return "it is busy";
  }
}

binder_status_t dialSession(const std::string& directory, const std::string& socketPath,
                            AIBinder** root);

// A lookup: the root of the service at socketPath. A live session with its server is
// reused (held open by the lookup while it asks); otherwise a new session is dialled,
// with an id of its own, so it can never be confused with one that is closing.
binder_status_t connectService(const std::string& directory, const std::string& socketPath,
                               AIBinder** root) {
  Process& process = Process::get();
  binder_status_t s = STATUS_DEAD_OBJECT;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Session> session;
    {
      // One dial at a time, so that two first lookups make one session, not two.
      MutexGuard dialing(process.dialMutex());
      session = process.pinnedSessionFor(socketPath);
      if (session == nullptr) return dialSession(directory, socketPath, root);
    }
    s = session->fetchRoot(root);
    session->unpin();
    if (s == STATUS_OK) return s;
    if (s != STATUS_DEAD_OBJECT) return s;
    // That server has gone, or another serves the name now: dial whoever is there.
  }
  return s;
}

binder_status_t dialSession(const std::string& directory, const std::string& socketPath,
                            AIBinder** root) {
  Process& process = Process::get();
  std::shared_ptr<Connection> connection;
  ReceivedMessage message;
  const SessionId id = newSessionId();
  Hello hello{HelloRole::kCalls, true, process.token(), id};
  // Nothing of ours, not even the hello, goes to a process we do not believe serves here.
  const PeerCheck believed = [&](const Connection& c) {
    return vetServer(directory, socketPath, c.peer(), &tLookupFailure);
  };
  if (binder_status_t s = dialService(socketPath, hello,
                                      dialDeadline(), &connection,
                                      &message, believed);
      s != STATUS_OK) {
    return s;
  }
  HelloReply answer;
  if (binder_status_t s = parseHelloReply(message, &answer); s != STATUS_OK) return s;
  if (answer.status == STATUS_WOULD_BLOCK) tLookupFailure = busyReason(answer);
  if (answer.status != STATUS_OK) return answer.status;
  auto session = std::make_shared<Session>(process, true, answer.token, id, connection->peer(),
                                           socketPath, answer.maxConnections, StrongRef());
  {
    AParcel parcel;
    if (session->receiveParcel(&message, &parcel) != STATUS_OK) {
      session->die("malformed hello reply");
      return STATUS_BAD_VALUE;
    }
    parcel.setPosition(kHelloReplyRootOffset);
    if (parcel.readBinder(root) != STATUS_OK) *root = nullptr;
  }
  if (*root == nullptr) {
    // No server of ours answers so. Keeping the connection would keep it and a session
    // that nothing uses, one more for every lookup.
    session->die("hello reply without a root");
    return STATUS_BAD_VALUE;
  }
  process.addDialled(session);
  session->addCallerConnection(connection);
  if (process.poolStarted()) {
    session->offerServedConnections(process.servedConnectionsPerSession());
  }
  return STATUS_OK;
}

// A refusal that waiting does not change: the server's policy, or a server we do not
// believe. A server that cannot take us now (STATUS_WOULD_BLOCK) is asked again.
bool refusal(binder_status_t s) {
  return s == STATUS_PERMISSION_DENIED || s == STATUS_INVALID_OPERATION;
}

// The directories a lookup looks in, in order, as words: "DIR" or "DIR or DIR".
std::string searched() {
  std::string words;
  for (const std::string& dir : lookupDirectories()) words += (words.empty() ? "" : " or ") + dir;
  return words;
}

// One look in each directory, the user's first: a name nobody serves in one is looked for
// in the next; any other failure ends the lookup, with one log line for a refusal.
binder_status_t lookupOnce(const char* instance, AIBinder** binder) {
  *binder = nullptr;
  std::string file;
  if (!encodeInstance(instance, &file)) return STATUS_BAD_VALUE;
  binder_status_t last = STATUS_NAME_NOT_FOUND;
  for (const std::string& dir : lookupDirectories()) {
    const std::string socketPath = dir + "/" + file;
    tLookupFailure.clear();
    last = connectService(dir, socketPath, binder);
    if (last == STATUS_OK) return last;
    if (last == STATUS_NAME_NOT_FOUND) continue;
    if (last == STATUS_PERMISSION_DENIED) {
      tLookupFailure = std::string("permission denied by ") + instance +
                       "'s access policy (its server in " + dir + " does not admit uid " +
                       std::to_string(::geteuid()) + ")";
      if (gDeniedLog.allow()) logLine("%s", tLookupFailure.c_str());
    } else if (last == STATUS_INVALID_OPERATION) {
      tLookupFailure = std::string("the server of ") + instance + " in " + dir +
                       " is not believed: " + tLookupFailure;
      if (gDisbelievedLog.allow()) logLine("%s", tLookupFailure.c_str());
    } else if (last == STATUS_WOULD_BLOCK && !tLookupFailure.empty()) {
      tLookupFailure = std::string("the server of ") + instance + " in " + dir +
                       " cannot take our connection now: " + tLookupFailure;
    }
    return last;
  }
  tLookupFailure = std::string("no server publishes ") + instance + " in " + searched();
  return last;
}

constexpr int64_t kSayWaitingAfterMs = 1000;

binder_status_t lookup(const char* instance, int32_t timeoutMs, AIBinder** binder) {
  *binder = nullptr;
  if (instance == nullptr) return STATUS_UNEXPECTED_NULL;
  if (AIBinder* own = ownService(instance); own != nullptr) {
    *binder = own;
    return STATUS_OK;
  }
  if (std::string file; !encodeInstance(instance, &file)) return STATUS_BAD_VALUE;
  // Watch before looking, so that a server appearing in between is not missed.
  UniqueFd watch;
  if (timeoutMs > 0) {
    watch = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (watch.valid()) {
      for (const std::string& dir : lookupDirectories()) {
        ::inotify_add_watch(watch.get(), dir.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE);
      }
    }
  }
  const int64_t start = monotonicMs();
  const int64_t deadline = start + std::max<int32_t>(timeoutMs, 0);
  bool saidWaiting = false;
  while (true) {
    const binder_status_t s = lookupOnce(instance, binder);
    if (s == STATUS_OK || refusal(s)) return s;
    const int64_t now = monotonicMs();
    const int64_t left = deadline - now;
    if (!saidWaiting && left > 0 && now - start >= kSayWaitingAfterMs) {
      // A wait of more than a second says what it waits for, once.
      saidWaiting = true;
      logLine("waiting up to %d ms more for a server of %s in %s", static_cast<int>(left),
              instance, searched().c_str());
    }
    if (left <= 0) {
      // Logged once, at the end of the wait, rather than at each try.
      if (s == STATUS_WOULD_BLOCK && !tLookupFailure.empty() && gBusyLog.allow()) {
        logLine("%s", tLookupFailure.c_str());
      }
      return s;
    }
    // Sleep until a directory changes; at most a little while, in case the watch could
    // not be set (a directory that does not exist yet) or the server's socket appeared
    // through a path we do not see.
    pollfd pfd{watch.get(), POLLIN, 0};
    ::poll(&pfd, watch.valid() ? 1 : 0, static_cast<int>(std::min<int64_t>(left, 250)));
    if (watch.valid()) {
      char events[4096];
      while (::read(watch.get(), events, sizeof(events)) > 0) {
      }
    }
  }
}

AIBinder* waitForService(const char* instance, int32_t timeoutMs) {
  AIBinder* binder = nullptr;
  lookup(instance, timeoutMs, &binder);
  return binder;
}

// Whether a file in the directory we publish in is ours (or missing), so that we may
// replace it; *why names its owner otherwise.
bool ours(const std::string& path, std::string* why) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (st.st_uid == ::geteuid()) return true;
  *why = path + " belongs to uid " + std::to_string(st.st_uid);
  return false;
}

// Whether the name's files in directory leave it to us: none, or our own. In a directory
// others may write in, the name belongs to its rightful servers alone: the directory's
// owner or root, who may remove another's files there, takes over what a process of
// another uid left once nothing holds its lock (*tookFrom: that uid). Anyone else, and
// anywhere else, another's file keeps the name.
bool mayTake(const std::string& directory, const std::string& socketPath,
             const std::string& lockPath, uid_t* tookFrom, std::string* why) {
  std::string lockWhy, socketWhy;
  const bool lockOurs = ours(lockPath, &lockWhy);
  const bool socketOurs = ours(socketPath, &socketWhy);
  if (lockOurs && socketOurs) return true;
  *why = lockOurs ? socketWhy : lockWhy;
  struct stat dir;
  if (::lstat(directory.c_str(), &dir) != 0 || !sharedDirectory(dir)) return false;
  const uid_t self = ::geteuid();
  if (self != dir.st_uid && self != 0) {
    *why += "; in " + directory + ", which others may write in, only its owner (uid " +
            std::to_string(dir.st_uid) + ") or root can take over what another uid left";
    return false;
  }
  struct stat left;
  if (::lstat((lockOurs ? socketPath : lockPath).c_str(), &left) != 0) return errno == ENOENT;
  *tookFrom = left.st_uid;
  if (!lockOurs) {
    if (lockHeld(lockPath)) {
      const pid_t holder = lockHolder(lockPath);
      *why += ", whose server" + (holder > 0 ? " (pid " + std::to_string(holder) + ")" : "") +
              " still holds it";
      return false;
    }
    if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT) {
      *why = "cannot remove " + lockPath + ", left by uid " + std::to_string(left.st_uid) + ": " +
             strerror(errno);
      return false;
    }
  }
  // Its socket, if it is another's too, is replaced when ours is moved into its place.
  return true;
}

// Binds the service's socket under a name of its own, gives it its mode and group, and
// only then moves it to its place: no client ever meets it half made.
binder_status_t bindService(const std::string& socketPath, const AccessPolicy& policy, int socket) {
  const std::string made = socketPath + "#new" + std::to_string(::getpid());
  ::unlink(made.c_str());
  sockaddr_un address;
  UniqueFd directoryHeld;
  if (binder_status_t s = socketAddress(made, &address, &directoryHeld); s != STATUS_OK) return s;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return statusFromErrno(errno);
  }
  mode_t mode = policy.socketMode();
  // The group a policy of one group names; a server outside it cannot give it away, and
  // then the socket is open to all (the check still admits only whom the policy names).
  if (mode == 0660 && ::chown(made.c_str(), static_cast<uid_t>(-1), policy.gids.front()) != 0) {
    mode = 0666;
  }
  if (::chmod(made.c_str(), mode) != 0 || ::listen(socket, SOMAXCONN) != 0 ||
      ::rename(made.c_str(), socketPath.c_str()) != 0) {
    const binder_status_t s = statusFromErrno(errno);
    ::unlink(made.c_str());
    return s;
  }
  return STATUS_OK;
}

binder_exception_t publish(AIBinder* binder, const char* instance) {
  if (binder == nullptr || binder->isRemote()) return EX_ILLEGAL_ARGUMENT;
  std::string file;
  if (!encodeInstance(instance, &file)) return EX_ILLEGAL_ARGUMENT;
  std::string directory, why;
  std::shared_ptr<const AccessPolicy> policy;
  if (!policyFor(instance, &policy, &why)) {
    logLine("cannot publish %s: %s", instance, why.c_str());
    return EX_ILLEGAL_ARGUMENT;
  }
  if (!publishDirectory(&directory, &why)) {
    logLine("cannot publish %s: %s", instance, why.c_str());
    return EX_ILLEGAL_STATE;
  }
  const std::string socketPath = directory + "/" + file;
  const std::string lockPath = socketPath + kLockSuffix;
  uid_t tookFrom = static_cast<uid_t>(-1);
  if (!mayTake(directory, socketPath, lockPath, &tookFrom, &why)) {
    logLine("cannot publish %s: %s", instance, why.c_str());
    return EX_ILLEGAL_STATE;
  }
  auto service = std::make_shared<Published>();
  service->socketPath = socketPath;
  service->listener->root = StrongRef::share(binder);
  service->listener->access = policy;
  // The lock decides who serves the name: a live server keeps it, a dead one loses it
  // with its process, and then its socket is a leftover that we replace.
  service->lock = UniqueFd(
      ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!service->lock.valid()) return EX_ILLEGAL_STATE;
  struct stat lockStat;
  if (::fstat(service->lock.get(), &lockStat) != 0 || lockStat.st_uid != ::geteuid()) {
    logLine("cannot publish %s: its lock file belongs to uid %u", instance,
            static_cast<unsigned>(lockStat.st_uid));
    return EX_ILLEGAL_STATE;
  }
  if (::flock(service->lock.get(), LOCK_EX | LOCK_NB) != 0) return EX_ILLEGAL_STATE;
  service->listener->socket = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!service->listener->socket.valid()) return EX_ILLEGAL_STATE;
  if (binder_status_t s = bindService(socketPath, *policy, service->listener->socket.get());
      s != STATUS_OK) {
    return s == STATUS_BAD_VALUE ? EX_ILLEGAL_ARGUMENT : EX_ILLEGAL_STATE;
  }
  if (tookFrom != static_cast<uid_t>(-1)) {
    logLine("took %s over in %s from uid %u, whose server has gone", instance, directory.c_str(),
            static_cast<unsigned>(tookFrom));
  }
  if (struct stat dir; ::lstat(directory.c_str(), &dir) == 0 && sharedDirectory(dir) &&
                       !rightfulServer(::geteuid(), dir)) {
    logLine("%s is published in %s, which others may write in: clients believe uid %u there "
            "only when they name it (BINDER_SERVICE_UID)",
            instance, directory.c_str(), static_cast<unsigned>(::geteuid()));
  }
  if (policy->namesOthers() && directory == userDirectory().path) {
    struct stat st;
    if (::stat(directory.c_str(), &st) == 0 && (st.st_mode & 0005) == 0) {
      logLine("%s admits others, but %s is closed to them: publish in %s (BINDER_PUBLISH=system)",
              instance, directory.c_str(), systemDirectory().c_str());
    }
  }
  {
    MutexGuard lock(gPublishedMutex);
    auto& slot = published()[instance];
    if (slot != nullptr) return EX_ILLEGAL_STATE;  // cannot happen: we hold the lock
    slot = service;
  }
  Process::get().loop().addListener(service->listener);
  return EX_NONE;
}

}  // namespace
}  // namespace binder_host::internal

using namespace binder_host::internal;

BINDER_API binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  return publish(binder, instance);
}

BINDER_API AIBinder* AServiceManager_checkService(const char* instance) {
  return waitForService(instance, 0);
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

BINDER_API binder_status_t ABinderHost_lookupService(const char* instance, int32_t timeoutMs,
                                                     AIBinder** binder) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  return lookup(instance, timeoutMs, binder);
}

BINDER_API const char* ABinderHost_lastLookupFailure(void) { return tLookupFailure.c_str(); }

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

BINDER_API const char* ABinderHost_serviceDirectory(void) { return userDirectory().path.c_str(); }

BINDER_API const char* ABinderHost_systemServiceDirectory(void) {
  return systemDirectory().c_str();
}

BINDER_API binder_status_t ABinderHost_setPublishDirectory(int32_t which) {
  if (which != ABINDERHOST_USER_DIRECTORY && which != ABINDERHOST_SYSTEM_DIRECTORY) {
    return STATUS_BAD_VALUE;
  }
  setPublishTarget(which == ABINDERHOST_SYSTEM_DIRECTORY ? PublishTarget::kSystem
                                                         : PublishTarget::kUser);
  return STATUS_OK;
}

BINDER_API binder_status_t ABinderHost_setServiceAccess(const char* instance, const uid_t* uids,
                                                        size_t uidCount, const gid_t* gids,
                                                        size_t gidCount) {
  if (instance == nullptr) return STATUS_UNEXPECTED_NULL;
  if ((uids == nullptr && uidCount != 0) || (gids == nullptr && gidCount != 0)) {
    return STATUS_UNEXPECTED_NULL;
  }
  if (std::string file; !encodeInstance(instance, &file)) return STATUS_BAD_VALUE;
  setPolicy(instance, std::vector<uid_t>(uids, uids + uidCount),
            std::vector<gid_t>(gids, gids + gidCount));
  return STATUS_OK;
}

BINDER_API void ABinderHost_setServiceUid(uid_t uid) { setNamedServiceUid(uid); }

BINDER_API binder_exception_t ABinderHost_addServiceWithAccess(AIBinder* binder,
                                                               const char* instance,
                                                               const uid_t* uids, size_t uidCount,
                                                               const gid_t* gids, size_t gidCount) {
  if (binder == nullptr || instance == nullptr) return EX_NULL_POINTER;
  switch (ABinderHost_setServiceAccess(instance, uids, uidCount, gids, gidCount)) {
    case STATUS_OK:
      return publish(binder, instance);
    case STATUS_UNEXPECTED_NULL:
      return EX_NULL_POINTER;
    default:
      return EX_ILLEGAL_ARGUMENT;
  }
}

BINDER_API bool ABinderHost_describeService(const char* instance, ABinderHost_ServiceInfo* info) {
  if (instance == nullptr || info == nullptr) return false;
  thread_local ServiceLocation tLocation;
  tLocation = locateService(instance);
  info->state = static_cast<int32_t>(tLocation.state);
  info->directory = tLocation.directory.c_str();
  info->socketPath = tLocation.socketPath.c_str();
  info->pid = tLocation.pid;
  info->uid = tLocation.uid;
  return !tLocation.socketPath.empty();
}

BINDER_API void ABinderHost_forEachPublishedService(void* context,
                                                    void (*callback)(const char*, void*)) {
  if (callback == nullptr) return;
  for (const std::string& name : liveInstances()) callback(name.c_str(), context);
}

BINDER_API binder_status_t ABinderHost_removeService(const char* instance) {
  if (instance == nullptr) return STATUS_UNEXPECTED_NULL;
  std::shared_ptr<Published> service;
  {
    MutexGuard lock(gPublishedMutex);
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
