// The process-wide state of the runtime, the hello on the accepting side, and the
// ABinderProcess_* calls.
#include "process/Process.h"

#include <android/binder_host.h>
#include <android/binder_process.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/Export.h"
#include "base/Log.h"
#include "base/MemoryBudget.h"
#include "parcels/Parcel.h"
#include "sessions/Hello.h"

namespace binder_host::internal {
namespace {

// A client offers at most a few connections to call it on; more are refused.
constexpr uint32_t kMaxOfferedConnections = 16;

RateLimitedLog gRegionLog;
RateLimitedLog gBudgetLog;

// The rings a connection's offer asks for, charged to its peer's budgets: null when it
// asks for none this process would make, or when a budget has no room for them (then the
// connection goes on the socket path, and one line says which budget).
std::shared_ptr<MemoryCharge> chargeRings(const Hello& hello, const ucred& peer) {
  if (hello.sharedCapacity == 0 || !sharedMemoryEnabled() ||
      !validRingCapacity(hello.sharedCapacity)) {
    return nullptr;
  }
  const size_t bytes = 2 * (size_t{hello.sharedCapacity} + kRingDataOffset);
  MemoryCharge::Limit over = MemoryCharge::Limit::kNone;
  auto charge = MemoryCharge::forRings(peer.pid, peer.uid, bytes, &over);
  if (charge == nullptr && gBudgetLog.allow()) {
    const BudgetName budget = budgetName(MemoryCharge::Ledger::kRings, over);
    logLine(
        "pid %d's rings of %zu bytes would pass %s shared-memory budget of %zu bytes "
        "(%s): the socket path",
        static_cast<int>(peer.pid), bytes, budget.whose, budget.bytes, budget.setting);
  }
  return charge;
}

}  // namespace

Process& Process::get() {
  static Process* process = new Process();
  return *process;
}

Process::Process()
    : loop_([this](const std::shared_ptr<Connection>& connection, ReceivedMessage* hello,
                   AIBinder* root) { return onHello(connection, hello, root); }) {
  size_t got = 0;
  while (got < token_.size()) {
    const ssize_t n = ::getrandom(token_.data() + got, token_.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
}

uint32_t Process::maxThreads() const {
  MutexGuard lock(mutex_);
  return maxThreads_;
}

void Process::setMaxThreads(uint32_t count) {
  MutexGuard lock(mutex_);
  maxThreads_ = std::max<uint32_t>(count, 1);
  pool_.setMaxThreads(maxThreads_);
}

uint32_t Process::servedConnectionsPerSession() const {
  MutexGuard lock(mutex_);
  return std::min<uint32_t>(maxThreads_, 4);
}

void Process::startPool() {
  std::vector<std::shared_ptr<Session>> dialled;
  {
    MutexGuard lock(mutex_);
    if (pool_.started()) return;
    pool_.start(maxThreads_);
    for (const auto& [id, session] : dialled_) dialled.push_back(session);
  }
  // Sessions made before the pool: let their servers call us from now on.
  const uint32_t count = servedConnectionsPerSession();
  for (const auto& session : dialled) session->offerServedConnections(count);
}

void Process::joinPool() {
  startPool();
  pool_.join();
}

void Process::serveOnPool(const std::shared_ptr<Session>& session,
                          const std::shared_ptr<Connection>& connection) {
  pool_.add(session, connection);
}

void Process::watchOnLoop(const std::shared_ptr<Session>& session,
                          const std::shared_ptr<Connection>& connection) {
  loop_.watch(session, connection);
}

void Process::drainOnLoop(const std::shared_ptr<Session>& session,
                          const std::shared_ptr<Connection>& connection) {
  loop_.drain(session, connection);
}

std::shared_ptr<Session> Process::acceptedSession(const ProcessToken& token, const SessionId& id,
                                                  const ucred& peer, bool mayCreate,
                                                  AIBinder* root, bool* created) {
  MutexGuard lock(mutex_);
  *created = false;
  auto it = accepted_.find({token, id});
  if (it != accepted_.end() && !it->second->dead()) {
    if (it->second->peer().pid != peer.pid || it->second->peer().uid != peer.uid) return nullptr;
    return it->second;
  }
  if (!mayCreate) return nullptr;
  auto session = std::make_shared<Session>(*this, false, token, id, peer, std::string(),
                                           kMaxOfferedConnections, StrongRef::share(root));
  accepted_[{token, id}] = session;
  *created = true;
  return session;
}

std::shared_ptr<Session> Process::pinnedSessionFor(const std::string& servicePath) {
  MutexGuard lock(mutex_);
  auto it = byPath_.find(servicePath);
  if (it == byPath_.end()) return nullptr;
  std::shared_ptr<Session> session = it->second.lock();
  if (session == nullptr || !session->pin()) return nullptr;
  return session;
}

void Process::addDialled(const std::shared_ptr<Session>& session) {
  MutexGuard lock(mutex_);
  dialled_[session->id()] = session;
  byPath_[session->servicePath()] = session;
}

void Process::sessionEnded(const Session* session) {
  std::shared_ptr<Session> last;  // let go outside the lock
  MutexGuard lock(mutex_);
  if (session->dialer()) {
    auto it = dialled_.find(session->id());
    if (it != dialled_.end() && it->second.get() == session) {
      last = std::move(it->second);
      dialled_.erase(it);
    }
    auto path = byPath_.find(session->servicePath());
    if (path != byPath_.end()) {
      auto held = path->second.lock();
      if (held == nullptr || held.get() == session) byPath_.erase(path);
    }
  } else {
    auto it = accepted_.find({session->peerToken(), session->id()});
    if (it != accepted_.end() && it->second.get() == session) {
      last = std::move(it->second);
      accepted_.erase(it);
    }
  }
  // The session is still at work in the call that ended it: the last reference goes on
  // the runtime's own queue, after that call has returned. Not on the session's queue: the
  // session owns that one, and a task of it holding the session would keep both alive for
  // as long as it waited.
  if (last != nullptr) ended_->post([last = std::move(last)] {});
}

size_t Process::sessionCount() const {
  MutexGuard lock(mutex_);
  return accepted_.size() + dialled_.size();
}

bool Process::onHello(const std::shared_ptr<Connection>& connection, ReceivedMessage* message,
                      AIBinder* root) {
  const int pid = static_cast<int>(connection->peer().pid);
  Hello hello;
  if (binder_status_t s = parseHello(*message, &hello); s != STATUS_OK) {
    logLine("refused a connection from pid %d: %s", pid,
            s == STATUS_BAD_TYPE ? "unknown role" : "no hello");
    return false;
  }
  bool created = false;
  std::shared_ptr<Session> session =
      acceptedSession(hello.token, hello.session, connection->peer(),
                      hello.role == HelloRole::kCalls, root, &created);
  if (session == nullptr) {
    // A connection to call the peer on, or to watch it, joins the session that the peer's
    // own calls made. Alone it would make a session that nothing reads.
    logLine("refused a connection from pid %d: %s", pid,
            hello.role == HelloRole::kCalls ? "it named another process's session"
                                            : "offered to be called on outside a session");
    return false;
  }
  SharedRegion theirs;
  SharedRegion ours;
  UniqueFd ourFd;
  // The connection is lost; a session made for it alone goes with it.
  auto lost = [&] {
    if (created) session->die("closed", true);
    return false;
  };
  std::shared_ptr<MemoryCharge> charge = chargeRings(hello, connection->peer());
  Hello offered = hello;
  if (charge == nullptr && validRingCapacity(hello.sharedCapacity)) offered.sharedCapacity = 0;
  if (acceptSharedOffer(offered, *message, pid, &theirs, &ours, &ourFd) != STATUS_OK) {
    if (gRegionLog.allow()) {
      logLine("refused a connection from pid %d: its region is not sealed or not its size", pid);
    }
    return lost();
  }
  // The descriptors of the hello are let go before the connection can carry a call: once
  // the dialler's first call is answered, none of them is open here. Their regions stay
  // mapped.
  message->fds.clear();
  {
    AParcel answer;
    writeHelloReplyWords(token_, maxThreads(), &answer);
    // A root that cannot be written is an answer without it: the dialler's lookup fails.
    if (hello.wantsRoot && answer.writeBinder(root) != STATUS_OK) return lost();
    if (theirs.mapped() &&
        writeHelloReplyRegion(static_cast<uint32_t>(ours.capacity()), ourFd.get(), &answer) !=
            STATUS_OK) {
      theirs = SharedRegion();
    }
    ourFd.reset();  // the answer holds a copy of its own
    MessageHeader header;
    header.kind = MessageKind::kHelloReply;
    if (session->sendParcel(connection.get(), header, answer, false) != STATUS_OK) return lost();
  }
  // The dialler sends nothing before it has read the answer, and from then on uses the
  // path the answer chose.
  if (theirs.mapped()) {
    connection->attachShared(std::move(ours), std::move(theirs));
    connection->holdCharge(std::move(charge));
  }
  bool kept = false;
  switch (hello.role) {
    case HelloRole::kCalls:
      kept = session->addServedConnection(connection);
      break;
    case HelloRole::kServes:
      kept = session->addCallerConnection(connection);
      break;
    case HelloRole::kWatches:
      kept = session->addWatchConnection(connection);
      break;
  }
  if (!kept && created) session->die("closed", true);
  return kept;
}

}  // namespace binder_host::internal

using binder_host::internal::Process;

BINDER_API bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  Process::get().setMaxThreads(numThreads);
  return true;
}

BINDER_API void ABinderProcess_startThreadPool(void) { Process::get().startPool(); }

BINDER_API void ABinderProcess_joinThreadPool(void) { Process::get().joinPool(); }

BINDER_API bool ABinderProcess_isThreadPoolStarted(void) { return Process::get().poolStarted(); }

BINDER_API size_t ABinderHost_liveSessionCount(void) { return Process::get().sessionCount(); }
