// Any reply parcel, or any transport status, from a peer through the proxies of the three
// interfaces. Every call must end with a status; a result must stay as the caller preset
// it unless the peer answered with an OK status header (after which a failed read may
// leave it partly filled); a call that ends OK must hold what the reply carries; and no
// descriptor, parcel or reference may be left behind.
//
// Input: four header bytes, then the body.
//   byte 0  the interface (byte % 3: server, listener, banner listener)
//   byte 1  the method (byte % the interface's method count): the methods in code order,
//           then the version query and the hash query
//   byte 2  bit 0: the four bytes after the header, little-endian, are the status that the
//           peer's transaction callback returns; any status but 0 sends no reply
//   byte 3  the number of entries in the caller's status vector (byte % 4)
// The peer writes the body into the reply as int32 words, objects where it says so
// (writeFuzzWords), and returns its status.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"

namespace {

using cfgsvr_fuzz::fail;
using cfgsvr_fuzz::Interface;
using namespace ::aidl::vendor::tarvic::hardware::camera::cfgsvr;
using ::aidl::android::hardware::common::NativeHandle;

constexpr char kTarget[] = "proxy reply fuzzer";
constexpr int32_t kSentinel = 0x5E471E1;
constexpr char kSentinelText[] = "untouched";

// What the peer answers, and how many transactions reached it.
struct PeerAnswer {
  binder_status_t status = STATUS_OK;
  const uint8_t* body = nullptr;
  size_t bodySize = 0;
  int transactions = 0;
};

struct Input {
  Interface interface = Interface::kServer;
  uint8_t method = 0;
  size_t vectorSize = 0;
  PeerAnswer answer;
};

bool decode(const uint8_t* data, size_t size, Input* in) {
  if (size < 4) return false;
  in->interface = static_cast<Interface>(data[0] % 3);
  in->method = data[1];
  in->vectorSize = data[3] % 4u;
  size_t header = 4;
  if ((data[2] & 1) != 0) {
    if (size < 8) return false;
    in->answer.status =
        static_cast<binder_status_t>(uint32_t{data[4]} | uint32_t{data[5]} << 8 |
                                     uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24);
    header = 8;
  }
  in->answer.body = data + header;
  in->answer.bodySize = size - header;
  return true;
}

// --- the peer -----------------------------------------------------------------------

void* createPeer(void* args) { return args; }
void destroyPeer(void*) {}
binder_status_t answerTransaction(AIBinder* binder, transaction_code_t, const AParcel*,
                                  AParcel* reply) {
  auto* answer = static_cast<PeerAnswer*>(AIBinder_getUserData(binder));
  ++answer->transactions;
  // A write that fails leaves what was written; that reply goes back as it is.
  static_cast<void>(cfgsvr_fuzz::writeFuzzWords(reply, answer->body, answer->bodySize));
  return answer->status;
}

// A class of the interface's descriptor that is not the interface's own, so that
// fromBinder makes a proxy for its objects.
const AIBinder_Class* peerClass(Interface which) {
  static const AIBinder_Class* const classes[] = {
      AIBinder_Class_define(IVxCamCfgSvr::descriptor, createPeer, destroyPeer, answerTransaction),
      AIBinder_Class_define(IVxCamCfgSvrListener::descriptor, createPeer, destroyPeer,
                            answerTransaction),
      AIBinder_Class_define(IRegistryBannerListener::descriptor, createPeer, destroyPeer,
                            answerTransaction),
  };
  const AIBinder_Class* clazz = classes[static_cast<size_t>(which)];
  if (clazz == nullptr) fail(kTarget, "a peer class could not be defined");
  return clazz;
}

// The reply as the peer wrote it, in a parcel of its own, read from the start.
ndk::ScopedAParcel replyCopy(const PeerAnswer& answer) {
  ndk::ScopedAParcel parcel(AParcel_create());
  static_cast<void>(cfgsvr_fuzz::writeFuzzWords(parcel.get(), answer.body, answer.bodySize));
  AParcel_setDataPosition(parcel.get(), 0);
  return parcel;
}

// Reads an OK status header from the copy; false when it is not there.
bool readOkHeader(const AParcel* copy) {
  ndk::ScopedAStatus header;
  return AParcel_readStatusHeader(copy, header.getR()) == STATUS_OK && header.isOk();
}

// --- the checks -----------------------------------------------------------------------

// Checks one call's status and output against what the peer answered.
class CallCheck {
 public:
  explicit CallCheck(const PeerAnswer& answer) : answer_(answer) {}

  void status(const ndk::ScopedAStatus& status) const {
    if (status.get() == nullptr) fail(kTarget, "a call ended without a status");
    if (answer_.transactions != 1 + earlierTransactions_) {
      fail(kTarget, "a call did not send exactly one transaction");
    }
    if (answer_.status != STATUS_OK) {
      // Nothing came back but the transport's status, and the call must carry it.
      if (status.getExceptionCode() != EX_TRANSACTION_FAILED ||
          status.getStatus() != answer_.status) {
        fail(kTarget, "a call did not end with the status the peer's transaction returned");
      }
      return;
    }
    if (status.isOk()) {
      ndk::ScopedAParcel copy = replyCopy(answer_);
      if (!readOkHeader(copy.get())) fail(kTarget, "a call ended OK on a reply that is not");
    }
  }

  // preset is what the caller's output held before the call, out what it holds after.
  template <typename T>
  void output(const ndk::ScopedAStatus& status, const T& preset, const T& out) const {
    this->status(status);
    if (status.isOk()) {
      // The output holds what the reply carries after its header.
      ndk::ScopedAParcel copy = replyCopy(answer_);
      T expected = preset;
      if (!readOkHeader(copy.get()) || ndk::AParcel_readData(copy.get(), &expected) != STATUS_OK) {
        fail(kTarget, "a call ended OK on a reply whose output cannot be read");
      }
      if (!(out == expected)) {
        fail(kTarget, "a call ended OK with an output the reply does not hold");
      }
      return;
    }
    // Only a read that began after an OK status header may have reached the output; a
    // reply the transport refused was never read.
    const bool readBegan = answer_.status == STATUS_OK &&
                           status.getStatus() != STATUS_FAILED_TRANSACTION &&
                           readOkHeader(replyCopy(answer_).get());
    if (!readBegan && !(out == preset)) fail(kTarget, "a failed call changed its output");
  }

  // The second call of a cached query: transactions before it are the first call's.
  CallCheck again() const {
    CallCheck next(answer_);
    next.earlierTransactions_ = answer_.transactions;
    return next;
  }
  // For a second call that the proxy answered from its cache.
  void answeredFromCache() const {
    if (answer_.transactions != earlierTransactions_) {
      fail(kTarget, "a cached answer sent a transaction");
    }
  }

 private:
  const PeerAnswer& answer_;
  int earlierTransactions_ = 0;
};

// A call with one int32 result, preset to the sentinel.
template <typename Call>
void withResult(const CallCheck& check, Call call) {
  int32_t result = kSentinel;
  const ndk::ScopedAStatus status = call(&result);
  check.output(status, kSentinel, result);
}

// The version query twice: a version the peer gave (other than -1) is answered from the
// cache; after anything else the proxy asks again.
template <typename I>
void versionQuery(I& proxy, const CallCheck& check) {
  int32_t first = kSentinel;
  const ndk::ScopedAStatus status = proxy.getInterfaceVersion(&first);
  check.output(status, kSentinel, first);
  const bool cached = status.isOk() && first != -1;
  const CallCheck second = check.again();
  int32_t again = kSentinel;
  const ndk::ScopedAStatus againStatus = proxy.getInterfaceVersion(&again);
  if (!cached) {
    second.output(againStatus, kSentinel, again);
  } else {
    second.answeredFromCache();
    if (!againStatus.isOk() || again != first) fail(kTarget, "the cached version differs");
  }
}

// The hash query twice, cached the same way unless the peer gave "-1".
template <typename I>
void hashQuery(I& proxy, const CallCheck& check) {
  const std::string preset = kSentinelText;
  std::string first = preset;
  const ndk::ScopedAStatus status = proxy.getInterfaceHash(&first);
  check.output(status, preset, first);
  const bool cached = status.isOk() && first != "-1";
  const CallCheck second = check.again();
  std::string again = preset;
  const ndk::ScopedAStatus againStatus = proxy.getInterfaceHash(&again);
  if (!cached) {
    second.output(againStatus, preset, again);
  } else {
    second.answeredFromCache();
    if (!againStatus.isOk() || again != first) fail(kTarget, "the cached hash differs");
  }
}

// --- the arguments --------------------------------------------------------------------

// A handle of one descriptor of the fuzzer's memfd, owned by the handle.
NativeHandle memfdHandle() {
  NativeHandle handle;
  const int fd = ::fcntl(cfgsvr_fuzz::fuzzObjects().memfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fail(kTarget, "the memfd could not be duplicated");
  handle.fds.emplace_back(fd);
  handle.ints = {1, 2};
  return handle;
}

template <typename I>
std::shared_ptr<I> stubOf(AIBinder* binder) {
  AIBinder_incStrong(binder);
  std::shared_ptr<I> stub = I::fromBinder(ndk::SpAIBinder(binder));
  if (stub == nullptr) fail(kTarget, "a stub of the fuzzer is not its interface");
  return stub;
}

std::vector<StringKeyValue> keyValues(size_t count) {
  std::vector<StringKeyValue> values(count);
  for (size_t i = 0; i < count; ++i) {
    values[i].key = "key" + std::to_string(i);
    values[i].value = "value" + std::to_string(i);
  }
  return values;
}

// --- the methods ------------------------------------------------------------------------

struct Caller {
  const CallCheck& check;
  size_t vectorSize;
};

template <typename I>
using Method = void (*)(I& proxy, const Caller& c);

constexpr Method<IVxCamCfgSvr> kServerMethods[] = {
    [](IVxCamCfgSvr& p, const Caller& c) {
      VxFDRequest request;
      request.value1 = 1;
      request.handle = memfdHandle();
      request.text1 = "request";
      withResult(c.check, [&](int32_t* r) { return p.ProcessFDRequest(request, r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.checkIdentifyCode(r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) { c.check.status(p.preLaunch(3)); },
    [](IVxCamCfgSvr& p, const Caller& c) {
      c.check.status(
          p.registerListener(stubOf<IVxCamCfgSvrListener>(cfgsvr_fuzz::fuzzObjects().listener), 4));
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.sendBlockParam(5, 6, {7, 8, 9}, r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.sendCommand(10, 11, 12, r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.sendStringCommand("one", "", "three", r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      c.check.status(
          p.unregisterListener(stubOf<IVxCamCfgSvrListener>(cfgsvr_fuzz::fuzzObjects().listener)));
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.initLivePhotoParameter(r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      VxLivePhotoRequest request;
      request.handle = memfdHandle();
      request.value1 = 13;
      withResult(c.check, [&](int32_t* r) { return p.ProcessLivePhotoRequest(request, r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.FlushLivePhotoSession(r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      VxLivePhotoGetTag request;
      request.text1 = "tag";
      request.value1 = 14;
      withResult(c.check, [&](int32_t* r) { return p.ProcessLivePhotoGetTag(request, r); });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      std::vector<WaterMarkFileDescriptor> waterMarks(2);
      waterMarks[0].text1 = "mark";
      waterMarks[0].handle = memfdHandle();
      const NativeHandle handle = memfdHandle();
      withResult(c.check, [&](int32_t* r) {
        return p.sendFileDescriptor("one", waterMarks, "two", handle, r);
      });
    },
    [](IVxCamCfgSvr& p, const Caller& c) {
      c.check.status(p.RegisterBannerListener(
          stubOf<IRegistryBannerListener>(cfgsvr_fuzz::fuzzObjects().bannerListener)));
    },
    [](IVxCamCfgSvr& p, const Caller& c) { c.check.status(p.UnRegisterBannerListener()); },
    [](IVxCamCfgSvr& p, const Caller& c) { versionQuery(p, c.check); },
    [](IVxCamCfgSvr& p, const Caller& c) { hashQuery(p, c.check); },
};

constexpr Method<IVxCamCfgSvrListener> kListenerMethods[] = {
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxImageStreamCompleted(std::vector<ImageStream>(2)));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxMMPostProcCompleted(std::vector<VxPostProcResult>(2)));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxPostQlumeReportData(1, "report"));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxPostProcCompleted(VxPostProcResult{}));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) { c.check.status(p.onVxPostProcStatus(2)); },
    [](IVxCamCfgSvrListener& p, const Caller& c) { c.check.status(p.onVxPostCamData(3, "cam")); },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxLivePhotoCompleted(VxLivePhotoResult{}));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxLivePhotoInit(ImageBufferInfo{}));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxLivePhotoAlgoTagResult(VxLivePhotoGetTagResult{}));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) { c.check.status(p.onVxLivePhotoFlush(4)); },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onVxWaterMarkAddResult("mark", 5));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.onRegisterSystemStatusCb(r); });
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.onUnRegisterSystemStatusCb(r); });
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      const std::vector<StringKeyValue> preset = keyValues(c.vectorSize);
      std::vector<StringKeyValue> systemStatus = preset;
      const ndk::ScopedAStatus status = p.onGetSystemStatusCb(&systemStatus);
      c.check.output(status, preset, systemStatus);
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      withResult(c.check,
                 [&](int32_t* r) { return p.onRegisterSpoolingCaptureTaskCb(keyValues(2), r); });
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      withResult(c.check, [&](int32_t* r) { return p.onUnRegisterSpoolingCaptureTaskCb(r); });
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      withResult(c.check,
                 [&](int32_t* r) { return p.onStartSpoolingCaptureTaskCb(keyValues(1), r); });
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) {
      c.check.status(p.onUpdateSpoolingCaptureRunningStatusCb(6));
    },
    [](IVxCamCfgSvrListener& p, const Caller& c) { versionQuery(p, c.check); },
    [](IVxCamCfgSvrListener& p, const Caller& c) { hashQuery(p, c.check); },
};

constexpr Method<IRegistryBannerListener> kBannerListenerMethods[] = {
    [](IRegistryBannerListener& p, const Caller& c) {
      c.check.status(p.NotifyBannerStatus(BannerStatus::SHOWN));
    },
    [](IRegistryBannerListener& p, const Caller& c) {
      AssetInfo asset;
      asset.text1 = "asset";
      asset.value1 = 7;
      c.check.status(p.RegisterAsset(asset));
    },
    [](IRegistryBannerListener& p, const Caller& c) { versionQuery(p, c.check); },
    [](IRegistryBannerListener& p, const Caller& c) { hashQuery(p, c.check); },
};

template <typename I, size_t N>
void callOne(const ndk::SpAIBinder& peer, const Method<I> (&methods)[N], const Input& in,
             const CallCheck& check) {
  const std::shared_ptr<I> proxy = I::fromBinder(peer);
  if (proxy == nullptr || proxy->asBinder().get() != peer.get()) {
    fail(kTarget, "the peer did not give a proxy for itself");
  }
  methods[in.method % N](*proxy, Caller{check, in.vectorSize});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in;
  if (!decode(data, size, &in)) return 0;
  const AIBinder_Class* clazz = peerClass(in.interface);
  const cfgsvr_fuzz::LeakCheck check;
  {
    const ndk::SpAIBinder peer(AIBinder_new(clazz, &in.answer));
    if (peer.get() == nullptr) fail(kTarget, "no peer binder could be made");
    const CallCheck callCheck(in.answer);
    switch (in.interface) {
      case Interface::kServer:
        callOne(peer, kServerMethods, in, callCheck);
        break;
      case Interface::kListener:
        callOne(peer, kListenerMethods, in, callCheck);
        break;
      case Interface::kBannerListener:
        callOne(peer, kBannerListenerMethods, in, callCheck);
        break;
    }
  }
  check.verify(kTarget);
  return 0;
}
