// The shared-memory budgets of peers, of their uids and of the process.
#include "base/MemoryBudget.h"

#include <map>
#include <mutex>

#include "base/Log.h"

namespace binder_host::internal {
namespace {

struct Budgets {
  std::mutex mutex;
  std::map<pid_t, size_t> byPeer;  // guarded by mutex
  std::map<uid_t, size_t> byUid;   // guarded by mutex
  size_t total = 0;                // guarded by mutex
};

Budgets& budgets() {
  static Budgets* b = new Budgets();  // never destroyed: charges may go at exit
  return *b;
}

size_t setting(const char* name, int64_t fallback) {
  return static_cast<size_t>(settingFromEnvironment(name, fallback, 0, int64_t{1} << 44));
}

}  // namespace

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

std::shared_ptr<MemoryCharge> MemoryCharge::forRings(pid_t pid, uid_t uid, size_t bytes,
                                                     Limit* over) {
  Budgets& b = budgets();
  std::lock_guard<std::mutex> lock(b.mutex);
  *over = Limit::kNone;
  size_t& peer = b.byPeer[pid];
  size_t& user = b.byUid[uid];
  if (peer + bytes > ringBudgetPerPeer()) *over = Limit::kPeer;
  else if (user + bytes > ringBudgetPerUid()) *over = Limit::kUid;
  else if (b.total + bytes > ringBudgetTotal()) *over = Limit::kProcess;
  if (*over != Limit::kNone) {
    if (peer == 0) b.byPeer.erase(pid);
    if (user == 0) b.byUid.erase(uid);
    return nullptr;
  }
  peer += bytes;
  user += bytes;
  b.total += bytes;
  return std::shared_ptr<MemoryCharge>(new MemoryCharge(pid, uid, bytes));
}

MemoryCharge::~MemoryCharge() {
  Budgets& b = budgets();
  std::lock_guard<std::mutex> lock(b.mutex);
  auto peer = b.byPeer.find(pid_);
  if (peer != b.byPeer.end() && (peer->second -= bytes_) == 0) b.byPeer.erase(peer);
  auto user = b.byUid.find(uid_);
  if (user != b.byUid.end() && (user->second -= bytes_) == 0) b.byUid.erase(user);
  b.total -= bytes_;
}

}  // namespace binder_host::internal
