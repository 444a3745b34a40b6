// Who may use a published service, and whom a client believes to serve one. The server
// checks every connecting peer's credentials against the service's access policy as it
// accepts the connection, before its hello; the client checks the credentials of whoever
// accepted it against the owners of the socket file and of the directory it found it in.
#pragma once

#include <android/binder_status.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "wire/Connection.h"

namespace binder_host::internal {

// The uids and groups that may connect to one service. The server's own uid always may;
// nobody else, uid 0 included, unless named.
struct AccessPolicy {
  std::string instance;
  uid_t owner = 0;
  std::vector<uid_t> uids;
  std::vector<gid_t> gids;

  // Whether anyone but the owner is admitted.
  bool namesOthers() const;
  // The socket file's mode: 0600 for the owner alone, 0660 when one group is all it adds
  // (the file then gets that group), 0666 otherwise. The mode only lets a peer reach the
  // server; admitting it is the check's.
  mode_t socketMode() const;
  bool admitsUid(uid_t uid) const;
  bool admitsGroup(gid_t gid) const;
};

// "uid:1001,gid:camera,uid:alice": entries by number or name, separated by commas (spaces
// around them ignored). false and *error for an entry that names nothing.
bool parseAccess(const char* text, AccessPolicy* policy, std::string* error);

// What ABinderHost_setServiceAccess set for instance, else $BINDER_SERVICE_ACCESS, else
// the owner alone. false and *error when the setting cannot be read.
bool policyFor(const std::string& instance, std::shared_ptr<const AccessPolicy>* policy,
               std::string* error);
void setPolicy(const std::string& instance, std::vector<uid_t> uids, std::vector<gid_t> gids);

// Whether the peer on connection may use the service: its uid, its primary group and its
// supplementary groups as the kernel saw them when it connected.
bool admitPeer(const AccessPolicy& policy, const Connection& connection);

// A connection turned away, for reason: counted by the peer's uid and the reason, and
// logged at once when no line of refusals went out in the last second. Otherwise the
// count waits for logRefusals, so that a burst of refusals says how many of each uid were
// turned away, in at most a few lines a second.
void noteRefusal(const ucred& peer, const std::string& reason);
// Logs what noteRefusal counted since the last lines, once lines are due: the
// milliseconds until they are while counts wait, -1 when none do.
int64_t logRefusals();

// A directory whose sockets a client can believe: a directory, and not writable by
// group or others unless sticky (then nobody can rename or remove another's socket, and
// the socket's owner is what a client checks). false with *why otherwise.
bool directoryTrusted(const struct stat& st, std::string* why);

// The uid a client names as its servers' ($BINDER_SERVICE_UID, a number or a user name,
// or ABinderHost_setServiceUid), or (uid_t)-1 when it names none.
uid_t namedServiceUid();
void setNamedServiceUid(uid_t uid);

// A directory that its group or others may write in (trusted only when sticky): any of
// them may take a name there that nobody holds.
bool sharedDirectory(const struct stat& st);

// Whether a server of uid may hold a name in a directory like st: its owner, root, or the
// uid this process names as its servers'. In a shared directory a client believes no one
// else. (Of these, only the owner and root may remove what another uid left there.)
bool rightfulServer(uid_t uid, const struct stat& st);

// Whether the process that accepted a client's connection (server, from SO_PEERCRED) may
// serve socketPath of directory. With a named uid, the server and the socket's owner must
// both be it; otherwise the server must own the socket and be the directory's owner or
// root. A failure is STATUS_INVALID_OPERATION, with *why.
[[nodiscard]] binder_status_t vetServer(const std::string& directory, const std::string& socketPath,
                                        const ucred& server, std::string* why);

}  // namespace binder_host::internal
