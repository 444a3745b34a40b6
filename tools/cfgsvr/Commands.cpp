#include "Commands.h"

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Json.h"
#include "Methods.h"
#include "ReportingListeners.h"

namespace cfgsvr_tool {
namespace {

using cfgsvr::IVxCamCfgSvr;

void printJson(const Json& j) {
  std::printf("%s\n", j.dump(2).c_str());
  std::fflush(stdout);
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

ExitCode exitCodeOf(const ndk::ScopedAStatus& status) {
  if (status.isOk()) return kOk;
  return isDeadPeer(status.getStatus()) ? kDeadPeer : kFailedStatus;
}

// The server published under name, or an exit code with its message printed.
struct Connection {
  ndk::SpAIBinder binder;
  std::shared_ptr<IVxCamCfgSvr> server;
  int exitCode = kOk;
};

Connection connect(const Options& options, const std::string& instance) {
  Connection c;
  c.binder.set(options.waitMs > 0 ? ABinderHost_waitForService(instance.c_str(), options.waitMs)
                                  : AServiceManager_checkService(instance.c_str()));
  if (c.binder.get() == nullptr) {
    c.exitCode = fail(options, kNoService,
                      "no server publishes " + instance + " in " + ABinderHost_serviceDirectory());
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

int listCommand(const Options& options) {
  std::vector<std::string> instances;
  ABinderHost_forEachPublishedService(&instances, [](const char* instance, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(instance);
  });
  if (options.json) {
    printJson({{"serviceDirectory", ABinderHost_serviceDirectory()}, {"instances", instances}});
  } else {
    for (const std::string& i : instances) std::printf("%s\n", i.c_str());
    if (instances.empty()) {
      std::fprintf(stderr, "cfgsvr: no instance is published in %s\n",
                   ABinderHost_serviceDirectory());
    }
  }
  return kOk;
}

int versionCommand(const Options& options, const std::string& name) {
  const std::string instance = instanceName(name);
  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;
  int32_t version = 0;
  std::string hash;
  ndk::ScopedAStatus status = c.server->getInterfaceVersion(&version);
  if (status.isOk()) status = c.server->getInterfaceHash(&hash);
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
  const std::string instance = instanceName(name);
  Connection c = connect(options, instance);
  if (c.exitCode != kOk) return c.exitCode;
  std::vector<const char*> argv = pointers(args);
  ndk::ScopedFileDescriptor out(options.json ? ::memfd_create("cfgsvr-dump", MFD_CLOEXEC)
                                             : ::dup(STDOUT_FILENO));
  if (out.get() < 0) return fail(options, kFailure, std::string("no output: ") + strerror(errno));
  std::fflush(stdout);
  const binder_status_t status =
      AIBinder_dump(c.binder.get(), out.get(), argv.data(), static_cast<uint32_t>(argv.size()));
  if (options.json && (status == STATUS_OK || !isDeadPeer(status))) {
    printJson({{"instance", instance}, {"status", status}, {"dump", readAll(out.get())}});
  }
  if (status == STATUS_OK) return kOk;
  const ExitCode code = isDeadPeer(status) ? kDeadPeer : kFailedStatus;
  std::fprintf(stderr, "cfgsvr: the dump of %s ended with status %d%s\n", instance.c_str(), status,
               isDeadPeer(status) ? ": the server died" : "");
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
  const std::string instance = instanceName(name);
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

// Written by the death recipient, read by the waiting main thread.
int deathEvent = -1;

void onServerDied(void*) {
  const uint64_t one = 1;
  ssize_t n;
  do n = ::write(deathEvent, &one, sizeof one);
  while (n < 0 && errno == EINTR);
}

}  // namespace

int watchCommand(const Options& options, const std::string& name, int32_t value) {
  const std::string instance = instanceName(name);
  // Blocked before the binder threads start, so that they inherit the mask and the
  // signals wait for the signalfd below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ndk::ScopedFileDescriptor signals(::signalfd(-1, &stop, SFD_CLOEXEC));
  ndk::ScopedFileDescriptor died(::eventfd(0, EFD_CLOEXEC));
  if (signals.get() < 0 || died.get() < 0) {
    return fail(options, kFailure, std::string("cannot wait for signals: ") + strerror(errno));
  }
  deathEvent = died.get();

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
  if (!status.isOk()) {
    return fail(options, static_cast<ExitCode>(exitCodeOf(status)),
                "cannot register with " + instance + ": " + status.getDescription());
  }
  std::fprintf(stderr, "cfgsvr: watching %s; stop with Ctrl-C\n", instance.c_str());
  std::fflush(stderr);

  pollfd waits[2] = {{signals.get(), POLLIN, 0}, {died.get(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(waits, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(options, kFailure, std::string("poll: ") + strerror(errno));
    if (waits[1].revents != 0)
      return fail(options, kDeadPeer, "the server of " + instance + " died");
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
  if (!left.isOk()) {
    return fail(options, static_cast<ExitCode>(exitCodeOf(left)),
                "cannot unregister from " + instance + ": " + left.getDescription());
  }
  std::fprintf(stderr, "cfgsvr: unregistered from %s\n", instance.c_str());
  return kOk;
}

}  // namespace cfgsvr_tool
