// Access policies of published services and the client's check of who serves it.
#include "process/Access.h"

#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "base/Mutex.h"
#include "base/Log.h"

namespace binder_host::internal {
namespace {

// Refused connections not yet logged, by uid and reason, with the last one's pid. A few
// keys at most; refusals past them are counted together.
struct Refusals {
  long count = 0;
  pid_t lastPid = 0;
};
constexpr size_t kRefusalKeys = 8;
// Covers the table, the overflow count and the time of the last log. The log lines themselves are
// written after it is released, from a copy swapped out.
Mutex gRefusalsMutex;
std::map<std::pair<uid_t, std::string>, Refusals>& refusals() {  // guarded by gRefusalsMutex
  // Allocated once and never freed, so a refusal noted while static destructors run still finds
  // the map.
  static auto* map = new std::map<std::pair<uid_t, std::string>, Refusals>();
  return *map;
}
long gOtherRefusals = 0;                    // guarded by gRefusalsMutex
// Far enough back that the first refusal is logged at once, yet half of the minimum, so that
// subtracting it from the current time does not overflow as INT64_MIN would.
int64_t gRefusalsLoggedMs = INT64_MIN / 2;  // guarded by gRefusalsMutex

// Strips spaces and tabs only; other white space stays. Text made of nothing else becomes empty,
// which parseAccess skips as an entry.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole decimal number that fits an id, and is not the (id_t)-1 that means "none".
bool idNumber(const std::string& text, uint32_t* id) {
  // Ten digits are enough for 4294967295 and keep strtoull far from overflow, so its result needs
  // no errno check.
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long value = strtoull(text.c_str(), nullptr, 10);
  // 4294967294 is the largest id accepted; 4294967295 is (id_t)-1.
  if (value >= UINT32_MAX) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

// A number, or the name of an entry that lookup (getpwnam_r or getgrnam_r) finds with a
// buffer of bufferSize bytes; *id is then the entry's field.
template <typename Entry, typename Id, typename Lookup>
bool idOf(const std::string& name, Lookup lookup, Id Entry::*field, size_t bufferSize, Id* id) {
  // Digits are taken as an id without a lookup, so the id need not belong to an existing account,
  // and an account whose name is all digits cannot be reached by name.
  if (idNumber(name, id)) return true;
  Entry entry;
  Entry* found = nullptr;
  std::vector<char> buffer(bufferSize);
  // A missing entry is a zero result with found left null; a nonzero result is an error, a buffer
  // that is too short among them. Both count as no such name.
  if (lookup(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return false;
  }
  *id = found->*field;
  return true;
}

bool userId(const std::string& name, uid_t* uid) {
  return idOf(name, getpwnam_r, &passwd::pw_uid, 16384, uid);
}

bool groupId(const std::string& name, gid_t* gid) {
  // A group entry carries its member list, hence more room than for a user.
  return idOf(name, getgrnam_r, &group::gr_gid, 65536, gid);
}

Mutex gPoliciesMutex;
std::map<std::string, AccessPolicy>& policies() {  // guarded by gPoliciesMutex
  static auto* map = new std::map<std::string, AccessPolicy>();
  return *map;
}

// The uid named by the host call, once made; until then the setting's.
struct NamedUid {
  // Stays true when the text names no user, with valid false: namedServiceUid needs to tell
  // "nothing asked for" from "asked for nobody".
  bool named = false;
  bool valid = true;
  uid_t uid = static_cast<uid_t>(-1);
  std::string text;
};
std::atomic<bool> gNamedByCall{false};
std::atomic<uid_t> gNamedUid{static_cast<uid_t>(-1)};

const NamedUid& namedBySetting() {
  // The environment is read on the first call only; later changes to the variable have no effect,
  // and a bad value is logged once.
  static const NamedUid* named = [] {
    auto* n = new NamedUid();
    const char* text = ::getenv("BINDER_SERVICE_UID");
    if (text == nullptr || text[0] == '\0') return n;
    n->named = true;
    n->text = text;
    n->valid = userId(trimmed(text), &n->uid);
    if (!n->valid) logLine("BINDER_SERVICE_UID=%s names no user: no server is believed", text);
    return n;
  }();
  return *named;
}

}  // namespace

// The owner's own uid in the list does not count as another, but any gid does, even the owner's
// own group.
bool AccessPolicy::namesOthers() const {
  return std::any_of(uids.begin(), uids.end(), [this](uid_t u) { return u != owner; }) ||
         !gids.empty();
}

// The mode is only the coarse gate, since a file has one group and no list of uids. With owner
// 1000, uids {1000} give 0600, one gid gives 0660 (which helps only if the socket file has that
// group), and two gids or a foreign uid give 0666, leaving the choice to admitPeer.
mode_t AccessPolicy::socketMode() const {
  const bool otherUids =
      std::any_of(uids.begin(), uids.end(), [this](uid_t u) { return u != owner; });
  if (!otherUids && gids.empty()) return 0600;
  if (!otherUids && gids.size() == 1) return 0660;
  return 0666;
}

// The owner is admitted without being listed. Root gets no exception here: uid 0 has to be the
// owner or in the list.
bool AccessPolicy::admitsUid(uid_t uid) const {
  return uid == owner || std::find(uids.begin(), uids.end(), uid) != uids.end();
}

bool AccessPolicy::admitsGroup(gid_t gid) const {
  return std::find(gids.begin(), gids.end(), gid) != gids.end();
}

// Appends to the lists already in *policy, and on failure leaves there the entries read before the
// bad one. Null text reads as empty and adds nothing.
bool parseAccess(const char* text, AccessPolicy* policy, std::string* error) {
  const std::string all = text != nullptr ? text : "";
  size_t start = 0;
  // For "a,b" the commas are taken at 1 and then at the end, 3, so start goes 0, 2, 4 and the loop
  // ends past the size of 3.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    const std::string entry = trimmed(all.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    // Only the name is trimmed after the split: "uid: 5" is accepted, "uid :5" is not. An entry
    // without a colon gets an empty kind and ends in the last branch.
    const std::string kind = colon == std::string::npos ? "" : entry.substr(0, colon);
    const std::string name = colon == std::string::npos ? "" : trimmed(entry.substr(colon + 1));
    if (kind == "uid" || kind == "user") {
      uid_t uid;
      if (!userId(name, &uid)) {
        *error = "\"" + entry + "\" names no user";
        return false;
      }
      policy->uids.push_back(uid);
    } else if (kind == "gid" || kind == "group") {
      gid_t gid;
      if (!groupId(name, &gid)) {
        *error = "\"" + entry + "\" names no group";
        return false;
      }
      policy->gids.push_back(gid);
    } else {
      *error = "\"" + entry + "\" is neither uid:ID nor gid:ID";
      return false;
    }
  }
  return true;
}

bool policyFor(const std::string& instance, std::shared_ptr<const AccessPolicy>* out,
               std::string* error) {
  // A fresh copy for each call: a later setPolicy does not alter a policy already handed out. On
  // failure *out is left as it was.
  auto policy = std::make_shared<AccessPolicy>();
  bool set = false;
  {
    MutexGuard lock(gPoliciesMutex);
    // Looked up with find, because operator[] would enter an empty policy that then hides the
    // environment's setting for this instance.
    auto it = policies().find(instance);
    if (it != policies().end()) {
      *policy = it->second;
      set = true;
    }
  }
  if (!set) {
    if (const char* setting = ::getenv("BINDER_SERVICE_ACCESS"); setting != nullptr) {
      if (!parseAccess(setting, policy.get(), error)) {
        *error = "BINDER_SERVICE_ACCESS: " + *error;
        return false;
      }
    }
  }
  policy->instance = instance;
  // Filled in here for either source, as neither setPolicy nor parseAccess sets the owner.
  policy->owner = ::geteuid();
  *out = std::move(policy);
  return true;
}

// Replaces both lists rather than adding to them. Two empty lists still make an entry, so the
// instance then admits its owner alone, whatever BINDER_SERVICE_ACCESS says.
void setPolicy(const std::string& instance, std::vector<uid_t> uids, std::vector<gid_t> gids) {
  MutexGuard lock(gPoliciesMutex);
  AccessPolicy& policy = policies()[instance];
  policy.uids = std::move(uids);
  policy.gids = std::move(gids);
}

bool admitPeer(const AccessPolicy& policy, const Connection& connection) {
  const ucred& peer = connection.peer();
  if (policy.admitsUid(peer.uid)) return true;
  if (!policy.gids.empty()) {
    if (policy.admitsGroup(peer.gid)) return true;
    // The peer's supplementary groups as they were when it connected. The kernel says
    // how many there are when the buffer is short; it never holds more than NGROUPS_MAX.
    std::vector<gid_t> groups(32);
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    int r = ::getsockopt(connection.fd(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length);
    // The limit bounds the allocation. A peer in 40 groups overflows the first 128 bytes, length
    // comes back as 160, and the second call has room for all 40.
    if (r != 0 && errno == ERANGE && length <= NGROUPS_MAX * sizeof(gid_t)) {
      groups.resize(length / sizeof(gid_t));
      r = ::getsockopt(connection.fd(), SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length);
    }
    if (r == 0) {
      // Cuts off the part of the buffer that was not filled: its zeros would otherwise be compared
      // as gid 0.
      groups.resize(std::min<size_t>(groups.size(), length / sizeof(gid_t)));
      for (const gid_t g : groups) {
        if (policy.admitsGroup(g)) return true;
      }
    }
  }
  return false;
}

void noteRefusal(const ucred& peer, const std::string& reason) {
  {
    MutexGuard lock(gRefusalsMutex);
    auto key = std::make_pair(peer.uid, reason);
    auto it = refusals().find(key);
    // Only a new key is turned away when the table is full; keys already in it go on counting.
    if (it == refusals().end() && refusals().size() >= kRefusalKeys) {
      ++gOtherRefusals;
    } else {
      Refusals& counted = refusals()[std::move(key)];
      ++counted.count;
      counted.lastPid = peer.pid;
    }
  }
  // Called after the lock's scope has closed, since logRefusals takes the same mutex.
  logRefusals();
}

// Logs what has gathered, at most once a second. Returns the milliseconds until the rest is due,
// or -1 when nothing is waiting; held refusals come out only when it is called again.
int64_t logRefusals() {
  std::map<std::pair<uid_t, std::string>, Refusals> due;
  long others = 0;
  {
    MutexGuard lock(gRefusalsMutex);
    if (refusals().empty() && gOtherRefusals == 0) return -1;
    const int64_t now = monotonicMs();
    // Logged at 5000 and called at 5300, it returns 700.
    if (now - gRefusalsLoggedMs < 1000) return gRefusalsLoggedMs + 1000 - now;
    gRefusalsLoggedMs = now;
    due.swap(refusals());
    others = std::exchange(gOtherRefusals, 0);
  }
  for (const auto& [key, counted] : due) {
    if (counted.count == 1) {
      logLine("refused a connection from pid %d uid %u: %s", static_cast<int>(counted.lastPid),
              static_cast<unsigned>(key.first), key.second.c_str());
    } else {
      logLine("refused %ld connections from uid %u (last pid %d): %s", counted.count,
              static_cast<unsigned>(key.first), static_cast<int>(counted.lastPid),
              key.second.c_str());
    }
  }
  if (others > 0) {
    logLine("refused %ld more connections, of other uids or for other reasons", others);
  }
  return -1;
}

// Judges type and mode only; who owns the directory is vetServer's question. Modes 0755 and 01777
// pass, 0775 and 0777 do not: without the sticky bit, others could remove or rename a socket that
// is not theirs.
bool directoryTrusted(const struct stat& st, std::string* why) {
  if (!S_ISDIR(st.st_mode)) {
    *why = "it is not a directory";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    char mode[8];
    snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *why = std::string("others may write in it and it is not sticky (mode ") + mode + ")";
    return false;
  }
  return true;
}

bool sharedDirectory(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A named uid is one more accepted here, beside the directory's owner and root, whereas in
// vetServer it replaces them.
bool rightfulServer(uid_t uid, const struct stat& st) {
  return uid == st.st_uid || uid == 0 || uid == namedServiceUid();
}

uid_t namedServiceUid() {
  if (gNamedByCall.load(std::memory_order_acquire)) return gNamedUid.load();
  const NamedUid& named = namedBySetting();
  if (!named.named) return static_cast<uid_t>(-1);
  // A setting that names nobody matches no server: a client that asked for one user must
  // not fall back to believing anyone.
  return named.valid ? named.uid : static_cast<uid_t>(-2);
}

void setNamedServiceUid(uid_t uid) {
  // The uid is stored before the flag is released, so a reader that sees the flag also sees the
  // uid and not the initial -1, which would mean that none was named.
  gNamedUid.store(uid);
  gNamedByCall.store(true, std::memory_order_release);
}

binder_status_t vetServer(const std::string& directory, const std::string& socketPath,
                          const ucred& server, std::string* why) {
  struct stat dir;
  // lstat does not follow a link in the last component, so a symbolic link in the directory's
  // place fails the directory check.
  if (::lstat(directory.c_str(), &dir) != 0) {
    *why = "directory " + directory + " cannot be looked at";
    return STATUS_INVALID_OPERATION;
  }
  std::string reason;
  if (!directoryTrusted(dir, &reason)) {
    *why = "directory " + directory + " is not to be trusted: " + reason;
    return STATUS_INVALID_OPERATION;
  }
  struct stat socket;
  if (::lstat(socketPath.c_str(), &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
    *why = "its socket is gone or is not a socket";
    return STATUS_INVALID_OPERATION;
  }
  const auto u = [](uid_t uid) { return std::to_string(uid); };
  // With a uid named, both the serving process and the socket file must be that user's; the
  // directory's owner is not asked about, and root is refused unless it is the one named.
  if (const uid_t named = namedServiceUid(); named != static_cast<uid_t>(-1)) {
    if (server.uid != named || socket.st_uid != named) {
      *why = "served by uid " + u(server.uid) + " from a socket of uid " + u(socket.st_uid) +
             ", not by the uid BINDER_SERVICE_UID names (" +
             (named == static_cast<uid_t>(-2) ? std::string("none") : u(named)) + ")";
      return STATUS_INVALID_OPERATION;
    }
    return STATUS_OK;
  }
  if (server.uid != socket.st_uid) {
    *why = "served by uid " + u(server.uid) + ", but its socket belongs to uid " + u(socket.st_uid);
    return STATUS_INVALID_OPERATION;
  }
  // Whoever may write in a shared directory may take a name there that nobody holds, and
  // owns the socket it makes: owning it proves nothing there.
  if (server.uid != dir.st_uid && server.uid != 0) {
    *why = "served by uid " + u(server.uid) + ", but directory " + directory + " belongs to uid " +
           u(dir.st_uid) +
           (sharedDirectory(dir) ? std::string(" and others may write in it: only its owner, root "
                                               "or the uid BINDER_SERVICE_UID names is believed there")
                                 : std::string());
    return STATUS_INVALID_OPERATION;
  }
  // Reached when the server owns its socket and is root or the directory's owner. Uid 1000 serving
  // from its own directory gets here; from a root-owned directory of mode 01777 it does not.
  return STATUS_OK;
}

}  // namespace binder_host::internal
