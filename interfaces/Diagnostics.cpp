// The names of the methods of the three interfaces, the stub's log line for a refused
// request, and the library's diagnostics calls (cfgsvr/Diagnostics.h).
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <cfgsvr/DecodeFailure.h>
#include <cfgsvr/Diagnostics.h>
#include <android/binder_process.h>
#include <syslog.h>

#include <atomic>
#include <cstring>

#include "MethodTable.h"
#include "ProxyCall.h"
#include "StubDispatch.h"
#include "TransactionCodes.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {
namespace {

// Turns an interface descriptor and a transaction code into the names of a method and its
// parameters, and turns decode failures into text. findMethod is the one lookup behind both the
// failed replies and the exported name calls, while describeDecodeFailure supplies the text for
// the log line and for ACfgsvr_lastDecodeFailure. The thread pool warning stands apart and is
// given at most once per process.
constexpr MethodName kVersionQuery = {"getInterfaceVersion", "result"};
// findMethod hands out the address of this entry, so it must keep static storage.
constexpr MethodName kHashQuery = {"getInterfaceHash", "result"};

// Longer than any path of the package; a longer one is cut.
constexpr size_t kTextSize = 512;

}  // namespace

void warnIfNoThreadPool(const AIBinder* local) {
  static std::atomic<bool> warned{false};
  // The exchange comes last so that a remote binder, or a process whose pool is running, does not
  // use up the single warning. If two threads both load false, the exchange gives false to one,
  // which logs, and true to the other, which returns. The relaxed load spares later calls the
  // write, and is enough because the flag guards no other data.
  if (local == nullptr || AIBinder_isRemote(local) || ABinderProcess_isThreadPoolStarted() ||
      warned.load(std::memory_order_relaxed) || warned.exchange(true)) {
    return;
  }
  syslog(LOG_WARNING,
         "a listener of this process was handed to another process, but this process has no "
         "binder thread pool: it can be called back only during this process's own calls "
         "(start one with ABinderProcess_startThreadPool)");
}

// Compares descriptors by content, so the pointer may come from anywhere. Returns null for a null
// or unknown descriptor, and callers must check for it.
const MethodName* findMethod(const char* descriptor, transaction_code_t code) {
  if (descriptor == nullptr) return nullptr;
  const MethodName* (*methods)(transaction_code_t) = nullptr;
  if (std::strcmp(descriptor, IVxCamCfgSvr::descriptor) == 0) {
    methods = vxCamCfgSvrMethod;
  } else if (std::strcmp(descriptor, IVxCamCfgSvrListener::descriptor) == 0) {
    methods = vxCamCfgSvrListenerMethod;
  } else if (std::strcmp(descriptor, IRegistryBannerListener::descriptor) == 0) {
    methods = registryBannerListenerMethod;
  } else {
    return nullptr;
  }
  // The two queries are answered here because the method tables start at code 1 and hold just the
  // interface's own methods. They come after the descriptor check, so an unknown interface gets
  // null for them too.
  if (code == kGetInterfaceVersion) return &kVersionQuery;
  if (code == kGetInterfaceHash) return &kHashQuery;
  return methods(code);
}

binder_status_t replyFailedInMethod(binder_status_t status, const char* descriptor,
                                    transaction_code_t code) {
  const MethodName* names = findMethod(descriptor, code);
  // Without a known method there is no name to add, so the status goes back unchanged.
  if (names == nullptr) return status;
  return decodeFailedInMethod(status, descriptor, names->name, names->parameters);
}

void logRefusedRequest() {
  char text[kTextSize];
  describeDecodeFailure(text, sizeof text);
  syslog(LOG_WARNING, "refused a request: %s", text);
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal

namespace failure = aidl::vendor::tarvic::hardware::camera::cfgsvr::internal;

// The returned pointer is to a buffer of the calling thread: a later call on that thread may
// overwrite it, and it ends with the thread. Before the first failure it is an empty string, not
// null.
const char* ACfgsvr_lastDecodeFailure(uint64_t* count) {
  // The text is made again only after a new failure: the trace asks on every transaction.
  thread_local char text[failure::kTextSize];
  thread_local uint64_t textFor = 0;
  const uint64_t failures = failure::decodeFailureCount();
  // With textFor at 3, a count of 3 returns the kept text and a count of 4 makes it again.
  if (failures != textFor) {
    failure::describeDecodeFailure(text, sizeof text);
    textFor = failures;
  }
  if (count != nullptr) *count = failures;
  return text;
}

// Returns null when findMethod knows no such method, so check before printing.
const char* ACfgsvr_methodName(const char* descriptor, uint32_t code) {
  const failure::MethodName* names = failure::findMethod(descriptor, code);
  return names != nullptr ? names->name : nullptr;
}

const char* ACfgsvr_methodParameters(const char* descriptor, uint32_t code) {
  const failure::MethodName* names = failure::findMethod(descriptor, code);
  return names != nullptr ? names->parameters : nullptr;
}
