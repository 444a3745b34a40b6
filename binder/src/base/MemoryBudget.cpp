// The budgets of peers, of their uids and of the process, one set per ledger.
#include "base/MemoryBudget.h"

#include <map>
#include <mutex>

#include "base/Mutex.h"
#include "base/Log.h"

namespace binder_host::internal {
namespace {

// Bytes now charged in one ledger. Entries that fall back to zero are erased, so the maps do not
// keep every pid and uid that ever held something.
struct Counts {
  std::map<pid_t, size_t> byPeer;
  std::map<uid_t, size_t> byUid;
  size_t total = 0;
};

struct Budgets {
  Mutex mutex;
  // The enum's value is the index: kRings is 0 and kMessages 1, so another ledger needs a longer
  // array.
  Counts ledgers[2] BINDER_GUARDED_BY(mutex);  // by MemoryCharge::Ledger
};

Budgets& budgets() {
  static Budgets* b = new Budgets();  // never destroyed: charges may go at exit
  return *b;
}

// Clamps to 0 through 2^44 bytes, so the cast to size_t never sees a negative number. A budget of
// 0 refuses every charge of at least one byte.
size_t setting(const char* name, int64_t fallback) {
  return static_cast<size_t>(settingFromEnvironment(name, fallback, 0, int64_t{1} << 44));
}

struct Bounds {
  size_t peer;
  size_t uid;
  size_t total;
};

Bounds boundsOf(MemoryCharge::Ledger ledger) {
  if (ledger == MemoryCharge::Ledger::kRings) {
    return {ringBudgetPerPeer(), ringBudgetPerUid(), ringBudgetTotal()};
  }
  return {messageBudgetPerPeer(), messageBudgetPerUid(), messageBudgetTotal()};
}

}  // namespace

// Like the five getters below, reads its setting on the first call and keeps it in a static: later
// changes to the environment have no effect, and a bad value is logged once.
size_t ringBudgetPerPeer() {
  static const size_t bytes = setting("BINDER_SHARED_MEMORY_PER_PEER", int64_t{128} << 20);
  return bytes;
}

size_t ringBudgetPerUid() {
  static const size_t bytes = setting("BINDER_SHARED_MEMORY_PER_UID", int64_t{512} << 20);
  return bytes;
}

size_t ringBudgetTotal() {
  static const size_t bytes = setting("BINDER_SHARED_MEMORY_TOTAL", int64_t{2} << 30);
  return bytes;
}

size_t messageBudgetPerPeer() {
  static const size_t bytes = setting("BINDER_MESSAGES_PER_PEER", int64_t{64} << 20);
  return bytes;
}

size_t messageBudgetPerUid() {
  static const size_t bytes = setting("BINDER_MESSAGES_PER_UID", int64_t{256} << 20);
  return bytes;
}

size_t messageBudgetTotal() {
  static const size_t bytes = setting("BINDER_MESSAGES_TOTAL", int64_t{1} << 30);
  return bytes;
}

BudgetName budgetName(MemoryCharge::Ledger ledger, MemoryCharge::Limit limit) {
  const bool rings = ledger == MemoryCharge::Ledger::kRings;
  const Bounds bounds = boundsOf(ledger);
  switch (limit) {
    case MemoryCharge::Limit::kPeer:
      return {"its process's",
              rings ? "BINDER_SHARED_MEMORY_PER_PEER" : "BINDER_MESSAGES_PER_PEER", bounds.peer};
    case MemoryCharge::Limit::kUid:
      return {"its uid's", rings ? "BINDER_SHARED_MEMORY_PER_UID" : "BINDER_MESSAGES_PER_UID",
              bounds.uid};
    // kNone shares the answer for the whole process, so the switch covers every value.
    case MemoryCharge::Limit::kNone:
    case MemoryCharge::Limit::kProcess:
      break;
  }
  return {"this process's", rings ? "BINDER_SHARED_MEMORY_TOTAL" : "BINDER_MESSAGES_TOTAL",
          bounds.total};
}

std::shared_ptr<MemoryCharge> MemoryCharge::take(Ledger ledger, pid_t pid, uid_t uid,
                                                 size_t bytes, Limit* over) {
  // Fetched before the lock is taken, since the first call may read the environment and write log
  // lines.
  const Bounds bounds = boundsOf(ledger);
  Budgets& b = budgets();
  MutexGuard lock(b.mutex);
  Counts& counts = b.ledgers[static_cast<int>(ledger)];
  *over = Limit::kNone;
  // operator[] adds a zero entry for a newcomer. Both references stay valid through later
  // insertions, as std::map does not move its nodes.
  size_t& peer = counts.byPeer[pid];
  size_t& user = counts.byUid[uid];
  // Checked from the narrowest budget to the widest, and the first that would be passed is
  // reported. Reaching a bound exactly is allowed: with 60 MiB held of 64, another 4 MiB fits and
  // one byte more gives kPeer.
  if (peer + bytes > bounds.peer) *over = Limit::kPeer;
  else if (user + bytes > bounds.uid) *over = Limit::kUid;
  else if (counts.total + bytes > bounds.total) *over = Limit::kProcess;
  if (*over != Limit::kNone) {
    // Nothing has been added yet, so a zero here is an entry that the lookup above may have just
    // made.
    if (peer == 0) counts.byPeer.erase(pid);
    if (user == 0) counts.byUid.erase(uid);
    return nullptr;
  }
  peer += bytes;
  user += bytes;
  counts.total += bytes;
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<MemoryCharge>(new MemoryCharge(ledger, pid, uid, bytes));
}

// Gives back exactly what take added, under the same mutex. It takes that mutex itself, so the
// last reference must not be dropped while it is held.
MemoryCharge::~MemoryCharge() {
  Budgets& b = budgets();
  MutexGuard lock(b.mutex);
  Counts& counts = b.ledgers[static_cast<int>(ledger_)];
  auto peer = counts.byPeer.find(pid_);
  if (peer != counts.byPeer.end() && (peer->second -= bytes_) == 0) counts.byPeer.erase(peer);
  auto user = counts.byUid.find(uid_);
  if (user != counts.byUid.end() && (user->second -= bytes_) == 0) counts.byUid.erase(user);
  counts.total -= bytes_;
}

// Charges only the difference: with 4096 bytes charged, growing to 10000 takes 5904 more. A
// smaller or equal size succeeds without giving anything back, and a refusal leaves the earlier
// charges as they were.
bool GrowingCharge::growTo(pid_t pid, uid_t uid, size_t bytes, const char* what,
                           std::string* refusal) {
  if (bytes <= charged_) return true;
  MemoryCharge::Limit over = MemoryCharge::Limit::kNone;
  auto charge =
      MemoryCharge::take(MemoryCharge::Ledger::kMessages, pid, uid, bytes - charged_, &over);
  if (charge == nullptr) {
    const BudgetName budget = budgetName(MemoryCharge::Ledger::kMessages, over);
    *refusal = std::string(what) + " would pass " + budget.whose + " budget of " +
               std::to_string(budget.bytes) + " bytes (" + budget.setting + ")";
    return false;
  }
  // Each growth keeps its own charge, and together they add up to charged_ until reset drops them
  // all.
  charges_.push_back(std::move(charge));
  charged_ = bytes;
  return true;
}

}  // namespace binder_host::internal
