// A second class object per descriptor whose transaction callback forwards to a target.
#include "ForwardingBinder.h"

#include <map>
#include <mutex>
#include <string>

namespace cfgsvr_test {
namespace {

struct Forward {
  ndk::SpAIBinder target;
};

void* onCreate(void* args) { return new Forward{*static_cast<const ndk::SpAIBinder*>(args)}; }
void onDestroy(void* userData) { delete static_cast<Forward*>(userData); }

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  const ndk::SpAIBinder& target = static_cast<Forward*>(AIBinder_getUserData(binder))->target;
  ndk::ScopedAParcel request;
  if (binder_status_t s = AIBinder_prepareTransaction(target.get(), request.getR()); s != STATUS_OK) {
    return s;
  }
  const int32_t start = AParcel_getDataPosition(in);
  if (binder_status_t s =
          AParcel_appendFrom(in, request.get(), start, AParcel_getDataSize(in) - start);
      s != STATUS_OK) {
    return s;
  }
  ndk::ScopedAParcel reply;
  AParcel* q = request.release();
  if (binder_status_t s = AIBinder_transact(target.get(), code, &q, reply.getR(), 0);
      s != STATUS_OK) {
    return s;
  }
  return AParcel_appendFrom(reply.get(), out, 0, AParcel_getDataSize(reply.get()));
}

binder_status_t onDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  const ndk::SpAIBinder& target = static_cast<Forward*>(AIBinder_getUserData(binder))->target;
  return AIBinder_dump(target.get(), fd, args, numArgs);
}

// One forwarding class per descriptor, defined on first use and kept for the process.
const AIBinder_Class* forwardingClass(const char* descriptor) {
  static std::mutex mutex;
  // Never destroyed: a class lives as long as the process, and the table must keep
  // pointing at it after static destructors have run, or leak checks see it lost.
  static auto* classes = new std::map<std::string, AIBinder_Class*>;
  std::lock_guard<std::mutex> lock(mutex);
  AIBinder_Class*& clazz = (*classes)[descriptor];
  if (clazz == nullptr) {
    clazz = AIBinder_Class_define(descriptor, onCreate, onDestroy, onTransact);
    AIBinder_Class_setOnDump(clazz, onDump);
  }
  return clazz;
}

}  // namespace

ndk::SpAIBinder forwardingBinder(const ndk::SpAIBinder& target) {
  const AIBinder_Class* targetClass = AIBinder_getClass(target.get());
  if (targetClass == nullptr) return ndk::SpAIBinder();
  const AIBinder_Class* clazz = forwardingClass(AIBinder_Class_getDescriptor(targetClass));
  return ndk::SpAIBinder(AIBinder_new(clazz, const_cast<ndk::SpAIBinder*>(&target)));
}

}  // namespace cfgsvr_test
