// The capacity rows: what one server process holds, and how fast it still answers this
// process, with many client processes or many silent connections on it; and the modes of
// this binary that play those peers.
#pragma once

namespace cfgsvr_bench {

// Forks count idle clients of instance. Each looks up the service, makes one call,
// reports on standard output ('+' it made the call, '-' it failed) and holds its binder.
// All are killed and reaped when standard input closes. The forks come before anything
// in this process has used the runtime, so each client starts it fresh.
inline constexpr const char* kIdleClientsSwitch = "--idle-clients";
int runIdleClients(int count, const char* instance);

// Opens count connections to the service socket at socketPath that never send a byte,
// reports each on standard output as above, and holds them until standard input closes.
inline constexpr const char* kSilentConnectionsSwitch = "--silent-connections";
int runSilentConnections(int count, const char* socketPath);

}  // namespace cfgsvr_bench
