// The class objects of fake peers: one per descriptor, defined on first use.
#include "FakePeer.h"

#include <android/binder_status.h>

#include <utility>

namespace cfgsvr_test {
namespace {

using StateRef = std::shared_ptr<FakePeer::State>;

// args points to the shared_ptr given to AIBinder_new; the heap copy is the binder's own reference
// to the state, which onDestroy gives back.
void* onCreate(void* args) { return new StateRef(*static_cast<const StateRef*>(args)); }
void onDestroy(void* userData) { delete static_cast<StateRef*>(userData); }

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  const StateRef& state = *static_cast<StateRef*>(AIBinder_getUserData(binder));
  {
    // The lock covers the count alone and is gone before the answer runs, so an answer may itself
    // call transactions() or bring on another transaction to this peer without deadlock.
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->counts[code];
  }
  return state->answer(code, in, out);
}

const AIBinder_Class* fakeClass(const char* descriptor) {
  static std::mutex mutex;
  // Never destroyed: a class lives as long as the process, and the table must keep
  // pointing at it after static destructors have run, or leak checks see it lost.
  static auto* classes = new std::map<std::string, AIBinder_Class*>;
  std::lock_guard<std::mutex> lock(mutex);
  // A new descriptor gets a null entry here, and through the reference the defined class lands in
  // the table for the next peer.
  AIBinder_Class*& clazz = (*classes)[descriptor];
  if (clazz == nullptr) clazz = AIBinder_Class_define(descriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

// A proxy reads the status before the value, so this header must precede the value in the reply.
binder_status_t writeOkHeader(AParcel* out) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  return AParcel_writeStatusHeader(out, ok.get());
}

}  // namespace

FakePeer::FakePeer(const char* descriptor, Answer answer) : state_(std::make_shared<State>()) {
  // Set before the binder exists, because onTransact reads the answer without the lock.
  state_->answer = std::move(answer);
  binder_ = ndk::SpAIBinder(AIBinder_new(fakeClass(descriptor), &state_));
}

int FakePeer::transactions(transaction_code_t code) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Unlike operator[], find adds no entry for a code never seen.
  auto it = state_->counts.find(code);
  return it == state_->counts.end() ? 0 : it->second;
}

FakePeer::Answer FakePeer::okWithInt32(int32_t value) {
  return [value](transaction_code_t, const AParcel*, AParcel* out) {
    if (binder_status_t s = writeOkHeader(out); s != STATUS_OK) return s;
    return AParcel_writeInt32(out, value);
  };
}

FakePeer::Answer FakePeer::okWithString(std::string value) {
  return [value = std::move(value)](transaction_code_t, const AParcel*, AParcel* out) {
    if (binder_status_t s = writeOkHeader(out); s != STATUS_OK) return s;
    return AParcel_writeString(out, value.data(), static_cast<int32_t>(value.size()));
  };
}

// Nothing is written to the reply, so the caller sees a transport error.
FakePeer::Answer FakePeer::failWith(binder_status_t status) {
  return [status](transaction_code_t, const AParcel*, AParcel*) { return status; };
}

}  // namespace cfgsvr_test
