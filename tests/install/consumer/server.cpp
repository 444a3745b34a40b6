// The server interface from outside the project: all fifteen methods called through a
// proxy that reaches, across parcels, an implementation checking every argument.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "Forwarding.h"
#include "Quiet.h"
#include "Samples.h"

namespace {

using namespace consumer;
using ndk::ScopedAStatus;

// A listener that only has to exist: the server compares references to it.
using Listener = consumer::QuietListener;

// Remembers the last banner status; the server calls it back through its reference.
class BannerListener : public cfg::BnRegistryBannerListener {
 public:
  // Reached through the proxy while the client is still waiting for RegisterBannerListener to
  // return.
  ScopedAStatus NotifyBannerStatus(cfg::BannerStatus status) override {
    notified = status;
    return ScopedAStatus::ok();
  }
  ScopedAStatus RegisterAsset(const cfg::AssetInfo&) override { return ScopedAStatus::ok(); }

  // Empty until the first call. An empty optional differs from every status, so main also notices
  // when no call arrived.
  std::optional<cfg::BannerStatus> notified;
};

// What the client sends. The server holds the same object and compares what arrives with
// it; records compare their descriptors by file, handles are also compared with fstat.
struct Sent {
  // The numbers given to the sample functions differ from field to field.
  cfg::VxFDRequest fdRequest = sampleVxFDRequest(1);
  cfg::VxLivePhotoRequest livePhotoRequest = sampleVxLivePhotoRequest(2);
  cfg::VxLivePhotoGetTag tag = sampleVxLivePhotoGetTag(3);
  // Built by vectorOf because an initializer list would copy the records, and their handles own
  // descriptors that can only be moved.
  std::vector<cfg::WaterMarkFileDescriptor> waterMarks =
      vectorOf(sampleWaterMarkFileDescriptor(4), sampleWaterMarkFileDescriptor(5));
  NativeHandle handle = sampleHandle(6);
  std::vector<int32_t> blockValues = {std::numeric_limits<int32_t>::min(), 0, -1,
                                      std::numeric_limits<int32_t>::max()};
  // The second text is split after its accented letter because a hex escape takes in every hex
  // digit that follows, and the c of the next part is one: unsplit, it would read as \xa9c. The
  // third text is empty and has to arrive that way.
  std::string texts[3] = {"first",
                          "s\xc3\xa9"
                          "cond",
                          ""};
  // The three values differ, so two arguments that changed places in a call are noticed.
  int32_t values[3] = {-7, 70000, std::numeric_limits<int32_t>::max()};
  // Members are initialised in the order of their declaration, so each listener has to stand
  // before the proxy that is made from it.
  std::shared_ptr<Listener> listener = ndk::SharedRefBase::make<Listener>();
  std::shared_ptr<cfg::IVxCamCfgSvrListener> listenerProxy =
      throughParcels<cfg::IVxCamCfgSvrListener>(listener);
  std::shared_ptr<BannerListener> bannerListener = ndk::SharedRefBase::make<BannerListener>();
  std::shared_ptr<cfg::IRegistryBannerListener> bannerProxy =
      throughParcels<cfg::IRegistryBannerListener>(bannerListener);
};

// Sent by the server from within RegisterBannerListener and looked for by main after the calls, so
// both sides must use this one constant.
constexpr cfg::BannerStatus kCalledBack = cfg::BannerStatus::DISMISSED;

// Answers each method with a result of its own once its arguments are as sent; a method
// whose arguments differ fails with a message naming it.
class Server : public cfg::BnVxCamCfgSvr {
 public:
  // Only refers to the object, so the caller has to keep it alive as long as the server.
  explicit Server(const Sent& sent) : sent_(sent) {}

  // The results are 100 plus the place of the method in the table of main: this one is first and
  // answers 101, sendFileDescriptor is thirteenth and answers 113. A result that comes from
  // another method is therefore noticed. The handle is compared a second time by file.
  ScopedAStatus ProcessFDRequest(const cfg::VxFDRequest& request, int32_t* result) override {
    *result = 101;
    return reached(__func__,
                   request == sent_.fdRequest && sameFiles(request.handle, sent_.fdRequest.handle));
  }
  ScopedAStatus checkIdentifyCode(int32_t* result) override {
    *result = 102;
    return reached(__func__, true);
  }
  ScopedAStatus preLaunch(int32_t value) override {
    return reached(__func__, value == sent_.values[0]);
  }
  // In one process a reference to a local listener arrives as that listener itself.
  ScopedAStatus registerListener(const std::shared_ptr<cfg::IVxCamCfgSvrListener>& listener,
                                 int32_t value) override {
    // Compares the pointers themselves. The client passes the listener and not its proxy, so
    // anything but the same object counts as a difference.
    return reached(__func__, listener == sent_.listener && value == sent_.values[1]);
  }
  ScopedAStatus sendBlockParam(int32_t value1, int32_t value2, const std::vector<int32_t>& values,
                               int32_t* result) override {
    *result = 105;
    return reached(__func__, value1 == sent_.values[0] && value2 == sent_.values[1] &&
                                 values == sent_.blockValues);
  }
  ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                            int32_t* result) override {
    *result = 106;
    return reached(__func__, value1 == sent_.values[0] && value2 == sent_.values[1] &&
                                 value3 == sent_.values[2]);
  }
  ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                  const std::string& text3, int32_t* result) override {
    *result = 107;
    return reached(__func__,
                   text1 == sent_.texts[0] && text2 == sent_.texts[1] && text3 == sent_.texts[2]);
  }
  // A reference to a proxy arrives as a proxy of the same binder.
  ScopedAStatus unregisterListener(
      const std::shared_ptr<cfg::IVxCamCfgSvrListener>& listener) override {
    // The opposite case to registerListener: the client passes a proxy, so the local listener
    // itself would be wrong here. The proxy object may be a new one, which is why the binders are
    // compared and not the pointers. The null check must come first, since asBinder is called
    // through the pointer.
    return reached(__func__,
                   listener != nullptr && listener != sent_.listener &&
                       listener->asBinder().get() == sent_.listenerProxy->asBinder().get());
  }
  ScopedAStatus initLivePhotoParameter(int32_t* result) override {
    *result = 109;
    return reached(__func__, true);
  }
  ScopedAStatus ProcessLivePhotoRequest(const cfg::VxLivePhotoRequest& request,
                                        int32_t* result) override {
    *result = 110;
    return reached(__func__, request == sent_.livePhotoRequest &&
                                 sameFiles(request.handle, sent_.livePhotoRequest.handle));
  }
  ScopedAStatus FlushLivePhotoSession(int32_t* result) override {
    *result = 111;
    return reached(__func__, true);
  }
  ScopedAStatus ProcessLivePhotoGetTag(const cfg::VxLivePhotoGetTag& request,
                                       int32_t* result) override {
    *result = 112;
    return reached(__func__, request == sent_.tag);
  }
  ScopedAStatus sendFileDescriptor(const std::string& text1,
                                   const std::vector<cfg::WaterMarkFileDescriptor>& waterMarks,
                                   const std::string& text2, const NativeHandle& handle,
                                   int32_t* result) override {
    *result = 113;
    // Also establishes that both vectors of water marks have the same size, which the loop below
    // needs to index them with one counter. The loop does not run when anything here differs.
    bool intact = text1 == sent_.texts[0] && waterMarks == sent_.waterMarks &&
                  text2 == sent_.texts[1] && handle == sent_.handle &&
                  sameFiles(handle, sent_.handle);
    for (size_t i = 0; intact && i < waterMarks.size(); ++i) {
      intact = sameFiles(waterMarks[i].handle, sent_.waterMarks[i].handle);
    }
    return reached(__func__, intact);
  }
  // The reference leads back to the client's listener: a call through it arrives there.
  ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfg::IRegistryBannerListener>& listener) override {
    // The order matters: null is ruled out before the call, and the local listener is ruled out so
    // that the call has to go through a proxy. The call runs inside the client's own call, and its
    // failure makes this method fail too.
    const bool intact = listener != nullptr && listener != sent_.bannerListener &&
                        listener->NotifyBannerStatus(kCalledBack).isOk();
    return reached(__func__, intact);
  }
  ScopedAStatus UnRegisterBannerListener() override { return reached(__func__, true); }

  // Public because main empties it before each call and reads it afterwards.
  std::string reached_;  // the last method called

 private:
  // Notes the name even when the arguments differ. The error made here reaches main as a status
  // that is not ok, and main looks at that before the name.
  ScopedAStatus reached(const char* method, bool intact) {
    reached_ = method;
    if (intact) return ScopedAStatus::ok();
    return ScopedAStatus::fromServiceSpecificErrorWithMessage(1, "arguments differ");
  }

  const Sent& sent_;
};

// F_GETFD only reads the descriptor's flags and fails when the number is not open, so the check
// changes nothing. A handle without descriptors counts as open.
bool allOpen(const NativeHandle& handle) {
  for (const ndk::ScopedFileDescriptor& fd : handle.fds) {
    if (fcntl(fd.get(), F_GETFD) == -1) return false;
  }
  return true;
}

int fail(const char* what) {
  std::fprintf(stderr, "server: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  // Declared before the server and so destroyed after it, as the server keeps a reference to it.
  const Sent sent;
  const std::shared_ptr<Server> server = ndk::SharedRefBase::make<Server>(sent);
  const std::shared_ptr<cfg::IVxCamCfgSvr> proxy = throughParcels<cfg::IVxCamCfgSvr>(server);
  // If the server itself came back, the calls would run directly on it and would pass without
  // testing any parcel.
  if (proxy == nullptr || proxy == server) return fail("no proxy for the server");
  // These proxies are made by member initialisers, which cannot report a failure, so it is caught
  // here. The server also uses listenerProxy without a null check of its own.
  if (sent.listenerProxy == nullptr || sent.bannerProxy == nullptr) {
    return fail("no proxies for the listeners");
  }

  // One row for each method: the name that must be noted, the call to make, and the expected
  // result, left empty where the method has none.
  struct Call {
    const char* method;
    std::function<ScopedAStatus(int32_t*)> call;
    std::optional<int32_t> result;  // for the methods that have one
  };
  cfg::IVxCamCfgSvr& p = *proxy;
  const Sent& s = sent;
  // The lambdas run in the loop below and capture by reference, so the proxy and the sent object
  // must outlive it. The strings have to match the method names exactly, since the server notes
  // __func__.
  const Call calls[] = {
      {"ProcessFDRequest", [&](int32_t* r) { return p.ProcessFDRequest(s.fdRequest, r); }, 101},
      {"checkIdentifyCode", [&](int32_t* r) { return p.checkIdentifyCode(r); }, 102},
      {"preLaunch", [&](int32_t*) { return p.preLaunch(s.values[0]); }, {}},
      {"registerListener",
       [&](int32_t*) { return p.registerListener(s.listener, s.values[1]); },
       {}},
      {"sendBlockParam",
       [&](int32_t* r) { return p.sendBlockParam(s.values[0], s.values[1], s.blockValues, r); },
       105},
      {"sendCommand",
       [&](int32_t* r) { return p.sendCommand(s.values[0], s.values[1], s.values[2], r); }, 106},
      {"sendStringCommand",
       [&](int32_t* r) { return p.sendStringCommand(s.texts[0], s.texts[1], s.texts[2], r); }, 107},
      {"unregisterListener", [&](int32_t*) { return p.unregisterListener(s.listenerProxy); }, {}},
      {"initLivePhotoParameter", [&](int32_t* r) { return p.initLivePhotoParameter(r); }, 109},
      {"ProcessLivePhotoRequest",
       [&](int32_t* r) { return p.ProcessLivePhotoRequest(s.livePhotoRequest, r); }, 110},
      {"FlushLivePhotoSession", [&](int32_t* r) { return p.FlushLivePhotoSession(r); }, 111},
      {"ProcessLivePhotoGetTag", [&](int32_t* r) { return p.ProcessLivePhotoGetTag(s.tag, r); },
       112},
      {"sendFileDescriptor",
       [&](int32_t* r) {
         // The two texts differ, so a proxy or stub that exchanged them would be noticed.
         return p.sendFileDescriptor(s.texts[0], s.waterMarks, s.texts[1], s.handle, r);
       },
       113},
      {"RegisterBannerListener",
       [&](int32_t*) { return p.RegisterBannerListener(s.bannerProxy); },
       {}},
      {"UnRegisterBannerListener", [&](int32_t*) { return p.UnRegisterBannerListener(); }, {}},
  };

  int failures = 0;
  // Only counts and prints, so the remaining methods are still called after a failure.
  auto failed = [&failures](const char* method, const std::string& what) {
    std::fprintf(stderr, "server: %s: %s\n", method, what.c_str());
    ++failures;
  };
  for (const Call& c : calls) {
    // Removes the name noted by the previous call; otherwise a call that reached nothing would be
    // blamed on that method.
    server->reached_.clear();
    // No method answers -1, so a result that was lost on the way back is seen as wrong.
    int32_t result = -1;
    const ScopedAStatus status = c.call(&result);
    // At most one failure is reported per row: first the status, which includes differing
    // arguments, then the method reached, then the result.
    if (!status.isOk()) {
      failed(c.method, status.getDescription());
    } else if (server->reached_ != c.method) {
      failed(c.method, "reached " + (server->reached_.empty() ? "nothing" : server->reached_));
    } else if (c.result && result != *c.result) {
      failed(c.method, "result " + std::to_string(result));
    }
  }
  // Looked at on the client's own listener, not on the proxy: this shows that the server's call
  // came all the way back.
  if (sent.bannerListener->notified != kCalledBack) {
    failed("RegisterBannerListener", "the call back did not arrive");
  }
  // Descriptors that arrive in the server are the server's; the client's stay open.
  if (!allOpen(sent.fdRequest.handle) || !allOpen(sent.livePhotoRequest.handle) ||
      !allOpen(sent.waterMarks[0].handle) || !allOpen(sent.handle)) {
    // The descriptors are tested once, after all the calls, so a closed one cannot be traced to a
    // single method and the message names none.
    failed("every method", "a descriptor of the client was closed");
  }

  if (failures != 0) return 1;
  std::puts("server: all fifteen methods reached the implementation with their arguments");
  return 0;
}
