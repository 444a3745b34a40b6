#include "Commands.h"

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_host_config.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <cfgsvr/StatusName.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Json.h"
#include "Methods.h"
#include "ReportingListeners.h"

namespace cfgsvr_tool {
namespace {

using cfgsvr::IVxCamCfgSvr;

// One line per document, so that a reader can take the output line by line, watch's
// events and its last word included.
void printJson(const Json& j) {
  std::printf("%s\n", j.dump().c_str());
  std::fflush(stdout);
}

std::string statusText(binder_status_t status) {
  const char* name = ::cfgsvr::statusName(status);
  return name != nullptr ? name : "status " + std::to_string(status);
}

// A server that withdraws its name removes its socket; one that died leaves it behind
// until the next server of that name replaces it.
bool socketRemains(const std::string& instance) {
  ABinderHost_ServiceInfo info{};
  return ABinderHost_describeService(instance.c_str(), &info) &&
         info.state != ABINDERHOST_SERVICE_ABSENT;
}

// A failure: a message on standard error and, with --json, an object on standard output.
int fail(const Options& options, ExitCode code, const std::string& message) {
  std::fprintf(stderr, "cfgsvr: %s\n", message.c_str());
  if (options.json) printJson({{"error", message}, {"exitCode", static_cast<int>(code)}});
  return code;
}

Json statusJson(const ndk::ScopedAStatus& status) {
  return {{"ok", status.isOk()},
          {"exception", status.getExceptionCode()},
          {"status", status.getStatus()},
          {"serviceSpecificError", status.getServiceSpecificError()},
          {"message", status.getMessage()},
          {"description", status.getDescription()}};
}

bool isDeadPeer(binder_status_t status) { return status == STATUS_DEAD_OBJECT; }

// A call that ran out of the --timeout deadline the runtime gives each call of ours.
bool isTimedOut(binder_status_t status) { return status == STATUS_TIMED_OUT; }

ExitCode exitCodeOf(const ndk::ScopedAStatus& status) {
  if (status.isOk()) return kOk;
  if (isTimedOut(status.getStatus())) return kTimedOut;
  return isDeadPeer(status.getStatus()) ? kDeadPeer : kFailedStatus;
}

// What a command whose call ran out of time says.
int timedOut(const Options& options, const std::string& what) {
  return fail(options, kTimedOut,
              what + ": no answer within " + std::to_string(options.timeoutMs) + " ms");
}

// The server published under name, or an exit code with its message printed.
struct Connection {
  ndk::SpAIBinder binder;
  std::shared_ptr<IVxCamCfgSvr> server;
  int exitCode = kOk;
};

Connection connect(const Options& options, const std::string& instance) {
  Connection c;
  AIBinder* found = nullptr;
  const binder_status_t status =
      ABinderHost_lookupService(instance.c_str(), options.waitMs, &found);
  c.binder.set(found);
  if (status != STATUS_OK) {
    ABinderHost_ServiceInfo info{};
    const bool known = ABinderHost_describeService(instance.c_str(), &info);
    if (isTimedOut(status)) {
      c.exitCode = timedOut(options, "connecting to " + instance);
    } else if (status == STATUS_PERMISSION_DENIED) {
      c.exitCode = fail(options, kPermissionDenied,
                        "permission denied by " + instance + "'s access policy (" +
                            ABinderHost_lastLookupFailure() + ")");
    } else if (status == STATUS_INVALID_OPERATION) {
      c.exitCode = fail(options, kFailure, ABinderHost_lastLookupFailure());
    } else if (known && info.state == ABINDERHOST_SERVICE_DIED) {
      c.exitCode = fail(options, kDeadPeer,
                        "the server of " + instance + " died (its socket remains in " +
                            info.directory + ")");
    } else {
      c.exitCode = fail(options, kNoService,
                        "no server publishes " + instance + " in " +
                            ABinderHost_serviceDirectory() + " or " +
                            ABinderHost_systemServiceDirectory());
    }
    return c;
  }
  c.server = IVxCamCfgSvr::fromBinder(c.binder);
  if (c.server == nullptr) {
    c.exitCode = fail(options, kFailure, instance + " is not a camera configuration server");
  }
  return c;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

std::vector<const char*> pointers(const std::vector<std::string>& args) {
  std::vector<const char*> p;
  for (const std::string& a : args) p.push_back(a.c_str());
  return p;
}

// The callbacks of the tool's own listeners: printed as they arrive, or gathered for the
// JSON answer. Safe from several binder threads.
class CallbackLog {
 public:
  CallbackLog(bool json, bool linePerCallback) : json_(json), lines_(linePerCallback) {}
  Report report() {
    return [this](const std::string& name, const Json& args) { add(name, args); };
  }
  Json gathered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gathered_;
  }
  // A server calls listeners back after it has answered, from threads of its own: waits
  // until no callback has come for kQuiet, at most kMostAfterTheAnswer in all.
  void settle() {
    static constexpr std::chrono::milliseconds kQuiet{250};
    static constexpr std::chrono::milliseconds kMostAfterTheAnswer{3000};
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    last_ = std::max(last_, start);
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      const auto until = std::min(last_ + kQuiet, start + kMostAfterTheAnswer);
      if (now >= until) return;
      arrived_.wait_until(lock, until);
    }
  }
  size_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[name];
  }
  // Waits, up to kFarewellWait, until name has arrived more than `before` times: the
  // server queues a listener's last callback behind everything it still had for it.
  void awaitMore(const std::string& name, size_t before) {
    static constexpr std::chrono::milliseconds kFarewellWait{3000};
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, kFarewellWait, [&] { return counts_[name] > before; });
  }

 private:
  void add(const std::string& name, const Json& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[name];
    last_ = std::chrono::steady_clock::now();
    arrived_.notify_all();
    if (json_ && !lines_) {
      gathered_.push_back({{"callback", name}, {"arguments", args}});
    } else if (json_) {
      std::printf("%s\n", Json{{"callback", name}, {"arguments", args}}.dump().c_str());
    } else {
      std::printf("%s%s\n", lines_ ? "" : "<- ", callbackLine(name, args).c_str());
    }
    std::fflush(stdout);
  }

  const bool json_;
  const bool lines_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, size_t> counts_;          // guarded by mutex_: callbacks by name
  std::chrono::steady_clock::time_point last_{};  // guarded by mutex_: the last callback
  Json gathered_ = Json::array();                 // guarded by mutex_
};

}  // namespace

std::string instanceName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return std::string(IVxCamCfgSvr::descriptor) + "/" + name;
}

std::string resolveInstance(const std::string& name) {
  const std::string full = instanceName(name);
  if (full == name || socketRemains(full) || !socketRemains(name)) return full;
  return name;
}

int32_t defaultWaitMs() {
  const char* text = std::getenv("BINDER_SERVICE_WAIT_MS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || ms < 0) return 0;
  return ms > kMaxWaitMs ? kMaxWaitMs : static_cast<int32_t>(ms);
}

void useTimeout(const Options& options) {
  // The runtime bounds a connection's attempt and hello by its own setting; the lookup's
  // wait for the name to appear is --wait.
  ::setenv("BINDER_SERVICE_WAIT_MS", std::to_string(options.timeoutMs).c_str(), 1);
  ABinderHost_setCallTimeout(options.timeoutMs);
}

// Why directory cannot be listed, or "" when it can (or is missing: nothing is published
// there). A default directory is used only while it is ours alone.
std::string unusable(const std::string& path, bool mustBePrivate, bool* missing) {
  struct stat st;
  *missing = false;
  if (::stat(path.c_str(), &st) != 0) {
    *missing = errno == ENOENT;
    return *missing ? "" : std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (mustBePrivate && (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)) {
    return "not ours alone (mode " + std::to_string((st.st_mode >> 6) & 7) +
           std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
  }
  if (::access(path.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

int listCommand(const Options& options) {
  const std::string path = ABinderHost_serviceDirectory();
  const std::string system = ABinderHost_systemServiceDirectory();
  const char* configured = std::getenv("BINDER_SERVICE_DIR");
  bool missing = false;
  bool systemMissing = false;
  if (const std::string why =
          unusable(path, configured == nullptr || configured[0] == '\0', &missing);
      !why.empty()) {
    return fail(options, kFailure, "service directory " + path + " is not usable: " + why);
  }
  unusable(system, false, &systemMissing);
  if (missing && systemMissing) {
    return fail(options, kNoService,
                "no service directory " + path + " nor " + system + ": nothing is published");
  }
  std::vector<std::string> instances;
  ABinderHost_forEachPublishedService(&instances, [](const char* instance, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(instance);
  });
  // Who serves each, and where a lookup finds it.
  std::vector<Json> services;
  for (const std::string& i : instances) {
    ABinderHost_ServiceInfo info{};
    ABinderHost_describeService(i.c_str(), &info);
    const int uid = info.uid == static_cast<uid_t>(-1) ? -1 : static_cast<int>(info.uid);
    services.push_back({{"instance", i},
                        {"uid", uid},
                        {"pid", static_cast<int>(info.pid)},
                        {"directory", std::string(info.directory)}});
    if (!options.json) {
      std::printf("%s\tuid %d\tpid %d\t%s\n", i.c_str(), uid, static_cast<int>(info.pid),
                  info.directory);
    }
  }
  if (options.json) {
    printJson({{"serviceDirectory", path},
               {"systemServiceDirectory", system},
               {"instances", instances},
               {"services", services}});
  } else if (instances.empty()) {
    std::fprintf(stderr, "cfgsvr: no instance is published in %s or %s\n", path.c_str(),
                 system.c_str());
  }
  return kOk;
}

int versionCommand(const Options& options, const std::string& name) {
  const std::string instance = resolveInstance(name);
  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;
  int32_t version = 0;
  std::string hash;
  ndk::ScopedAStatus status = c.server->getInterfaceVersion(&version);
  if (status.isOk()) status = c.server->getInterfaceHash(&hash);
  if (isTimedOut(status.getStatus())) return timedOut(options, "version " + instance);
  if (!status.isOk()) {
    const int code = exitCodeOf(status);
    return fail(options, static_cast<ExitCode>(code),
                instance + " did not answer its version: " + status.getDescription());
  }
  std::string verdict;
  std::string sentence;
  if (version < IVxCamCfgSvr::version) {
    verdict = "peer-older";
    sentence = "the peer is older (version " + std::to_string(version) + " < " +
               std::to_string(IVxCamCfgSvr::version) + ")";
  } else if (version > IVxCamCfgSvr::version) {
    verdict = "peer-newer";
    sentence = "the peer is newer (version " + std::to_string(version) + " > " +
               std::to_string(IVxCamCfgSvr::version) + ")";
  } else if (hash != IVxCamCfgSvr::hash) {
    verdict = "edited";
    sentence = "same version with another hash: one side's interface was edited";
  } else {
    verdict = "same";
    sentence = "the same interface as this tool's library";
  }
  if (options.json) {
    printJson({{"instance", instance},
               {"peer", {{"version", version}, {"hash", hash}}},
               {"library", {{"version", IVxCamCfgSvr::version}, {"hash", IVxCamCfgSvr::hash}}},
               {"verdict", verdict}});
  } else {
    std::printf("peer:    version %d, hash %s\n", version, hash.c_str());
    std::printf("library: version %d, hash %s\n", IVxCamCfgSvr::version,
                IVxCamCfgSvr::hash.c_str());
    std::printf("verdict: %s\n", sentence.c_str());
  }
  return kOk;
}

int dumpCommand(const Options& options, const std::string& name,
                const std::vector<std::string>& args) {
  const std::string instance = resolveInstance(name);
  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;
  std::vector<const char*> argv = pointers(args);
  ndk::ScopedFileDescriptor out(options.json ? ::memfd_create("cfgsvr-dump", MFD_CLOEXEC)
                                             : ::dup(STDOUT_FILENO));
  if (out.get() < 0) return fail(options, kFailure, std::string("no output: ") + strerror(errno));
  std::fflush(stdout);
  const binder_status_t status =
      AIBinder_dump(c.binder.get(), out.get(), argv.data(), static_cast<uint32_t>(argv.size()));
  if (isTimedOut(status)) return timedOut(options, "dump " + instance);
  if (options.json && (status == STATUS_OK || !isDeadPeer(status))) {
    printJson({{"instance", instance},
               {"status", status},
               {"statusName", statusText(status)},
               {"dump", readAll(out.get())}});
  }
  if (status == STATUS_OK) return kOk;
  const ExitCode code = isDeadPeer(status) ? kDeadPeer : kFailedStatus;
  std::fprintf(stderr, "cfgsvr: the dump of %s ended with %s%s\n", instance.c_str(),
               statusText(status).c_str(), isDeadPeer(status) ? ": the server died" : "");
  if (options.json && isDeadPeer(status)) {
    printJson({{"error", "the server died"}, {"exitCode", static_cast<int>(code)}});
  }
  return code;
}

int callCommand(const Options& options, const std::string& name, const std::string& methodName,
                const std::vector<std::string>& args) {
  const Method* method = findMethod(methodName);
  if (method == nullptr) {
    std::string hint;
    if (const Method* similar = similarMethod(methodName)) {
      hint = "; did you mean " + std::string(similar->name) + "?";
    } else {
      hint = "; methods:";
      for (const Method& m : methods()) hint += std::string(" ") + m.name;
    }
    return fail(options, kBadUsage, "no method " + methodName + hint);
  }
  const std::string instance = resolveInstance(name);
  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;

  // The tool's listeners are called back on this pool, after the server's answer.
  ABinderProcess_setThreadPoolMaxThreadCount(2);
  ABinderProcess_startThreadPool();
  CallbackLog log(options.json, /*linePerCallback=*/false);
  OwnListeners own{ndk::SharedRefBase::make<ReportingListener>(log.report()),
                   ndk::SharedRefBase::make<ReportingBannerListener>(log.report())};
  CallOutcome outcome;
  try {
    outcome = callMethod(*method, *c.server, args, own);
  } catch (const ArgumentError& e) {
    return fail(options, kBadUsage, e.what());
  }
  if (isTimedOut(outcome.status.getStatus())) {
    return timedOut(options, "call " + instance + " " + method->name);
  }
  const int code = exitCodeOf(outcome.status);
  // Only the methods about listeners hand the server one of the tool's, or have it call
  // back the caller's: the others finish with their answer.
  const bool aboutListeners = std::strstr(method->name, "Listener") != nullptr;
  if (outcome.status.isOk() && aboutListeners) log.settle();
  if (options.json) {
    Json answer = {{"instance", instance},
                   {"method", method->name},
                   {"callbacks", log.gathered()},
                   {"status", statusJson(outcome.status)}};
    if (outcome.result) answer["result"] = *outcome.result;
    printJson(answer);
  } else {
    std::printf("status: %s\n",
                outcome.status.isOk() ? "OK" : outcome.status.getDescription().c_str());
    if (outcome.result) std::printf("result: %d\n", *outcome.result);
  }
  if (code == kDeadPeer) std::fprintf(stderr, "cfgsvr: the server died during the call\n");
  if (code == kFailedStatus) {
    std::fprintf(stderr, "cfgsvr: %s failed: %s\n", method->name,
                 outcome.status.getDescription().c_str());
  }
  return code;
}

namespace {

// Written by the death recipient, read by the waiting main thread. Open for the life of
// the process: a death told on a binder thread as the watch ends (Ctrl-C as the server
// goes) may write after the watch has returned, and must never reach a descriptor number
// that something else has opened since.
int deathEvent() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC);
  return fd;
}

void onServerDied(void*) {
  const uint64_t one = 1;
  ssize_t n;
  do n = ::write(deathEvent(), &one, sizeof one);
  while (n < 0 && errno == EINTR);
}

}  // namespace

int watchCommand(const Options& options, const std::string& name, int32_t value) {
  const std::string instance = resolveInstance(name);
  // Blocked before the binder threads start, so that they inherit the mask and the
  // signals wait for the signalfd below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ndk::ScopedFileDescriptor signals(::signalfd(-1, &stop, SFD_CLOEXEC));
  const int died = deathEvent();
  if (signals.get() < 0 || died < 0) {
    return fail(options, kFailure, std::string("cannot wait for signals: ") + strerror(errno));
  }

  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;
  // The server calls the listeners outside any call of ours: binder threads take them.
  ABinderProcess_setThreadPoolMaxThreadCount(2);
  ABinderProcess_startThreadPool();

  std::unique_ptr<AIBinder_DeathRecipient, void (*)(AIBinder_DeathRecipient*)> recipient(
      AIBinder_DeathRecipient_new(&onServerDied), &AIBinder_DeathRecipient_delete);
  if (AIBinder_linkToDeath(c.binder.get(), recipient.get(), nullptr) != STATUS_OK) {
    return fail(options, kDeadPeer, "the server of " + instance + " died");
  }

  CallbackLog log(options.json, /*linePerCallback=*/true);
  auto listener = ndk::SharedRefBase::make<ReportingListener>(log.report());
  auto banner = ndk::SharedRefBase::make<ReportingBannerListener>(log.report());
  ndk::ScopedAStatus status = c.server->registerListener(listener, value);
  if (status.isOk()) status = c.server->RegisterBannerListener(banner);
  if (isTimedOut(status.getStatus())) return timedOut(options, "watch " + instance);
  if (!status.isOk()) {
    return fail(options, static_cast<ExitCode>(exitCodeOf(status)),
                "cannot register with " + instance + ": " + status.getDescription());
  }
  std::fprintf(stderr, "cfgsvr: watching %s; stop with Ctrl-C\n", instance.c_str());
  std::fflush(stderr);

  pollfd waits[2] = {{signals.get(), POLLIN, 0}, {died, POLLIN, 0}};
  for (;;) {
    int n = ::poll(waits, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(options, kFailure, std::string("poll: ") + strerror(errno));
    if (waits[1].revents != 0) {
      // Read, not only seen: what the recipient wrote happens before what follows here.
      uint64_t deaths = 0;
      ssize_t got;
      do got = ::read(died, &deaths, sizeof deaths);
      while (got < 0 && errno == EINTR);
      // Withdrawing removed the socket before the process went; a death leaves it.
      if (!socketRemains(instance)) {
        return fail(options, kNoService,
                    "the server of " + instance + " withdrew its name and ended");
      }
      return fail(options, kDeadPeer, "the server of " + instance + " died");
    }
    if (waits[0].revents != 0) break;
  }
  // Each listener's farewell comes after everything the server still had queued for it:
  // once both arrived, nothing of the watch is lost.
  const size_t farewells = log.count("onUnRegisterSpoolingCaptureTaskCb");
  const size_t notices = log.count("NotifyBannerStatus");
  ndk::ScopedAStatus left = c.server->unregisterListener(listener);
  if (left.isOk()) log.awaitMore("onUnRegisterSpoolingCaptureTaskCb", farewells);
  if (left.isOk()) left = c.server->UnRegisterBannerListener();
  if (left.isOk()) log.awaitMore("NotifyBannerStatus", notices);
  AIBinder_unlinkToDeath(c.binder.get(), recipient.get(), nullptr);
  if (isTimedOut(left.getStatus())) return timedOut(options, "unregistering from " + instance);
  if (!left.isOk()) {
    return fail(options, static_cast<ExitCode>(exitCodeOf(left)),
                "cannot unregister from " + instance + ": " + left.getDescription());
  }
  std::fprintf(stderr, "cfgsvr: unregistered from %s\n", instance.c_str());
  return kOk;
}

}  // namespace cfgsvr_tool
