// Bytes that peers make this process hold, counted against a budget of the peer process, of
// its uid and of the whole process, so that no peer, and no user's peers together, can take
// what the others need.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace binder_host::internal {

// What one peer holds of a budget; it gives everything back when it goes.
class MemoryCharge {
 public:
  ~MemoryCharge();
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;

  // Which budget ran out, for a refusal's log line.
  enum class Limit { kNone, kPeer, kUid, kProcess };
  // bytes of shared memory (rings) for a connection of peer pid of uid: null, and *over
  // set to the budget that ran out, when it would go past one of the three.
  static std::shared_ptr<MemoryCharge> forRings(pid_t pid, uid_t uid, size_t bytes, Limit* over);

 private:
  MemoryCharge(pid_t pid, uid_t uid, size_t bytes) : pid_(pid), uid_(uid), bytes_(bytes) {}
  pid_t pid_;
  uid_t uid_;
  size_t bytes_;
};

// The budgets in bytes: BINDER_SHARED_MEMORY_PER_PEER, _PER_UID and _TOTAL.
size_t ringBudgetPerPeer();
size_t ringBudgetPerUid();
size_t ringBudgetTotal();

}  // namespace binder_host::internal
