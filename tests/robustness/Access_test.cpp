// Serving other users, across real processes of other uids: a server dropped to one uid
// publishes in a shared directory, its access policy decides which clients it answers, and
// clients believe only a server that owns its socket and its directory. The processes are
// runtime_peer children that drop to unused uids and gids (61001 and up, no passwd entry
// needed), so the tests run only as root.
#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "RawPeer.h"
#include "RuntimeFixture.h"
#include "SocketFile.h"

namespace cfgsvr_runtime_test {
namespace {

using cfgsvr_transport_test::kRawHelloReply;
using cfgsvr_transport_test::RawPeer;
using cfgsvr_transport_test::socketFileOf;

constexpr gid_t kClients = 61100;  // the group a policy names

struct Identity {
  uid_t uid;
  gid_t gid;
  std::string groups;  // supplementary, "G,G"
};
const Identity kServer{61001, 61001, ""};
const Identity kRoot{0, 0, ""};

// What a whoami client found.
struct Lookup {
  binder_status_t status = STATUS_UNKNOWN_ERROR;
  int uid = -1;  // as the server saw it
  int pid = -1;
  int callbacks = -1;   // the server's callbacks that reached it
  std::string failure;  // ABinderHost_lastLookupFailure, when the lookup failed
  std::string errors;   // its standard error: the runtime's log lines
};

// What a flood client has seen of the server so far.
struct Flooded {
  long closed = -1;  // its connections that the server closed
  long reopened = -1;
  int status = 1;  // the status of the last refusal it read, 0 for none
};

class ServingOtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root, to run servers and clients as other users (uids 61001..)";
    }
    char path[] = "/tmp/cfgsvr-access-XXXXXX";
    ASSERT_NE(::mkdtemp(path), nullptr);
    base_ = path;
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (base_.empty()) return;
    ::nftw(
        base_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  // A directory of base_, made with this owner and mode.
  std::string directory(const std::string& name, uid_t owner, mode_t mode) {
    const std::string path = base_ + "/" + name;
    ::mkdir(path.c_str(), 0700);
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // The tool and the libraries of this build that it loads, copied into a directory that
  // every user may read: the build tree may be in one that only its owner may enter. Run it
  // with LD_LIBRARY_PATH set to the directory returned.
  std::string reachableTool() {
    const std::string bin = directory("tool", 0, 0755);
    const auto copy = [](const std::string& from, const std::string& to, mode_t mode) {
      std::ifstream in(from, std::ios::binary);
      std::ofstream out(to, std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
      out.close();
      return in.good() && out.good() && ::chmod(to.c_str(), mode) == 0;
    };
    EXPECT_TRUE(copy(CFGSVR_TOOL, bin + "/cfgsvr", 0755));
    // ldd's lines "libX.so.3 => /path/libX.so.3 (0x...)": those not of the system.
    FILE* ldd = ::popen(("ldd " + std::string(CFGSVR_TOOL)).c_str(), "r");
    char line[4096];
    while (ldd != nullptr && std::fgets(line, sizeof line, ldd) != nullptr) {
      std::istringstream words(line);
      std::string name, arrow, path;
      words >> name >> arrow >> path;
      if (arrow != "=>" || path.empty() || path[0] != '/' || path.rfind("/lib", 0) == 0 ||
          path.rfind("/usr/", 0) == 0) {
        continue;
      }
      EXPECT_TRUE(copy(path, bin + "/" + name, 0644)) << path;
    }
    if (ldd != nullptr) ::pclose(ldd);
    return bin;
  }

  // Settings of a process of who: its own service directory, the system one.
  std::vector<std::string> settingsOf(const Identity& who, const std::string& system,
                                      std::vector<std::string> more = {}) {
    if (who.uid != 0) {
      more.push_back("RUNTIME_PEER_AS=" + std::to_string(who.uid) + " " + std::to_string(who.gid) +
                     " " + who.groups);
    }
    more.push_back("BINDER_SERVICE_DIR=" +
                   directory("home-" + std::to_string(who.uid), who.uid, 0700));
    more.push_back("BINDER_SYSTEM_SERVICE_DIR=" + system);
    return more;
  }

  // Starts runtime_peer serve NAME as who; true once it serves. *errors: its stderr file.
  bool serve(Child* child, const Identity& who, const std::string& system, const std::string& name,
             std::vector<std::string> more, std::string* errors,
             std::vector<std::string> options = {}) {
    *errors = errorPath("server");
    options.insert(options.begin(), {"serve", name});
    if (!child->start(CFGSVR_RUNTIME_PEER, options, settingsOf(who, system, more), *errors)) {
      return false;
    }
    return child->readLine(30s) == "serving";
  }

  // A server of kServer publishing name in system, its policy `access`.
  bool serveSystem(Child* child, const std::string& system, const std::string& name,
                   const std::string& access, std::string* errors, const Identity& who = kServer) {
    return serve(child, who, system, name,
                 {"BINDER_PUBLISH=system", "BINDER_SERVICE_ACCESS=" + access}, errors);
  }

  Lookup whoami(const Identity& who, const std::string& system, const std::string& name,
                std::vector<std::string> more = {}) {
    Lookup found;
    Child child;
    const std::string errors = errorPath("client");
    if (!child.start(CFGSVR_RUNTIME_PEER, {"whoami", name}, settingsOf(who, system, more),
                     errors)) {
      return found;
    }
    std::istringstream said(child.readLine(30s).substr(7));  // "lookup S [FAILURE]"
    said >> found.status;
    std::getline(said >> std::ws, found.failure);
    if (found.status == STATUS_OK) {
      std::istringstream caller(child.readLine(30s));  // "caller U P"
      std::string word;
      caller >> word >> found.uid >> found.pid;
      std::istringstream(child.readLine(30s).substr(9)) >> found.callbacks;  // "callback C"
      EXPECT_EQ(found.pid, child.pid()) << "the server sees the caller's pid";
    }
    // A client that did not end well says why on its standard error (a sanitizer's report,
    // say): shown with the failure, since the file goes with the test's directory.
    const int exitCode = child.wait(30s);
    found.errors = fileText(errors);
    EXPECT_EQ(exitCode, 0) << found.errors;
    return found;
  }

  // runtime_peer flood as who: count connections to name's socket in system that say
  // nothing, each one the server closes opened again when reopen; true once all are open.
  bool flood(Child* child, const Identity& who, const std::string& system, const std::string& name,
             int count, bool reopen) {
    return child->start(CFGSVR_RUNTIME_PEER,
                        {"flood", name, std::to_string(count), reopen ? "reopen" : "once"},
                        settingsOf(who, system), errorPath("flood")) &&
           child->readLine(30s) == "open " + std::to_string(count);
  }
  static Flooded flooded(Child* child) {
    Flooded f;
    if (!child->writeLine("count")) return f;
    std::string word;
    std::istringstream(child->readLine(30s)) >> word >> f.closed >> word >> f.reopened >> word >>
        f.status;  // "closed C reopened R status S"
    return f;
  }

  static std::string instance() { return "cfgsvr.test.Access/" + uniqueName("a"); }
  std::string base_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ServingOtherUsers, AdmitsOnlyWhomTheServersPolicyNames) {
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  ASSERT_TRUE(serveSystem(&server, system, name, "uid:61002,gid:61100", &serverErrors));
  struct stat st;
  ASSERT_EQ(::lstat(socketFileOf(system, name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kServer.uid);
  EXPECT_EQ(st.st_mode & 0777, 0666u)
      << "a uid and a group: reachable by all, checked by the server";

  struct Case {
    Identity client;
    bool admitted;
    const char* why;
  };
  const Case cases[] = {
      {{61002, 61002, ""}, true, "the uid the policy names"},
      {{61004, 61004, std::to_string(kClients)}, true, "in the named group as a supplementary one"},
      {{61005, kClients, ""}, true, "in the named group as its primary one"},
      {{61003, 61003, ""}, false, "a uid the policy does not name"},
      {kRoot, false, "root, which the policy does not name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Lookup found = whoami(c.client, system, name);
    if (c.admitted) {
      EXPECT_EQ(found.status, STATUS_OK) << found.errors;
      EXPECT_EQ(found.uid, static_cast<int>(c.client.uid)) << "AIBinder_getCallingUid";
      EXPECT_EQ(found.callbacks, 1) << "the server's call back reached its pool";
    } else {
      EXPECT_EQ(found.status, STATUS_PERMISSION_DENIED);
      EXPECT_TRUE(contains(found.errors, "permission denied by " + name + "'s access policy"))
          << found.errors;
      const std::string refused = "uid " + std::to_string(c.client.uid) + ": " + name +
                                  "'s access policy does not admit it";
      // The server's line is rate-limited to one a second: wait for it rather than race.
      EXPECT_TRUE(eventually([&] { return contains(fileText(serverErrors), refused); }))
          << fileText(serverErrors);
      std::this_thread::sleep_for(1100ms);  // the next refusal gets its own line
    }
  }
  EXPECT_TRUE(server.alive());
}

// The refusals a server's log lines count for each uid, for this reason: "refused a
// connection from pid P uid U: REASON" is one, "refused N connections from uid U (last pid
// P): REASON" N.
std::map<uid_t, long> refusalsLogged(const std::string& log, const std::string& reason) {
  std::map<uid_t, long> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("refused ");
    if (at == std::string::npos) continue;
    const char* entry = line.c_str() + at;
    unsigned uid = 0;
    long count = 0;
    int pid = 0;
    int used = 0;
    if (std::sscanf(entry, "refused a connection from pid %d uid %u: %n", &pid, &uid, &used) >= 2) {
      count = 1;
    } else {
      used = 0;
      std::sscanf(entry, "refused %ld connections from uid %u (last pid %d): %n", &count, &uid,
                  &pid, &used);
    }
    if (used > 0 && reason == entry + used) counts[static_cast<uid_t>(uid)] += count;
  }
  return counts;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A connection that the policy refuses is answered and closed as soon as it is accepted:
// it holds nothing of the server's while it says nothing, and its client learns why.
TEST_F(ServingOtherUsers, TurnsARefusedConnectionAwayAtAcceptWithItsRefusal) {
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  // A hello deadline far beyond the waits below: what closes the connection is the refusal.
  ASSERT_TRUE(serve(
      &server, kServer, system, name,
      {"BINDER_PUBLISH=system", "BINDER_SERVICE_ACCESS=uid:61002", "BINDER_HELLO_TIMEOUT_MS=60000"},
      &serverErrors));
  // This process runs as root, which the policy does not name; it sends nothing.
  RawPeer refused(system, name);
  ASSERT_TRUE(refused.connected());
  std::vector<uint8_t> answer;
  ASSERT_TRUE(refused.receiveExactly(&answer, 40 + 24, 5000))
      << "no refusal within 5 s of connecting (the hello deadline is 60 s)";
  EXPECT_EQ(le32(answer, 4), kRawHelloReply);
  EXPECT_EQ(static_cast<int32_t>(le32(answer, 40)), STATUS_PERMISSION_DENIED);
  EXPECT_TRUE(refused.closedByPeer(5000)) << "closed with its refusal";

  // A client's hello goes out before the server has closed, or after, when its send fails
  // and the refusal waits in its receive buffer: either way it hears permission denied,
  // at its first connection (the server counts one refusal a client).
  constexpr int kRefusedClients = 5;
  for (int i = 0; i < kRefusedClients; ++i) {
    const Lookup found = whoami({61003, 61003, ""}, system, name);
    EXPECT_EQ(found.status, STATUS_PERMISSION_DENIED) << found.failure << "\n" << found.errors;
    EXPECT_TRUE(contains(found.failure, "permission denied by " + name + "'s access policy"))
        << found.failure;
  }
  EXPECT_EQ(whoami({61002, 61002, ""}, system, name).status, STATUS_OK);
  const std::string reason = name + "'s access policy does not admit it";
  EXPECT_TRUE(eventually([&] {
    return refusalsLogged(fileText(serverErrors), reason)[61003] >= kRefusedClients;
  })) << fileText(serverErrors);
  std::this_thread::sleep_for(1100ms);  // a refusal more would have had its line by now
  EXPECT_EQ(refusalsLogged(fileText(serverErrors), reason)[61003], kRefusedClients)
      << fileText(serverErrors);
}

// A refused uid's processes keep connections open that say nothing and open again each one
// the server closes. The server turns each away at accept, so it holds few of them at any
// time and has room for the uid it admits.
TEST_F(ServingOtherUsers, ServesAnAdmittedUidThroughARefusedUidsFloodOfIdleConnections) {
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  // 256 descriptors, all that the flood would take if the server held its connections
  // until their hello deadline.
  ASSERT_TRUE(serve(&server, kServer, system, name,
                    {"BINDER_PUBLISH=system", "BINDER_SERVICE_ACCESS=uid:61002"}, &serverErrors,
                    {"--nofile", "256"}));
  const int kFlooders = stressCount(16, 4);
  constexpr int kEach = 64;
  std::vector<Child> flooders(kFlooders);
  for (Child& f : flooders) ASSERT_TRUE(flood(&f, {61003, 61003, ""}, system, name, kEach, true));

  std::atomic<bool> done{false};
  int most = 0;  // the server's descriptors, at most, while the admitted uid calls
  std::thread sampler([&] {
    while (!done.load()) {
      most = std::max(most, descriptorsOf(server.pid()));
      std::this_thread::sleep_for(2ms);
    }
  });
  for (int i = 0; i < 5; ++i) {
    const Lookup found = whoami({61002, 61002, ""}, system, name);
    EXPECT_EQ(found.status, STATUS_OK) << found.failure << "\n" << found.errors;
    EXPECT_EQ(found.callbacks, 1);
  }
  done.store(true);
  sampler.join();
  EXPECT_LT(most, 64) << "descriptors of the server during a flood of " << kFlooders * kEach
                      << " connections";
  for (Child& f : flooders) {
    const Flooded seen = flooded(&f);
    EXPECT_GT(seen.reopened, 0) << "the server closed its connections";
    EXPECT_EQ(seen.status, STATUS_PERMISSION_DENIED) << "and said why";
  }
  EXPECT_TRUE(server.alive());
}

// Connections still in their hello are capped for each uid and for all, so that no uid,
// admitted or not, can keep another out by connecting and saying nothing.
TEST_F(ServingOtherUsers, CapsTheConnectionsInTheirHelloOfEachUidAndOfAll) {
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  ASSERT_TRUE(serve(
      &server, kServer, system, name,
      {"BINDER_PUBLISH=system", "BINDER_SERVICE_ACCESS=uid:61002,uid:61003,uid:61004",
       "BINDER_HELLO_TIMEOUT_MS=60000", "BINDER_MAX_GREETING_PER_UID=8", "BINDER_MAX_GREETING=12"},
      &serverErrors));
  const Identity first{61002, 61002, ""};
  const Identity silent{61003, 61003, ""};
  const Identity other{61004, 61004, ""};

  // Ten that say nothing from one uid: the two past its cap are turned away at once.
  Child ofSilent;
  ASSERT_TRUE(flood(&ofSilent, silent, system, name, 10, false));
  Flooded seen;
  EXPECT_TRUE(eventually([&] { return (seen = flooded(&ofSilent)).closed == 2; }))
      << "closed " << seen.closed;
  EXPECT_EQ(seen.status, STATUS_WOULD_BLOCK);
  const Lookup overItsCap = whoami(silent, system, name);
  EXPECT_EQ(overItsCap.status, STATUS_WOULD_BLOCK);
  EXPECT_TRUE(contains(overItsCap.failure,
                       "it has 8 connections of uid 61003 in their hello, its cap "
                       "(BINDER_MAX_GREETING_PER_UID)"))
      << overItsCap.failure;
  EXPECT_TRUE(contains(overItsCap.errors, overItsCap.failure)) << overItsCap.errors;
  EXPECT_EQ(whoami(first, system, name).status, STATUS_OK) << "another uid still connects";

  // Four more of another uid: twelve in all, and now nobody else gets in.
  Child ofOther;
  ASSERT_TRUE(flood(&ofOther, other, system, name, 4, false));
  const Lookup overAll = whoami(first, system, name);
  EXPECT_EQ(overAll.status, STATUS_WOULD_BLOCK);
  EXPECT_TRUE(contains(overAll.failure,
                       "it has 12 connections in their hello, its cap (BINDER_MAX_GREETING)"))
      << overAll.failure;
  EXPECT_EQ(flooded(&ofOther).closed, 0);

  // Those four gone, there is room again.
  ofOther.kill();
  EXPECT_EQ(whoami(first, system, name).status, STATUS_OK);
  EXPECT_TRUE(eventually([&] {
    const std::string log = fileText(serverErrors);
    return refusalsLogged(log,
                          "more than 8 connections of its uid in their hello "
                          "(BINDER_MAX_GREETING_PER_UID)")[silent.uid] >= 2 &&
           refusalsLogged(log,
                          "more than 12 connections in their hello "
                          "(BINDER_MAX_GREETING)")[first.uid] >= 1;
  })) << fileText(serverErrors);
}

// A burst of refusals of two uids within a second: the lines that follow say how many of
// each were turned away, root's among them.
TEST_F(ServingOtherUsers, CountsItsRefusalsOfEachUidInItsLogLines) {
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  ASSERT_TRUE(serveSystem(&server, system, name, "uid:61002", &serverErrors));
  Child refused;
  ASSERT_TRUE(flood(&refused, {61003, 61003, ""}, system, name, 20, false));
  std::vector<std::unique_ptr<RawPeer>> roots;
  for (int i = 0; i < 3; ++i) {
    roots.push_back(std::make_unique<RawPeer>(system, name));
    ASSERT_TRUE(roots.back()->connected());
  }
  for (auto& root : roots) EXPECT_TRUE(root->closedByPeer(5000));
  EXPECT_TRUE(eventually([&] { return flooded(&refused).closed == 20; }));

  const std::string reason = name + "'s access policy does not admit it";
  std::map<uid_t, long> counted;
  EXPECT_TRUE(eventually([&] {
    counted = refusalsLogged(fileText(serverErrors), reason);
    return counted[61003] >= 20 && counted[0] >= 3;
  })) << fileText(serverErrors);
  EXPECT_EQ(counted[61003], 20);
  EXPECT_EQ(counted[0], 3);
}

TEST_F(ServingOtherUsers, GivesTheSocketTheModeOfItsPolicyAndChecksPeersWhateverTheMode) {
  const std::string system = directory("system", kServer.uid, 0755);
  struct Case {
    const char* access;
    mode_t mode;
    gid_t group;
    const char* why;
  };
  const Case cases[] = {
      {"", 0600, kServer.gid, "the server's uid alone"},
      {"gid:61100", 0660, kClients, "one group: the socket is that group's"},
      {"uid:61002", 0666, kServer.gid, "another uid: open, the server checks"},
  };
  // The server is in the group, so that it may give the socket to it.
  const Identity server{kServer.uid, kServer.gid, std::to_string(kClients)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = instance();
    Child child;
    std::string errors;
    ASSERT_TRUE(serveSystem(&child, system, name, c.access, &errors, server));
    struct stat st;
    ASSERT_EQ(::lstat(socketFileOf(system, name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_EQ(st.st_gid, c.group);
  }

  // A mode widened by hand lets a peer reach the server, which still refuses it.
  const std::string name = instance();
  Child child;
  std::string errors;
  ASSERT_TRUE(serveSystem(&child, system, name, "", &errors));
  const Identity stranger{61003, 61003, ""};
  EXPECT_EQ(whoami(stranger, system, name).status, STATUS_PERMISSION_DENIED)
      << "the socket's mode refuses it";
  ASSERT_EQ(::chmod(socketFileOf(system, name).c_str(), 0666), 0);
  const Lookup found = whoami(stranger, system, name);
  EXPECT_EQ(found.status, STATUS_PERMISSION_DENIED);
  EXPECT_TRUE(eventually([&] {
    return contains(fileText(errors), "uid 61003: " + name + "'s access policy does not admit it");
  })) << fileText(errors);
}

TEST_F(ServingOtherUsers, BelievesNoServerThatDoesNotOwnItsSocketAndDirectory) {
  const Identity poser{61004, 61004, ""};
  const Identity client{61002, 61002, ""};
  struct Case {
    const char* why;
    // Makes the system directory, starts whoever serves name there; the directory.
    std::function<std::string(const std::string& name, Child* server)> setUp;
    std::vector<std::string> clientSettings;
    binder_status_t status;
    std::string logged;  // part of the client's log line
  };
  const Case cases[] = {
      {"a socket given the server's uid, served by another uid",
       [&](const std::string& name, Child* server) {
         const std::string system = directory("system-chowned", kServer.uid, 0755);
         std::string errors;
         // The poser serves in its own directory; its socket is then moved beside the
         // server's and given the server's uid, as a poser with write access could.
         EXPECT_TRUE(
             serve(server, poser, system, name, {"BINDER_SERVICE_ACCESS=uid:61002"}, &errors));
         const std::string own = socketFileOf(base_ + "/home-61004", name);
         EXPECT_EQ(::rename(own.c_str(), socketFileOf(system, name).c_str()), 0);
         EXPECT_EQ(::lchown(socketFileOf(system, name).c_str(), kServer.uid, kServer.gid), 0);
         return system;
       },
       {},
       STATUS_INVALID_OPERATION,
       "served by uid 61004, but its socket belongs to uid 61001"},
      {"a directory that its group may write in, not sticky",
       [&](const std::string& name, Child* server) {
         const std::string system = directory("system-group", kServer.uid, 0755);
         std::string errors;
         EXPECT_TRUE(serveSystem(server, system, name, "uid:61002", &errors));
         EXPECT_EQ(::chmod(system.c_str(), 0775), 0);
         return system;
       },
       {},
       STATUS_INVALID_OPERATION,
       "others may write in it and it is not sticky"},
      {"a sticky directory open to all, where a poser took the name the client expects of 61001",
       [&](const std::string& name, Child* server) {
         const std::string system = directory("system-sticky", 0, 01777);
         std::string errors;
         EXPECT_TRUE(serveSystem(server, system, name, "uid:61002", &errors, poser));
         return system;
       },
       {"BINDER_SERVICE_UID=61001"},
       STATUS_INVALID_OPERATION,
       "not by the uid BINDER_SERVICE_UID names (61001)"},
      {"the same directory, served by the uid the client names",
       [&](const std::string& name, Child* server) {
         const std::string system = directory("system-sticky2", 0, 01777);
         std::string errors;
         EXPECT_TRUE(serveSystem(server, system, name, "uid:61002", &errors));
         return system;
       },
       {"BINDER_SERVICE_UID=61001"},
       STATUS_OK,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = instance();
    Child server;
    const std::string system = c.setUp(name, &server);
    const Lookup found = whoami(client, system, name, c.clientSettings);
    EXPECT_EQ(found.status, c.status) << found.errors;
    if (!c.logged.empty()) {
      EXPECT_TRUE(
          contains(found.errors, "the server of " + name + " in " + system + " is not believed: "))
          << found.errors;
      EXPECT_TRUE(contains(found.errors, c.logged)) << found.errors;
    }
  }
}

TEST_F(ServingOtherUsers, LetsOnlyItsOwnersServerReplaceALeftOverSocket) {
  const std::string system = directory("system", 0, 01777);
  struct Case {
    Identity server;
    bool serves;
    const char* why;
  };
  const Case cases[] = {
      {{61004, 61004, ""}, false, "another uid"},
      {kRoot, true, "root, the directory's owner, takes over what 61001 left"},
      {kServer, true, "the uid that left it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = instance();
    {
      Child killed;
      std::string errors;
      ASSERT_TRUE(serveSystem(&killed, system, name, "", &errors));
      killed.kill();  // its socket and its lock file stay behind
    }
    Child server;
    std::string errors;
    EXPECT_EQ(serveSystem(&server, system, name, "", &errors, c.server), c.serves);
    if (!c.serves) {
      EXPECT_EQ(server.wait(30s), 3) << "addService failed";
      EXPECT_TRUE(contains(fileText(errors), "belongs to uid 61001")) << fileText(errors);
    }
  }
}

// A directory open to all (sticky, mode 1777): anyone may take a name there that nobody
// holds. Clients believe only its rightful servers (the directory's owner, root, or the uid
// they name), and a rightful server takes over a name that a squatter of another uid left
// once the squatter has gone.
TEST_F(ServingOtherUsers, KeepsANameInASharedDirectoryForItsRightfulServers) {
  const Identity squatter{61004, 61004, ""};
  const Identity client{61002, 61002, ""};
  struct Case {
    const char* why;
    uid_t owner;        // of the directory
    Identity rightful;  // the server that comes after the squatter
  };
  const Case cases[] = {
      {"a directory of 61001, its owner's server after the squatter", kServer.uid, kServer},
      {"a directory of 61001, root's server after the squatter", kServer.uid, kRoot},
      {"a directory of root's, root's server after the squatter", 0, kRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string system = directory("shared-" + uniqueName("d"), c.owner, 01777);
    const std::string name = instance();
    {
      Child squatting;
      std::string errors;
      ASSERT_TRUE(serveSystem(&squatting, system, name, "uid:61002", &errors, squatter));
      EXPECT_TRUE(contains(fileText(errors), name + " is published in " + system +
                                                 ", which others may write in: clients believe "
                                                 "uid 61004 there only when they name it"))
          << fileText(errors);
      const Lookup found = whoami(client, system, name);
      EXPECT_EQ(found.status, STATUS_INVALID_OPERATION) << "the squatter is believed";
      EXPECT_TRUE(
          contains(found.errors, "the server of " + name + " in " + system + " is not believed: "))
          << found.errors;
      EXPECT_TRUE(contains(found.errors, "served by uid 61004, but directory " + system +
                                             " belongs to uid " + std::to_string(c.owner) +
                                             " and others may write in it"))
          << found.errors;

      // While it lives, the squatter keeps its lock; the rightful server says who holds it.
      Child early;
      std::string earlyErrors;
      EXPECT_FALSE(serveSystem(&early, system, name, "uid:61002", &earlyErrors, c.rightful));
      EXPECT_EQ(early.wait(30s), 3) << "addService failed";
      EXPECT_TRUE(contains(fileText(earlyErrors), "belongs to uid 61004, whose server (pid " +
                                                      std::to_string(squatting.pid()) +
                                                      ") still holds it"))
          << fileText(earlyErrors);
      squatting.kill();  // its socket and its lock file stay behind
    }
    Child server;
    std::string errors;
    ASSERT_TRUE(serveSystem(&server, system, name, "uid:61002", &errors, c.rightful))
        << fileText(errors);
    EXPECT_TRUE(contains(fileText(errors), "took " + name + " over in " + system +
                                               " from uid 61004, whose server has gone"))
        << fileText(errors);
    struct stat st;
    ASSERT_EQ(::lstat(socketFileOf(system, name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.rightful.uid);
    const Lookup found = whoami(client, system, name);
    EXPECT_EQ(found.status, STATUS_OK) << found.errors;
    EXPECT_EQ(found.uid, static_cast<int>(client.uid));
  }
}

// The tool, run as a user of its own (setpriv drops to it before exec): what happened, in
// its words and its exit code. The tool runs from a copy that user can read.
TEST_F(ServingOtherUsers, ShowsInTheToolAsPermissionDeniedWithItsOwnExitCodeAndAsWhoServes) {
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  const std::string system = directory("system", kServer.uid, 0755);
  const std::string name = instance();
  Child server;
  std::string serverErrors;
  ASSERT_TRUE(serveSystem(&server, system, name, "uid:61002", &serverErrors));
  struct Ran {
    int exitCode;
    std::string output;
    std::string errors;
  };
  const std::string bin = reachableTool();
  const auto tool = [&](uid_t uid, std::vector<std::string> args) {
    Child child;
    const std::string errors = errorPath("tool");
    args.insert(args.begin(), {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                               "--clear-groups", "--", bin + "/cfgsvr"});
    Ran ran{-1, "", ""};
    if (!child.start("/usr/bin/setpriv", args,
                     settingsOf(Identity{0, 0, ""}, system,
                                {"BINDER_SERVICE_DIR=" +
                                     directory("home-" + std::to_string(uid), uid, 0700),
                                 "LD_LIBRARY_PATH=" + bin}),
                     errors)) {
      return ran;
    }
    for (std::string line = child.readLine(30s); !line.empty(); line = child.readLine(30s)) {
      ran.output += line + "\n";
    }
    ran.exitCode = child.wait(30s);
    ran.errors = fileText(errors);
    return ran;
  };
  const Ran listed = tool(61002, {"list"});
  if (listed.exitCode == 127 || contains(listed.errors, "Permission denied")) {
    GTEST_SKIP() << "uid 61002 cannot run " << CFGSVR_TOOL << ": " << listed.errors;
  }
  EXPECT_EQ(listed.exitCode, 0) << listed.errors;
  EXPECT_EQ(listed.output,
            name + "\tuid 61001\tpid " + std::to_string(server.pid()) + "\t" + system + "\n");
  const Ran refused = tool(61003, {"version", name});
  EXPECT_EQ(refused.exitCode, 7);
  EXPECT_TRUE(contains(refused.errors, "cfgsvr: permission denied by " + name + "'s access policy"))
      << refused.errors;
}

}  // namespace
}  // namespace cfgsvr_runtime_test
