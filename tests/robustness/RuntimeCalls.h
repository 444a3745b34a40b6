// What the runtime peer and the runtime tests share: their binder classes and codes, an
// owned strong reference, and a call made of raw parcels. The runtime's C API alone,
// nothing of the interface library, so that every byte on the wire is one these tests chose.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace cfgsvr_runtime_test {

inline constexpr char kServerDescriptor[] = "cfgsvr.test.RuntimeServer";
inline constexpr char kCallbackDescriptor[] = "cfgsvr.test.RuntimeCallback";
// Short: tens of thousands of these travel, each with its descriptor in the object table.
inline constexpr char kTokenDescriptor[] = "rt.T";

// Calls the server object answers. Arguments after the interface token, then what the
// reply holds.
enum ServerCode : transaction_code_t {
  kEcho = FIRST_CALL_TRANSACTION,  // int32 v -> int32 v + 1
  // One-way: binder callback, int32 token. Calls callback kHit(token) synchronously and
  // records the status that call returned.
  kCallBackOneWay,
  // int32 count: waits (10 s at most) until count statuses are recorded -> int32 n, then
  // the n statuses.
  kCallbackStatuses,
  // One-way: int32 number. Recorded in arrival order, with whether another ran meanwhile;
  // each takes a few milliseconds, so that two that overlap would be seen to.
  kSequence,
  // int32 count: waits (10 s at most) for count numbers -> int32 n, int32 1 when they came
  // as 0, 1, 2, ..., int32 1 when two ever ran at once.
  kSequenceReport,
  // binder listener, int32 depth -> int32 levels. Depth 0 answers 0; otherwise calls the
  // listener's kNestBack(depth - 1) (-1 stays -1: without end) and answers its levels + 1,
  // or fails with the status that call failed with.
  kNest,
  // int32 n (at most 5000) -> int32 n, then n fresh binders of kTokenDescriptor.
  kHandOut,
  kGivenOut,  // -> int32 the token binders still alive, given out and not yet released
  kSleep,     // int32 milliseconds (at most 10000) -> int32 the same, after sleeping them
  kKeep,      // binder: held until kRelay
  kRegister,  // binder listener: the one kRelay calls
  // binder target: lets go of what kKeep held, calls the listener's kHold and answers
  // int32 the status of that call.
  kRelay,
  // -> int32 the status of calling kRelay's target kHit(7, this server's own binder).
  kCallTarget,
  kTakeDescriptor,  // descriptor -> int32 1 when it arrived open
  kCaller,          // -> int32 AIBinder_getCallingUid(), int32 AIBinder_getCallingPid()
  kSessionCount,    // -> int32 the sessions the server holds (ABinderHost_liveSessionCount)
  // int32 n (at most kMostLargeReplyValues), int32 milliseconds (at most 10000): says
  // "large reply" on standard error, sleeps them, then -> an int32 array of n values: a
  // reply larger than a socket's buffer or a small ring.
  kLargeReply,
  // One-way: binder listener, int32 depth. Runs as kNest does and records the status the
  // chain ended with (read with kCallbackStatuses).
  kNestOneWay,
  // binder callback, int32 milliseconds -> int32 the status of sending the callback a
  // one-way kSleepThenEcho(milliseconds), answered as soon as it is sent.
  kSleepBack,
  // int32 count (at most 10000), int32 bytes (at most 65536): sends kRegister's listener
  // count one-way kHit(i) calls, each with bytes more of data, from this thread -> int32
  // the status of the first that failed (0: none).
  kHitListener,
  kReturnBinder,  // binder b -> b
  // One-way: as kHitListener, from a one-way handler; records the status it would answer
  // (read with kCallbackStatuses).
  kHitListenerOneWay,
};
inline constexpr int32_t kMostLargeReplyValues = 250 * 1000;

// Calls the callback object answers.
enum CallbackCode : transaction_code_t {
  kHit = FIRST_CALL_TRANSACTION + 100,  // int32 token, then anything: counted
  kNestBack,  // int32 depth: calls the server's kNest(this callback, depth) -> its levels
  // Says "holding" on standard output, waits for a line on standard input, calls the
  // server's kCallTarget and says "target status S result R"; answers int32 S.
  kHold,
  // One-way: int32 milliseconds (at most 10000): sleeps them, then calls the server's
  // kEcho and counts a hit when it answered right.
  kSleepThenEcho,
};

// The dump of the server object writes args[0] bytes of text (1 MiB without arguments).
inline constexpr int32_t kDefaultDumpBytes = 1024 * 1024;

// One strong reference, owned.
class Binder {
 public:
  Binder() = default;
  explicit Binder(AIBinder* adopted) : binder_(adopted) {}
  ~Binder() { reset(); }
  Binder(Binder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  Binder& operator=(Binder&& other) noexcept {
    if (this != &other) {
      reset();
      binder_ = std::exchange(other.binder_, nullptr);
    }
    return *this;
  }
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  AIBinder* get() const { return binder_; }
  explicit operator bool() const { return binder_ != nullptr; }
  void reset() {
    if (binder_ != nullptr) AIBinder_decStrong(std::exchange(binder_, nullptr));
  }

 private:
  AIBinder* binder_ = nullptr;
};

using RequestWriter = std::function<binder_status_t(AParcel*)>;
using ReplyReader = std::function<binder_status_t(const AParcel*)>;

// One call: write fills the request after the interface token; read, if given, takes the
// reply of a call that succeeded. The first failure is the result.
inline binder_status_t call(AIBinder* binder, transaction_code_t code, const RequestWriter& write,
                            const ReplyReader& read = nullptr, binder_flags_t flags = 0) {
  AParcel* in = nullptr;
  if (binder_status_t s = AIBinder_prepareTransaction(binder, &in); s != STATUS_OK) return s;
  if (write != nullptr) {
    if (binder_status_t s = write(in); s != STATUS_OK) {
      AParcel_delete(in);
      return s;
    }
  }
  AParcel* out = nullptr;
  binder_status_t status = AIBinder_transact(binder, code, &in, &out, flags);
  if (status == STATUS_OK && read != nullptr) status = read(out);
  AParcel_delete(out);
  return status;
}

// A call of one int32 argument and one int32 result.
inline binder_status_t callInt(AIBinder* binder, transaction_code_t code, int32_t argument,
                               int32_t* result, binder_flags_t flags = 0) {
  return call(
      binder, code, [&](AParcel* in) { return AParcel_writeInt32(in, argument); },
      result == nullptr ? ReplyReader() : ReplyReader([&](const AParcel* out) {
        return AParcel_readInt32(out, result);
      }),
      flags);
}

// A request of a binder, then an int32: a callback and a number, as kNest, kNestOneWay,
// kCallBackOneWay and kSleepBack take them.
inline RequestWriter writeBinderAndInt(AIBinder* binder, int32_t value) {
  return [binder, value](AParcel* in) {
    if (binder_status_t s = AParcel_writeStrongBinder(in, binder); s != STATUS_OK) return s;
    return AParcel_writeInt32(in, value);
  };
}

// A class of these tests. onCreate hands back its argument as the user data.
inline AIBinder_Class* defineClass(
    const char* descriptor, AIBinder_Class_onTransact onTransact,
    AIBinder_Class_onDestroy onDestroy = [](void*) {}) {
  return AIBinder_Class_define(
      descriptor, [](void* args) { return args; }, onDestroy, onTransact);
}

}  // namespace cfgsvr_runtime_test
