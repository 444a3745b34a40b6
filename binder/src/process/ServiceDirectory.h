// The service directories: the user's own, where a server publishes by default, and the
// system one that servers of other users publish in. A published instance is a socket
// file NAME and a lock file NAME#lock that its server holds (flock) for as long as it
// lives; NAME is the instance name encoded so that it stays one file of its directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace binder_host::internal {

constexpr const char* kLockSuffix = "#lock";  // '#' never appears in an encoded name

// '/' and every byte outside [A-Za-z0-9._-@:+] as %XX. false for a name that could reach
// outside the directory: empty, too long, starting with '/', or with an empty, "." or
// ".." part.
bool encodeInstance(const char* instance, std::string* file);
bool decodeInstance(const std::string& file, std::string* instance);

// The user's directory: $BINDER_SERVICE_DIR, else a folder of $XDG_RUNTIME_DIR (when that
// is ours alone), else of /tmp.
struct Directory {
  std::string path;
  bool configured = false;  // by $BINDER_SERVICE_DIR
};
const Directory& userDirectory();
// Whether it may be used: a directory, and for a default one ours alone. make: a server is
// to publish in it, so it is made (mode 0700, with missing parents) when missing.
bool userDirectoryUsable(bool make);
// $BINDER_SYSTEM_SERVICE_DIR, else /run/binder-services; made only by a server that
// publishes in it.
const std::string& systemDirectory();
// Where a lookup looks, in order: the user's directory (when usable), then the system one.
std::vector<std::string> lookupDirectories();

// Where addService publishes: the user's directory unless told otherwise, by
// ABinderHost_setPublishDirectory or by $BINDER_PUBLISH=system.
enum class PublishTarget { kUser, kSystem };
void setPublishTarget(PublishTarget target);
// The directory to publish in, made when missing (the system one with mode 0755, when this
// process may make it). false and *why when it cannot be used.
bool publishDirectory(std::string* path, std::string* why);

// Whether a live server holds the lock file, and its pid (-1 when none is found).
bool lockHeld(const std::string& lockPath);
pid_t lockHolder(const std::string& lockPath);

// Where a lookup of instance would find it, and in what state.
struct ServiceLocation {
  enum State { kAbsent = 0, kLive = 1, kDied = 2 } state = kAbsent;
  std::string directory;               // where it was found, else the first directory looked in
  std::string socketPath;              // its socket there ("" for a name that cannot be published)
  pid_t pid = -1;                      // the live server's
  uid_t uid = static_cast<uid_t>(-1);  // the owner of its socket
};
ServiceLocation locateService(const char* instance);

// The instances a live server publishes, in every directory a lookup looks in, in name
// order, each once.
std::vector<std::string> liveInstances();

}  // namespace binder_host::internal
