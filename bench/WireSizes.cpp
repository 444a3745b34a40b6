// Measures the parcels of each call row once, in process, through a probing binder.
#include "WireSizes.h"

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <cstdlib>

#include "Services.h"

namespace cfgsvr_bench {

namespace {

// User data of the probing binder. Both sizes describe the latest transaction only, since the next
// one overwrites them.
struct Probe {
  ndk::SpAIBinder target;
  size_t request = 0;
  size_t reply = 0;
};

// args is the address of the target handed to AIBinder_new. Copying the SpAIBinder gives the probe
// a strong reference of its own.
void* onCreate(void* args) { return new Probe{*static_cast<ndk::SpAIBinder*>(args)}; }
void onDestroy(void* userData) { delete static_cast<Probe*>(userData); }

// Forwards the request to the target and notes both sizes. The request arrives past its
// interface token, which the forwarded request gets anew.
binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  Probe* probe = static_cast<Probe*>(AIBinder_getUserData(binder));
  probe->request = static_cast<size_t>(AParcel_getDataSize(in));
  ndk::ScopedAParcel request;
  if (binder_status_t s = AIBinder_prepareTransaction(probe->target.get(), request.getR());
      s != STATUS_OK) {
    return s;
  }
  // The read position is just past the token here; copying from the start would put a second token
  // into the request.
  const int32_t start = AParcel_getDataPosition(in);
  if (binder_status_t s =
          AParcel_appendFrom(in, request.get(), start, AParcel_getDataSize(in) - start);
      s != STATUS_OK) {
    return s;
  }
  ndk::ScopedAParcel reply;
  // AIBinder_transact takes ownership of the request parcel even when it fails, so the scoped
  // holder must let go of it first.
  AParcel* q = request.release();
  if (binder_status_t s = AIBinder_transact(probe->target.get(), code, &q, reply.getR(), 0);
      s != STATUS_OK) {
    return s;
  }
  probe->reply = static_cast<size_t>(AParcel_getDataSize(reply.get()));
  // The whole reply is copied, status included, so the caller reads what the target wrote.
  return AParcel_appendFrom(reply.get(), out, 0, AParcel_getDataSize(reply.get()));
}

// A proxy of I whose calls pass the probe, and the probe.
template <typename I>
std::shared_ptr<I> probedProxy(ndk::SpAIBinder target, Probe** probe) {
  // The static is separate for each I, so each interface defines its class once.
  static AIBinder_Class* clazz = AIBinder_Class_define(I::descriptor, onCreate, onDestroy,
                                                       onTransact);
  ndk::SpAIBinder binder(AIBinder_new(clazz, &target));
  *probe = static_cast<Probe*>(AIBinder_getUserData(binder.get()));
  return I::fromBinder(binder);
}

}  // namespace

// A request that carries descriptors counts one table entry for each object on top of header and
// parcel; the reply has no such term.
size_t WireSize::request() const {
  return kMessageHeaderBytes + requestParcel + static_cast<size_t>(requestObjects) * kObjectEntryBytes;
}
size_t WireSize::reply() const { return kMessageHeaderBytes + replyParcel; }

std::vector<WireSize> measureWireSizes() {
  auto server = ndk::SharedRefBase::make<Server>();
  auto listener = ndk::SharedRefBase::make<Listener>();
  Probe* probe = nullptr;
  auto proxy = probedProxy<cfgsvr::IVxCamCfgSvr>(server->asBinder(), &probe);
  CallArguments args;
  std::vector<WireSize> sizes;
  // Captures probe by reference, so after the listener proxy is made it reads the listener's
  // probe. Call it right after the call it describes, before another overwrites the sizes.
  auto note = [&](const char* row, int objects) {
    sizes.push_back({row, probe->request, probe->reply, objects});
  };
  int32_t result = 0;
  proxy->sendCommand(1, 2, 3, &result);
  note("sendCommand", 0);
  proxy->sendStringCommand(args.text, args.text, args.text, &result);
  note("sendStringCommand", 0);
  // n counts int32_t elements, not bytes: 65536 of them are 262144 bytes of values. A further size
  // needs its own name in the chain below, or it would be recorded as 65536.
  for (int n : {16, 4096, 65536}) {
    proxy->sendBlockParam(1, 2, std::vector<int32_t>(static_cast<size_t>(n), 7), &result);
    note(n == 16 ? "sendBlockParam/16" : n == 4096 ? "sendBlockParam/4096" : "sendBlockParam/65536",
         0);
  }
  proxy->sendFileDescriptor("a", args.marks, "b", args.handle, &result);
  note("sendFileDescriptor", 1);
  auto listenerProxy = probedProxy<cfgsvr::IVxCamCfgSvrListener>(listener->asBinder(), &probe);
  listenerProxy->onVxPostProcStatus(1);
  note("listenerCallback", 0);
  for (const WireSize& s : sizes) {
    if (s.requestParcel == 0 || s.replyParcel == 0) std::abort();  // a probe that saw nothing
  }
  return sizes;
}

}  // namespace cfgsvr_bench
