// The other processes of the runtime tests: a server and clients written against the
// runtime's C API alone, with binder classes of their own and raw parcels (RuntimeCalls.h
// has the codes). Every run is bounded by an alarm; lines on standard output say where a
// run has got to, and the tests wait for them with bounded reads.
//   runtime_peer serve NAME [--threads N] [--nofile N]
//        publishes the server object under NAME, says "serving" and joins the thread pool
//        (of at most N threads); its descriptor limit is N, else raised to the hard limit
//   runtime_peer lookups NAME THREADS ROUNDS CALLERS
//        THREADS threads each look up NAME, ping and drop it ROUNDS times; CALLERS more
//        threads call a binder held the whole time (with none, nothing else is held). Says
//        "lookups L failed F first S calls C failed G" and waits for standard input to end
//   runtime_peer callback NAME pool|nopool
//        a one-way kCallBackOneWay with a callback of its own; with a pool, waits 10 s at
//        most for the callback while making no call. Says "arrived A hits H records N
//        status S": A the callbacks before its next call, S what the server recorded
//   runtime_peer nest NAME DEPTH
//        kNest with a listener that calls the server again; says "nest S levels L echo E"
//   runtime_peer nest-oneway NAME DEPTH
//        with a pool: a one-way kNestOneWay with a listener that calls the server again;
//        says "nest S" with the status the server recorded for the chain
//   runtime_peer sleep-back NAME pool|nopool MS
//        kSleepBack(MS): a one-way call back whose handler sleeps MS, then calls the
//        server; says "took T status S hits H" (T the call's milliseconds, H the handlers
//        that had their answer within 10 s)
//   runtime_peer idle NAME
//        one call, says "ready S"; then for each line "sleep MS" a kSleep, "slept S"
//   runtime_peer silent NAME COUNT
//        COUNT connections to NAME's socket that say nothing; says "open K" and waits for
//        standard input to end
//   runtime_peer raw-sleeps NAME COUNT MS
//        COUNT raw connections, each its own session with one kSleep(MS) sent and never
//        read; says "sent N" and waits for standard input to end
//   runtime_peer flood NAME COUNT once|reopen
//        COUNT connections to NAME's socket in the system service directory
//        ($BINDER_SYSTEM_SERVICE_DIR) that say nothing; says "open K" once K of them are
//        connected. With reopen, each one the server closes is opened again at once. For
//        each line "count": "closed C reopened R status S", C the connections the server
//        closed so far, S the status of the last hello refusal among what they read (0:
//        none); ends with standard input
//   runtime_peer loop-sleeps NAME WARMUP CALLS
//        WARMUP calls, then CALLS more in a loop; says "slept S failed F ns N preempted P":
//        the times the calling thread slept and was preempted in the loop, and its
//        nanoseconds a call
//   runtime_peer large-replies NAME VALUES THREADS MS
//        says "calling"; THREADS threads each make one kLargeReply(VALUES, MS); says
//        "ended S" once all have ended, S the status of the first that failed (0: none)
//   runtime_peer keeper NAME
//        without a pool: kKeep with a binder of its own, says "relaying", then kRelay
//   runtime_peer own-binder NAME returned|oneway
//        with a pool. returned: kReturnBinder with an object of its own, lets go of it and
//        of what came back, says "destroyed D" once it is (D 1) or after 5 s (D 0).
//        oneway: a token of the server's from kHandOut, sent back to it in a one-way
//        kCallBackOneWay and let go of; says "dropped S" with the call's status. Both then
//        make no call until standard input ends
//   runtime_peer holder NAME
//        with a pool: kRegister with a listener, says "registered"; the listener's kHold
//        runs as described in RuntimeCalls.h; then one call, "echo S"
//   runtime_peer whoami NAME
//        with a pool: looks NAME up (3 s at most) and says "lookup S" with its status (and
//        after it, when it failed, ABinderHost_lastLookupFailure's words); once found,
//        "caller UID PID" as the server saw it and "callback C" after a kHit that a one-way
//        kCallBackOneWay made the server send back (1 when it came)
//
// RUNTIME_PEER_AS="UID GID [GROUP,GROUP...]": before anything else, the peer drops to that
// uid, primary gid and supplementary groups (it must start as root).
// The server leaves SIGPIPE as it is: whether a dump into a pipe nobody reads ends the
// process is the runtime's to decide.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawPeer.h"
#include "RuntimeCalls.h"

namespace {

using namespace cfgsvr_runtime_test;
using namespace std::chrono_literals;

// Never destroyed: a pool thread may still be saying a line while the process exits.
std::mutex& gSayMutex = *new std::mutex();

// One line on standard output, whole, from any thread.
void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(gSayMutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A line from standard input, or false at its end or after timeout.
bool hear(std::string* line, std::chrono::milliseconds timeout) {
  line->clear();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char c;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{0, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    if (::read(0, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// Blocks until standard input ends (the test closes it or kills this process).
void untilInputEnds() {
  char buffer[256];
  while (::read(0, buffer, sizeof(buffer)) > 0) {
  }
}

binder_status_t readBinder(const AParcel* in, const AIBinder_Class* clazz, Binder* out) {
  AIBinder* b = nullptr;
  if (binder_status_t s = AParcel_readStrongBinder(in, &b); s != STATUS_OK) return s;
  *out = Binder(b);
  if (b == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!AIBinder_associateClass(b, clazz)) return STATUS_BAD_TYPE;
  return STATUS_OK;
}

// --- the server ----------------------------------------------------------------------

binder_status_t onServerTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                                 AParcel* out);
binder_status_t onCallbackTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                                   AParcel* out);

std::atomic<int32_t> gTokens{0};

AIBinder_Class* serverClass() {
  static AIBinder_Class* clazz = [] {
    AIBinder_Class* c = defineClass(kServerDescriptor, onServerTransact);
    AIBinder_Class_setOnDump(
        c, [](AIBinder*, int fd, const char** args, uint32_t count) -> binder_status_t {
          const long bytes = count > 0 ? std::atol(args[0]) : kDefaultDumpBytes;
          long written = 0;
          for (long line = 0; written < bytes; ++line) {
            char text[80];
            const int n = std::snprintf(text, sizeof(text), "line %08ld of a long dump\n", line);
            if (::write(fd, text, static_cast<size_t>(n)) != n) return STATUS_UNKNOWN_ERROR;
            written += n;
          }
          return STATUS_OK;
        });
    return c;
  }();
  return clazz;
}
AIBinder_Class* callbackClass() {
  static AIBinder_Class* clazz = defineClass(kCallbackDescriptor, onCallbackTransact);
  return clazz;
}
AIBinder_Class* tokenClass() {
  static AIBinder_Class* clazz = defineClass(
      kTokenDescriptor,
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      },
      [](void*) { --gTokens; });
  return clazz;
}

struct ServerState {
  AIBinder* self = nullptr;  // the published object; lives for the process
  std::mutex mutex;
  std::condition_variable changed;
  // Everything below is guarded by mutex.
  std::vector<binder_status_t> callbackStatuses;
  std::vector<int32_t> sequence;
  int running = 0;  // kSequence calls running now
  bool overlapped = false;
  std::vector<Binder> kept;
  Binder listener;
  Binder target;
};
ServerState gServer;

// Waits (10 s at most) until done() holds, with gServer.mutex held by lock.
template <typename Done>
void waitFor(std::unique_lock<std::mutex>& lock, Done done) {
  gServer.changed.wait_for(lock, 10s, done);
}

binder_status_t onServerTransact(AIBinder*, transaction_code_t code, const AParcel* in,
                                 AParcel* out) {
  switch (code) {
    case kEcho: {
      int32_t v = 0;
      if (binder_status_t s = AParcel_readInt32(in, &v); s != STATUS_OK) return s;
      return AParcel_writeInt32(out, v + 1);
    }
    case kCallBackOneWay: {
      Binder callback;
      int32_t token = 0;
      if (binder_status_t s = readBinder(in, callbackClass(), &callback); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &token); s != STATUS_OK) return s;
      const binder_status_t status = callInt(callback.get(), kHit, token, nullptr);
      std::lock_guard<std::mutex> lock(gServer.mutex);
      gServer.callbackStatuses.push_back(status);
      gServer.changed.notify_all();
      return STATUS_OK;
    }
    case kCallbackStatuses: {
      int32_t count = 0;
      if (binder_status_t s = AParcel_readInt32(in, &count); s != STATUS_OK) return s;
      std::unique_lock<std::mutex> lock(gServer.mutex);
      waitFor(lock, [&] { return gServer.callbackStatuses.size() >= static_cast<size_t>(count); });
      AParcel_writeInt32(out, static_cast<int32_t>(gServer.callbackStatuses.size()));
      for (binder_status_t s : gServer.callbackStatuses) AParcel_writeInt32(out, s);
      return STATUS_OK;
    }
    case kSequence: {
      int32_t number = 0;
      if (binder_status_t s = AParcel_readInt32(in, &number); s != STATUS_OK) return s;
      {
        std::lock_guard<std::mutex> lock(gServer.mutex);
        if (gServer.running++ > 0) gServer.overlapped = true;
      }
      std::this_thread::sleep_for(3ms);
      std::lock_guard<std::mutex> lock(gServer.mutex);
      --gServer.running;
      gServer.sequence.push_back(number);
      gServer.changed.notify_all();
      return STATUS_OK;
    }
    case kSequenceReport: {
      int32_t count = 0;
      if (binder_status_t s = AParcel_readInt32(in, &count); s != STATUS_OK) return s;
      std::unique_lock<std::mutex> lock(gServer.mutex);
      waitFor(lock, [&] { return gServer.sequence.size() >= static_cast<size_t>(count); });
      bool inOrder = true;
      for (size_t i = 0; i < gServer.sequence.size(); ++i) {
        inOrder = inOrder && gServer.sequence[i] == static_cast<int32_t>(i);
      }
      AParcel_writeInt32(out, static_cast<int32_t>(gServer.sequence.size()));
      AParcel_writeInt32(out, inOrder ? 1 : 0);
      return AParcel_writeInt32(out, gServer.overlapped ? 1 : 0);
    }
    case kNest: {
      Binder listener;
      int32_t depth = 0;
      if (binder_status_t s = readBinder(in, callbackClass(), &listener); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &depth); s != STATUS_OK) return s;
      if (depth == 0) return AParcel_writeInt32(out, 0);
      int32_t levels = 0;
      if (binder_status_t s =
              callInt(listener.get(), kNestBack, depth < 0 ? -1 : depth - 1, &levels);
          s != STATUS_OK) {
        return s;
      }
      return AParcel_writeInt32(out, levels + 1);
    }
    case kNestOneWay: {
      Binder listener;
      int32_t depth = 0;
      if (binder_status_t s = readBinder(in, callbackClass(), &listener); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &depth); s != STATUS_OK) return s;
      int32_t levels = 0;
      const binder_status_t status =
          depth == 0 ? STATUS_OK
                     : callInt(listener.get(), kNestBack, depth < 0 ? -1 : depth - 1, &levels);
      std::lock_guard<std::mutex> lock(gServer.mutex);
      gServer.callbackStatuses.push_back(status);
      gServer.changed.notify_all();
      return STATUS_OK;
    }
    case kSleepBack: {
      Binder callback;
      int32_t ms = 0;
      if (binder_status_t s = readBinder(in, callbackClass(), &callback); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &ms); s != STATUS_OK) return s;
      return AParcel_writeInt32(out,
                                callInt(callback.get(), kSleepThenEcho, ms, nullptr, FLAG_ONEWAY));
    }
    case kHandOut: {
      int32_t count = 0;
      if (binder_status_t s = AParcel_readInt32(in, &count); s != STATUS_OK) return s;
      if (count < 0 || count > 5000) return STATUS_BAD_VALUE;
      AParcel_writeInt32(out, count);
      for (int32_t i = 0; i < count; ++i) {
        ++gTokens;
        Binder token(AIBinder_new(tokenClass(), nullptr));
        if (binder_status_t s = AParcel_writeStrongBinder(out, token.get()); s != STATUS_OK) {
          return s;
        }
      }
      return STATUS_OK;
    }
    case kGivenOut:
      return AParcel_writeInt32(out, gTokens.load());
    case kSessionCount:
      return AParcel_writeInt32(out, static_cast<int32_t>(ABinderHost_liveSessionCount()));
    case kSleep: {
      int32_t ms = 0;
      if (binder_status_t s = AParcel_readInt32(in, &ms); s != STATUS_OK) return s;
      if (ms < 0 || ms > 10000) return STATUS_BAD_VALUE;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return AParcel_writeInt32(out, ms);
    }
    case kLargeReply: {
      int32_t n = 0;
      int32_t ms = 0;
      if (binder_status_t s = AParcel_readInt32(in, &n); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &ms); s != STATUS_OK) return s;
      if (n < 0 || n > kMostLargeReplyValues || ms < 0 || ms > 10000) return STATUS_BAD_VALUE;
      std::fprintf(stderr, "large reply\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      const std::vector<int32_t> values(static_cast<size_t>(n), 7);
      return AParcel_writeInt32Array(out, values.data(), n);
    }
    case kKeep: {
      Binder kept;
      if (binder_status_t s = readBinder(in, callbackClass(), &kept); s != STATUS_OK) return s;
      std::lock_guard<std::mutex> lock(gServer.mutex);
      gServer.kept.push_back(std::move(kept));
      return STATUS_OK;
    }
    case kRegister: {
      Binder listener;
      if (binder_status_t s = readBinder(in, callbackClass(), &listener); s != STATUS_OK) return s;
      std::lock_guard<std::mutex> lock(gServer.mutex);
      gServer.listener = std::move(listener);
      return STATUS_OK;
    }
    case kRelay: {
      Binder target;
      if (binder_status_t s = readBinder(in, callbackClass(), &target); s != STATUS_OK) return s;
      std::vector<Binder> kept;
      AIBinder* listener;
      {
        std::lock_guard<std::mutex> lock(gServer.mutex);
        gServer.target = std::move(target);
        kept.swap(gServer.kept);
        listener = gServer.listener.get();
        if (listener != nullptr) AIBinder_incStrong(listener);
      }
      // What was kept goes now: this process owes its peer the releases from here on.
      kept.clear();
      if (listener == nullptr) return STATUS_NO_INIT;
      Binder held(listener);
      const binder_status_t status = call(held.get(), kHold, nullptr);
      return AParcel_writeInt32(out, status);
    }
    case kHitListener:
    case kHitListenerOneWay: {
      int32_t count = 0;
      int32_t bytes = 0;
      if (binder_status_t s = AParcel_readInt32(in, &count); s != STATUS_OK) return s;
      if (binder_status_t s = AParcel_readInt32(in, &bytes); s != STATUS_OK) return s;
      if (count < 0 || count > 10000 || bytes < 0 || bytes > 65536) return STATUS_BAD_VALUE;
      AIBinder* listener;
      {
        std::lock_guard<std::mutex> lock(gServer.mutex);
        listener = gServer.listener.get();
        if (listener != nullptr) AIBinder_incStrong(listener);
      }
      if (listener == nullptr) return STATUS_NO_INIT;
      Binder held(listener);
      const std::vector<int32_t> padding(static_cast<size_t>(bytes) / 4, 7);
      binder_status_t first = STATUS_OK;
      for (int32_t i = 0; i < count; ++i) {
        const binder_status_t status = call(
            held.get(), kHit,
            [&](AParcel* request) {
              if (binder_status_t s = AParcel_writeInt32(request, i); s != STATUS_OK) return s;
              return AParcel_writeInt32Array(request, padding.data(),
                                             static_cast<int32_t>(padding.size()));
            },
            nullptr, FLAG_ONEWAY);
        if (status != STATUS_OK && first == STATUS_OK) first = status;
      }
      if (code == kHitListenerOneWay) {
        std::lock_guard<std::mutex> lock(gServer.mutex);
        gServer.callbackStatuses.push_back(first);
        gServer.changed.notify_all();
        return STATUS_OK;
      }
      return AParcel_writeInt32(out, first);
    }
    case kReturnBinder: {
      Binder given;
      if (binder_status_t s = readBinder(in, callbackClass(), &given); s != STATUS_OK) return s;
      return AParcel_writeStrongBinder(out, given.get());
    }
    case kCallTarget: {
      AIBinder* target;
      {
        std::lock_guard<std::mutex> lock(gServer.mutex);
        target = gServer.target.get();
        if (target != nullptr) AIBinder_incStrong(target);
      }
      if (target == nullptr) return STATUS_NO_INIT;
      Binder held(target);
      const binder_status_t status = call(held.get(), kHit, [](AParcel* request) {
        if (binder_status_t s = AParcel_writeInt32(request, 7); s != STATUS_OK) return s;
        return AParcel_writeStrongBinder(request, gServer.self);
      });
      return AParcel_writeInt32(out, status);
    }
    case kCaller: {
      const auto uid = static_cast<int32_t>(AIBinder_getCallingUid());
      if (binder_status_t s = AParcel_writeInt32(out, uid); s != STATUS_OK) return s;
      return AParcel_writeInt32(out, static_cast<int32_t>(AIBinder_getCallingPid()));
    }
    case kTakeDescriptor: {
      int fd = -1;
      if (binder_status_t s = AParcel_readParcelFileDescriptor(in, &fd); s != STATUS_OK) return s;
      const bool isOpen = fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
      if (fd >= 0) ::close(fd);
      return AParcel_writeInt32(out, isOpen ? 1 : 0);
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

int serve(const char* name, const std::vector<std::string>& options) {
  long threads = 0;
  long descriptors = 0;
  for (size_t i = 0; i + 1 < options.size(); i += 2) {
    if (options[i] == "--threads") threads = std::atol(options[i + 1].c_str());
    if (options[i] == "--nofile") descriptors = std::atol(options[i + 1].c_str());
  }
  // A server meant for many peers raises its descriptor limit; a test of running out
  // lowers it.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = descriptors > 0 ? static_cast<rlim_t>(descriptors) : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
  }
  if (threads > 0) ABinderProcess_setThreadPoolMaxThreadCount(static_cast<uint32_t>(threads));
  gServer.self = AIBinder_new(serverClass(), nullptr);
  if (AServiceManager_addService(gServer.self, name) != EX_NONE) return 3;
  say("serving");
  ABinderProcess_joinThreadPool();
  return 0;
}

// --- the clients ---------------------------------------------------------------------

// The clients' binder of the server and what the callbacks count; never destroyed, since
// threads of the runtime may still run callbacks that use them while the process exits (a
// callback still in notify_all when main has seen its hit and returned).
Binder& gServerBinder = *new Binder();
std::atomic<int> gHits{0};
std::mutex& gHitMutex = *new std::mutex();
std::condition_variable& gHitChanged = *new std::condition_variable();
std::atomic<bool> gHoldDone{false};

binder_status_t onCallbackTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                                   AParcel* out) {
  switch (code) {
    case kHit: {
      {
        std::lock_guard<std::mutex> lock(gHitMutex);
        ++gHits;
      }
      gHitChanged.notify_all();
      return STATUS_OK;
    }
    case kNestBack: {
      int32_t depth = 0;
      if (binder_status_t s = AParcel_readInt32(in, &depth); s != STATUS_OK) return s;
      int32_t levels = 0;
      const binder_status_t status = call(
          gServerBinder.get(), kNest,
          writeBinderAndInt(self, depth),
          [&](const AParcel* reply) { return AParcel_readInt32(reply, &levels); });
      if (status != STATUS_OK) return status;
      return AParcel_writeInt32(out, levels);
    }
    case kSleepThenEcho: {
      int32_t ms = 0;
      if (binder_status_t s = AParcel_readInt32(in, &ms); s != STATUS_OK) return s;
      if (ms < 0 || ms > 10000) return STATUS_BAD_VALUE;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      int32_t result = 0;
      if (callInt(gServerBinder.get(), kEcho, ms, &result) == STATUS_OK && result == ms + 1) {
        {
          std::lock_guard<std::mutex> lock(gHitMutex);
          ++gHits;
        }
        gHitChanged.notify_all();
      }
      return STATUS_OK;
    }
    case kHold: {
      say("holding");
      std::string line;
      hear(&line, 60s);
      int32_t result = 0;
      const binder_status_t status = callInt(gServerBinder.get(), kCallTarget, 0, &result);
      say("target status " + std::to_string(status) + " result " + std::to_string(result));
      gHoldDone = true;
      return AParcel_writeInt32(out, status);
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

Binder lookUp(const char* name) {
  Binder b(ABinderHost_waitForService(name, 10000));
  if (b && !AIBinder_associateClass(b.get(), serverClass())) return Binder();
  return b;
}

bool lookUpServer(const char* name) {
  gServerBinder = lookUp(name);
  return static_cast<bool>(gServerBinder);
}

int lookups(const char* name, int threads, int rounds, int callers) {
  Binder held = lookUp(name);
  if (!held) return 2;
  if (callers == 0) held.reset();  // nothing else held: each drop may end the session
  std::atomic<int> pings{0};
  std::atomic<int> failed{0};
  std::atomic<int> firstFailure{STATUS_OK};
  std::atomic<int> calls{0};
  std::atomic<int> callsFailed{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> callerThreads;
  for (int c = 0; c < callers; ++c) {
    callerThreads.emplace_back([&] {
      while (!done.load()) {
        int32_t result = 0;
        const binder_status_t s = callInt(held.get(), kEcho, 41, &result);
        ++calls;
        if (s != STATUS_OK || result != 42) ++callsFailed;
      }
    });
  }
  std::vector<std::thread> lookupThreads;
  for (int t = 0; t < threads; ++t) {
    lookupThreads.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        AIBinder* b = AServiceManager_checkService(name);
        const binder_status_t s = b == nullptr ? STATUS_NAME_NOT_FOUND : AIBinder_ping(b);
        ++pings;
        if (s != STATUS_OK) {
          int expected = STATUS_OK;
          firstFailure.compare_exchange_strong(expected, s);
          ++failed;
        }
        if (b != nullptr) AIBinder_decStrong(b);
      }
    });
  }
  for (auto& t : lookupThreads) t.join();
  done = true;
  for (auto& t : callerThreads) t.join();
  say("lookups " + std::to_string(pings.load()) + " failed " + std::to_string(failed.load()) +
      " first " + std::to_string(firstFailure.load()) + " calls " + std::to_string(calls.load()) +
      " failed " + std::to_string(callsFailed.load()));
  untilInputEnds();
  return 0;
}

bool waitForHits(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(gHitMutex);
  return gHitChanged.wait_for(lock, timeout, [&] { return gHits.load() >= count; });
}

int callback(const char* name, bool pool) {
  if (pool) ABinderProcess_startThreadPool();
  if (!lookUpServer(name)) return 2;
  Binder callbackBinder(AIBinder_new(callbackClass(), nullptr));
  const binder_status_t sent = call(
      gServerBinder.get(), kCallBackOneWay,
      writeBinderAndInt(callbackBinder.get(), 1),
      nullptr, FLAG_ONEWAY);
  if (sent != STATUS_OK) return 3;
  // This thread makes no call meanwhile: only a pool can take the callback now.
  if (pool) waitForHits(1, 10s);
  const int arrived = gHits.load();
  int32_t records = 0;
  int32_t status = STATUS_OK;
  const binder_status_t s = call(
      gServerBinder.get(), kCallbackStatuses, [](AParcel* in) { return AParcel_writeInt32(in, 1); },
      [&](const AParcel* out) {
        if (binder_status_t r = AParcel_readInt32(out, &records); r != STATUS_OK) return r;
        return records > 0 ? AParcel_readInt32(out, &status) : STATUS_OK;
      });
  if (s != STATUS_OK) status = s;
  say("arrived " + std::to_string(arrived) + " hits " + std::to_string(gHits.load()) + " records " +
      std::to_string(records) + " status " + std::to_string(status));
  return 0;
}

int nest(const char* name, int depth) {
  if (!lookUpServer(name)) return 2;
  Binder listener(AIBinder_new(callbackClass(), nullptr));
  int32_t levels = 0;
  const binder_status_t status = call(
      gServerBinder.get(), kNest,
      writeBinderAndInt(listener.get(), depth),
      [&](const AParcel* out) { return AParcel_readInt32(out, &levels); });
  int32_t result = 0;
  const binder_status_t echo = callInt(gServerBinder.get(), kEcho, 1, &result);
  say("nest " + std::to_string(status) + " levels " + std::to_string(levels) + " echo " +
      std::to_string(echo == STATUS_OK && result != 2 ? STATUS_BAD_VALUE : echo));
  return 0;
}

// A one-way kNestOneWay, whose chain of calls back and forth the pool of this process
// takes; says "nest S" with the status the server recorded for it.
int nestOneWay(const char* name, int depth) {
  ABinderProcess_startThreadPool();
  if (!lookUpServer(name)) return 2;
  Binder listener(AIBinder_new(callbackClass(), nullptr));
  const binder_status_t sent = call(
      gServerBinder.get(), kNestOneWay,
      writeBinderAndInt(listener.get(), depth),
      nullptr, FLAG_ONEWAY);
  if (sent != STATUS_OK) return 3;
  int32_t records = 0;
  int32_t status = STATUS_OK;
  const binder_status_t s = call(
      gServerBinder.get(), kCallbackStatuses, [](AParcel* in) { return AParcel_writeInt32(in, 1); },
      [&](const AParcel* out) {
        if (binder_status_t r = AParcel_readInt32(out, &records); r != STATUS_OK) return r;
        return records > 0 ? AParcel_readInt32(out, &status) : STATUS_NOT_ENOUGH_DATA;
      });
  say("nest " + std::to_string(s != STATUS_OK ? s : status));
  return 0;
}

// A kSleepBack(ms): the server sends this process a one-way call whose handler sleeps ms
// and calls the server, while this thread still waits for its reply. Says "took T status S
// hits H": T the milliseconds the call took, S its status (or the server's send's), H the
// handlers that got their echo within 10 s.
int sleepBack(const char* name, bool pool, int32_t ms) {
  if (pool) ABinderProcess_startThreadPool();
  if (!lookUpServer(name)) return 2;
  Binder callbackBinder(AIBinder_new(callbackClass(), nullptr));
  int32_t result = 0;
  if (callInt(gServerBinder.get(), kEcho, 1, &result) != STATUS_OK) return 3;
  int32_t sent = STATUS_UNKNOWN_ERROR;
  const auto start = std::chrono::steady_clock::now();
  const binder_status_t s = call(
      gServerBinder.get(), kSleepBack,
      writeBinderAndInt(callbackBinder.get(), ms),
      [&](const AParcel* out) { return AParcel_readInt32(out, &sent); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  waitForHits(1, 10s);
  say("took " + std::to_string(took.count()) + " status " +
      std::to_string(s != STATUS_OK ? s : sent) + " hits " + std::to_string(gHits.load()));
  return 0;
}

int idle(const char* name) {
  if (!lookUpServer(name)) return 2;
  int32_t result = 0;
  say("ready " + std::to_string(callInt(gServerBinder.get(), kEcho, 1, &result)));
  std::string line;
  while (hear(&line, 300s)) {
    int ms = 0;
    if (std::sscanf(line.c_str(), "sleep %d", &ms) == 1) {
      say("slept " + std::to_string(callInt(gServerBinder.get(), kSleep, ms, &result)));
    }
  }
  return 0;
}

// How often this thread slept in a run of calls in a loop, after warmUp calls of the same
// kind, and what a call took on average: a thread that spins for its answers sleeps on few.
int loopSleeps(const char* name, int warmUp, int calls) {
  if (!lookUpServer(name)) return 2;
  int32_t result = 0;
  for (int i = 0; i < warmUp; ++i) callInt(gServerBinder.get(), kEcho, i, &result);
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (int i = 0; i < calls; ++i) {
    if (callInt(gServerBinder.get(), kEcho, i, &result) != STATUS_OK || result != i + 1) ++failed;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  // Preempted: taken off its CPU while it ran or spun, which no spin can outlast.
  say("slept " + std::to_string(after.ru_nvcsw - before.ru_nvcsw) + " failed " +
      std::to_string(failed) + " ns " +
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() / calls) +
      " preempted " + std::to_string(after.ru_nivcsw - before.ru_nivcsw));
  untilInputEnds();
  return 0;
}

// Threads that each ask once for a reply of values int32 values, sent ms after the server
// took the call: says "calling" as they start, and "ended S" with the status of the first
// call that failed (0: none) once all have ended. Stopped (SIGSTOP) in between, it is a
// client that stops reading before its replies come.
int largeReplies(const char* name, int32_t values, int threads, int32_t ms) {
  if (!lookUpServer(name)) return 2;
  std::atomic<int> firstFailure{STATUS_OK};
  std::vector<std::thread> callers;
  say("calling");
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&] {
      const binder_status_t s = call(gServerBinder.get(), kLargeReply, [&](AParcel* in) {
        if (binder_status_t w = AParcel_writeInt32(in, values); w != STATUS_OK) return w;
        return AParcel_writeInt32(in, ms);
      });
      int expected = STATUS_OK;
      if (s != STATUS_OK) firstFailure.compare_exchange_strong(expected, s);
    });
  }
  for (auto& t : callers) t.join();
  say("ended " + std::to_string(firstFailure.load()));
  untilInputEnds();
  return 0;
}

int silent(const char* name, int count) {
  const char* directory = ::getenv("BINDER_SERVICE_DIR");
  if (directory == nullptr) return 2;
  std::vector<std::unique_ptr<cfgsvr_transport_test::RawPeer>> peers;
  int connected = 0;
  for (int i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<cfgsvr_transport_test::RawPeer>(directory, name));
    connected += peers.back()->connected();
  }
  say("open " + std::to_string(connected));
  untilInputEnds();
  return 0;
}

// COUNT raw connections, each its own session, each with one kSleep(MS) sent and its
// answer left unread: many calls of one process waiting for the server's pool at once.
int rawSleeps(const char* name, int count, int ms) {
  const char* directory = ::getenv("BINDER_SERVICE_DIR");
  if (directory == nullptr) return 2;
  using cfgsvr_transport_test::RawBytes;
  using cfgsvr_transport_test::RawHeader;
  using cfgsvr_transport_test::RawPeer;
  std::vector<std::unique_ptr<RawPeer>> peers;
  // The request: the interface token as text (length, bytes, a zero, padding to 4), then
  // the milliseconds.
  const std::string token = kServerDescriptor;
  std::vector<uint8_t> text(4 + ((token.size() + 1 + 3) & ~size_t{3}), 0);
  text[0] = static_cast<uint8_t>(token.size());
  std::memcpy(text.data() + 4, token.data(), token.size());
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<RawPeer>(directory, name));
    const uint64_t root = peers.back()->hello();
    if (root == 0) continue;
    RawHeader h;
    h.dataSize = static_cast<uint32_t>(text.size() + 4);
    h.code = kSleep;
    h.handle = root;
    sent += peers.back()->send(RawBytes().header(h).raw(text.data(), text.size()).u32(ms));
  }
  say("sent " + std::to_string(sent));
  untilInputEnds();
  return 0;
}

// What a flooding connection has read of the server: a refusal's status is the word after
// the 40-byte header.
struct Flooded {
  std::unique_ptr<cfgsvr_transport_test::RawPeer> peer;
  std::vector<uint8_t> read;
};

int flood(const char* name, int count, bool reopen) {
  const char* directory = ::getenv("BINDER_SYSTEM_SERVICE_DIR");
  if (directory == nullptr) return 2;
  std::vector<Flooded> flooded(static_cast<size_t>(count));
  int connected = 0;
  for (Flooded& f : flooded) {
    f.peer = std::make_unique<cfgsvr_transport_test::RawPeer>(directory, name);
    connected += f.peer->connected();
  }
  say("open " + std::to_string(connected));
  long closed = 0;
  long reopened = 0;
  int32_t status = 0;
  std::vector<pollfd> polled;
  std::string line;
  while (true) {
    polled.assign(1, pollfd{0, POLLIN, 0});
    for (const Flooded& f : flooded) {
      polled.push_back(pollfd{f.peer != nullptr ? f.peer->fd() : -1, POLLIN | POLLRDHUP, 0});
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents != 0) {
      char c;
      if (::read(0, &c, 1) != 1) return 0;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "count") {
        say("closed " + std::to_string(closed) + " reopened " + std::to_string(reopened) +
            " status " + std::to_string(status));
      }
      line.clear();
    }
    for (size_t i = 0; i < flooded.size(); ++i) {
      Flooded& f = flooded[i];
      if (polled[i + 1].revents == 0 || f.peer == nullptr) continue;
      uint8_t buffer[256];
      const ssize_t n = ::recv(f.peer->fd(), buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) {
        f.read.insert(f.read.end(), buffer, buffer + n);
        continue;
      }
      if (n < 0 && errno == EAGAIN) continue;
      ++closed;
      if (f.read.size() >= 44) {
        std::memcpy(&status, f.read.data() + 40, sizeof(status));
      }
      f.read.clear();
      f.peer.reset();
      if (reopen) {
        f.peer = std::make_unique<cfgsvr_transport_test::RawPeer>(directory, name);
        ++reopened;
      }
    }
  }
}

int keeper(const char* name) {
  if (!lookUpServer(name)) return 2;
  {
    Binder kept(AIBinder_new(callbackClass(), nullptr));
    const binder_status_t s = call(gServerBinder.get(), kKeep, [&](AParcel* in) {
      return AParcel_writeStrongBinder(in, kept.get());
    });
    if (s != STATUS_OK) return 3;
  }
  Binder target(AIBinder_new(callbackClass(), nullptr));
  say("relaying");
  int32_t result = 0;
  const binder_status_t s = call(
      gServerBinder.get(), kRelay,
      [&](AParcel* in) { return AParcel_writeStrongBinder(in, target.get()); },
      [&](const AParcel* out) { return AParcel_readInt32(out, &result); });
  say("relayed " + std::to_string(s) + " result " + std::to_string(result));
  untilInputEnds();
  return 0;
}

// Objects of this process's own that the server was given back in a reply, or was sent
// back in a one-way call: each side lets go of the other's at once.
std::atomic<int> gOwnDestroyed{0};

int ownBinder(const char* name, bool oneway) {
  ABinderProcess_startThreadPool();
  if (!lookUpServer(name)) return 2;
  if (!oneway) {
    // The callback's descriptor, so that the server takes it as one.
    static AIBinder_Class* ownClass = defineClass(
        kCallbackDescriptor,
        [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
          return STATUS_UNKNOWN_TRANSACTION;
        },
        [](void*) { ++gOwnDestroyed; });
    Binder own(AIBinder_new(ownClass, nullptr));
    Binder back;
    const binder_status_t s = call(
        gServerBinder.get(), kReturnBinder,
        [&](AParcel* in) { return AParcel_writeStrongBinder(in, own.get()); },
        [&](const AParcel* out) {
          AIBinder* b = nullptr;
          const binder_status_t r = AParcel_readStrongBinder(out, &b);
          back = Binder(b);
          return r;
        });
    if (s != STATUS_OK || back.get() != own.get()) return 3;
    back = Binder();
    own = Binder();
    for (int i = 0; i < 500 && gOwnDestroyed.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    say("destroyed " + std::to_string(gOwnDestroyed.load()));
  } else {
    Binder token;
    const binder_status_t s = call(
        gServerBinder.get(), kHandOut, [](AParcel* in) { return AParcel_writeInt32(in, 1); },
        [&](const AParcel* out) {
          int32_t n = 0;
          if (binder_status_t r = AParcel_readInt32(out, &n); r != STATUS_OK) return r;
          AIBinder* b = nullptr;
          const binder_status_t r = AParcel_readStrongBinder(out, &b);
          token = Binder(b);
          return r;
        });
    if (s != STATUS_OK || !token) return 3;
    // The server's own object, back to it in a one-way call that it answers with nothing.
    const binder_status_t sent = call(
        gServerBinder.get(), kCallBackOneWay,
        [&](AParcel* in) {
          if (binder_status_t w = AParcel_writeStrongBinder(in, token.get()); w != STATUS_OK) {
            return w;
          }
          return AParcel_writeInt32(in, 0);
        },
        nullptr, FLAG_ONEWAY);
    token = Binder();
    say("dropped " + std::to_string(sent));
  }
  untilInputEnds();
  return 0;
}

int holder(const char* name) {
  ABinderProcess_startThreadPool();
  if (!lookUpServer(name)) return 2;
  Binder listener(AIBinder_new(callbackClass(), nullptr));
  const binder_status_t s = call(gServerBinder.get(), kRegister, [&](AParcel* in) {
    return AParcel_writeStrongBinder(in, listener.get());
  });
  if (s != STATUS_OK) return 3;
  say("registered");
  for (int i = 0; i < 6000 && !gHoldDone.load(); ++i) std::this_thread::sleep_for(10ms);
  int32_t result = 0;
  say("echo " + std::to_string(callInt(gServerBinder.get(), kEcho, 1, &result)));
  untilInputEnds();
  return 0;
}

int whoami(const char* name) {
  ABinderProcess_startThreadPool();
  AIBinder* found = nullptr;
  const binder_status_t s = ABinderHost_lookupService(name, 3000, &found);
  if (s != STATUS_OK) {
    say("lookup " + std::to_string(s) + " " + ABinderHost_lastLookupFailure());
    return 0;
  }
  say("lookup " + std::to_string(s));
  gServerBinder = Binder(found);
  if (!AIBinder_associateClass(found, serverClass())) return 3;
  int32_t uid = -1;
  int32_t pid = -1;
  const binder_status_t asked =
      call(gServerBinder.get(), kCaller, nullptr, [&](const AParcel* out) {
        if (binder_status_t r = AParcel_readInt32(out, &uid); r != STATUS_OK) return r;
        return AParcel_readInt32(out, &pid);
      });
  if (asked != STATUS_OK) return 4;
  say("caller " + std::to_string(uid) + " " + std::to_string(pid));
  // The server's call back comes on a connection this process offers it: one of the
  // session's, which the server's policy must let in too.
  Binder callbackBinder(AIBinder_new(callbackClass(), nullptr));
  const binder_status_t sent = call(
      gServerBinder.get(), kCallBackOneWay,
      writeBinderAndInt(callbackBinder.get(), 1),
      nullptr, FLAG_ONEWAY);
  if (sent != STATUS_OK) return 5;
  waitForHits(1, 10s);
  say("callback " + std::to_string(gHits.load()));
  return 0;
}

// RUNTIME_PEER_AS: the groups first, while we still may set them.
bool dropPrivileges() {
  const char* as = ::getenv("RUNTIME_PEER_AS");
  if (as == nullptr || as[0] == '\0') return true;
  unsigned uid = 0;
  unsigned gid = 0;
  char groupList[512] = "";
  if (std::sscanf(as, "%u %u %511s", &uid, &gid, groupList) < 2) return false;
  std::vector<gid_t> groups;
  for (char* g = std::strtok(groupList, ","); g != nullptr; g = std::strtok(nullptr, ",")) {
    groups.push_back(static_cast<gid_t>(std::strtoul(g, nullptr, 10)));
  }
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(600);  // no run outlives its test
  if (!dropPrivileges()) {
    std::fprintf(stderr, "runtime_peer: cannot become RUNTIME_PEER_AS\n");
    return 7;
  }
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "serve" && argc >= 3) {
    return serve(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (role == "lookups" && argc == 6) {
    return lookups(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (role == "callback" && argc == 4) return callback(argv[2], std::string(argv[3]) == "pool");
  if (role == "nest" && argc == 4) return nest(argv[2], std::atoi(argv[3]));
  if (role == "nest-oneway" && argc == 4) return nestOneWay(argv[2], std::atoi(argv[3]));
  if (role == "sleep-back" && argc == 5) {
    return sleepBack(argv[2], std::string(argv[3]) == "pool", std::atoi(argv[4]));
  }
  if (role == "idle" && argc == 3) return idle(argv[2]);
  if (role == "silent" && argc == 4) return silent(argv[2], std::atoi(argv[3]));
  if (role == "raw-sleeps" && argc == 5) {
    return rawSleeps(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (role == "flood" && argc == 5) {
    return flood(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "reopen");
  }
  if (role == "loop-sleeps" && argc == 5) {
    return loopSleeps(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (role == "large-replies" && argc == 6) {
    return largeReplies(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (role == "keeper" && argc == 3) return keeper(argv[2]);
  if (role == "holder" && argc == 3) return holder(argv[2]);
  if (role == "own-binder" && argc == 4) {
    return ownBinder(argv[2], std::string(argv[3]) == "oneway");
  }
  if (role == "whoami" && argc == 3) return whoami(argv[2]);
  std::fprintf(stderr,
               "usage: runtime_peer "
               "serve|lookups|callback|nest|nest-oneway|sleep-back|idle|silent|raw-sleeps|flood|"
               "loop-sleeps|large-replies|keeper|holder|whoami ...\n");
  return 2;
}
