// Bytes that peers make this process hold, counted against a budget of the peer process, of
// its uid and of the whole process, so that no peer, and no user's peers together, can take
// what the others need. Two ledgers, each with budgets of its own: the shared memory of
// rings, and messages held for peers (waiting in outgoing queues for their peers to read
// them, under way from them, and one-way calls waiting for their turn).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace binder_host::internal {

// What one peer holds of a budget; it gives everything back when it goes.
class MemoryCharge {
 public:
  ~MemoryCharge();
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;

  enum class Ledger { kRings, kMessages };
  // Which budget ran out, for a refusal's log line.
  enum class Limit { kNone, kPeer, kUid, kProcess };
  // bytes of the ledger for peer pid of uid: null, and *over set to the budget that ran
  // out, when it would go past one of the three.
  static std::shared_ptr<MemoryCharge> take(Ledger ledger, pid_t pid, uid_t uid, size_t bytes,
                                            Limit* over);
  // Shared memory (rings) for a connection.
  static std::shared_ptr<MemoryCharge> forRings(pid_t pid, uid_t uid, size_t bytes, Limit* over) {
    return take(Ledger::kRings, pid, uid, bytes, over);
  }

 private:
  MemoryCharge(Ledger ledger, pid_t pid, uid_t uid, size_t bytes)
      : ledger_(ledger), pid_(pid), uid_(uid), bytes_(bytes) {}
  Ledger ledger_;
  pid_t pid_;
  uid_t uid_;
  size_t bytes_;
};

// Bytes held for one peer in the messages ledger that grow now and then and go back all at
// once (a buffer for messages under way, a queue of one-way calls): each growth is charged
// on its own. Used by one thread at a time, or under its holder's lock.
class GrowingCharge {
 public:
  // Charges up to bytes in all for pid of uid: false, with words that name what grew and
  // the budget in *refusal, when that would pass one.
  bool growTo(pid_t pid, uid_t uid, size_t bytes, const char* what, std::string* refusal);
  void reset() {
    charges_.clear();
    charged_ = 0;
  }

 private:
  std::vector<std::shared_ptr<MemoryCharge>> charges_;
  size_t charged_ = 0;
};

// The ring budgets in bytes: BINDER_SHARED_MEMORY_PER_PEER, _PER_UID and _TOTAL.
size_t ringBudgetPerPeer();
size_t ringBudgetPerUid();
size_t ringBudgetTotal();
// The budgets of messages held for peers: BINDER_MESSAGES_PER_PEER, _PER_UID and _TOTAL.
size_t messageBudgetPerPeer();
size_t messageBudgetPerUid();
size_t messageBudgetTotal();
// A budget, for a refusal's log line: whose ("its process's"), its setting and its bytes.
struct BudgetName {
  const char* whose;
  const char* setting;
  size_t bytes;
};
BudgetName budgetName(MemoryCharge::Ledger ledger, MemoryCharge::Limit limit);

}  // namespace binder_host::internal
