// The pool loop and the runtime's own loop.
#include "process/EventLoop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "base/Mutex.h"
#include "base/Log.h"
#include "base/SerialQueue.h"
#include "sessions/Hello.h"

namespace binder_host::internal {
namespace {

constexpr uint32_t kServedEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
// What the pool's task queue is known by in its epoll: no entry has this address.
char gTasksTag;
// The eventfd that is readable while connections wait for their peer's turn.
char gTurnsTag;
// Events a pool thread takes from the epoll at once: those of several peers are then
// served in turn.
constexpr int kEventBatch = 16;
// Descriptors kept free for the calls in flight: a new connection that would leave fewer
// is refused at once, so that it never waits in connect with no answer.
constexpr int kDescriptorHeadroom = 64;
// Connections a listener's wake-up takes at most before the loop looks at its others.
constexpr int kAcceptBatch = 64;

int64_t helloTimeoutMs() {
  static const int64_t ms = settingFromEnvironment("BINDER_HELLO_TIMEOUT_MS", 5000, 1, INT32_MAX);
  return ms;
}

int maxPeerConnections() {
  static const int count =
      static_cast<int>(settingFromEnvironment("BINDER_MAX_PEER_CONNECTIONS", 64, 1, 1 << 20));
  return count;
}

// Connections in their hello, of one uid and in all. A peer that connects and says nothing
// holds a descriptor until its hello deadline: these keep any uid, or all of them, from
// holding the descriptors that sessions need.
int maxGreetingPerUid() {
  static const int count =
      static_cast<int>(settingFromEnvironment("BINDER_MAX_GREETING_PER_UID", 64, 1, 1 << 20));
  return count;
}

int maxGreeting() {
  static const int count =
      static_cast<int>(settingFromEnvironment("BINDER_MAX_GREETING", 256, 1, 1 << 20));
  return count;
}

// The cap on connections in their hello under a descriptor limit: never more than half of
// the descriptors below the headroom, so that the sessions have the other half.
int greetingCap(rlim_t limit) {
  if (limit == RLIM_INFINITY) return maxGreeting();
  const int64_t room = static_cast<int64_t>(std::min<rlim_t>(limit, 1 << 30)) - kDescriptorHeadroom;
  return static_cast<int>(std::clamp<int64_t>(room / 2, 1, maxGreeting()));
}

RateLimitedLog gSpawnLog;
RateLimitedLog gHelloLog;

// Answers a connection turned away at accept with its refusal, before its hello; the
// caller then closes it. The refusal is written without waiting (a new socket has room for
// it), and a peer whose hello is on its way reads the refusal before the close.
void turnAway(Connection& connection, HelloRefusal why, uint32_t bound, const std::string& reason) {
  const int fd = connection.fd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A peer whose socket takes nothing more learns it from the close instead.
  (void)refuseHello(connection,
                    why == HelloRefusal::kAccess ? STATUS_PERMISSION_DENIED : STATUS_WOULD_BLOCK,
                    why, bound);
  noteRefusal(connection.peer(), reason);
}

}  // namespace

// --- the pool ------------------------------------------------------------------------

PoolLoop::PoolLoop() = default;

int PoolLoop::epoll() {
  // Made at first use: a process that never serves keeps no descriptor for it. The task
  // queue's eventfd waits in it one-shot, as a connection does: one thread is woken for
  // it at a time.
  std::call_once(made_, [this] {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    auto eventfdIn = [this](uint32_t events, void* tag) {
      UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      epoll_event event{};
      event.events = events;
      event.data.ptr = tag;
      if (epoll_ >= 0 && fd.valid()) ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd.get(), &event);
      return fd;
    };
    tasksReady_ = eventfdIn(EPOLLIN | EPOLLONESHOT, &gTasksTag);
    // Level-triggered: every idle thread may come while connections wait their turn.
    turnsReady_ = eventfdIn(EPOLLIN, &gTurnsTag);
  });
  return epoll_;
}

void PoolLoop::rearmTasks() {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.ptr = &gTasksTag;
  ::epoll_ctl(epoll(), EPOLL_CTL_MOD, tasksReady_.get(), &event);
}

void PoolLoop::start(uint32_t maxThreads) {
  maxThreads_.store(maxThreads);
  if (!started_.exchange(true)) spawn();
}

void PoolLoop::join() {
  started_.store(true);
  run();
}

void PoolLoop::spawn() {
  MutexGuard lock(spawnMutex_);
  if (spawned_.load() >= std::max<uint32_t>(maxThreads_.load(), 1)) return;
  try {
    std::thread([this] { run(); }).detach();
    spawned_.fetch_add(1);
  } catch (const std::system_error&) {
    // The threads there are go on serving; calls wait a little longer.
    if (gSpawnLog.allow()) {
      logLine("could not start a pool thread (%u running)", spawned_.load());
    }
  }
}

void PoolLoop::add(const std::shared_ptr<Session>& session,
                   const std::shared_ptr<Connection>& connection) {
  std::unique_ptr<Entry> owned(new Entry{session, connection});
  Entry* entry = owned.get();
  {
    MutexGuard lock(entriesMutex_);
    entries_.emplace(entry, std::move(owned));
  }
  epoll_event event{};
  event.events = kServedEvents;
  event.data.ptr = entry;
  if (::epoll_ctl(epoll(), EPOLL_CTL_ADD, connection->fd(), &event) != 0) {
    forget(entry);
    session->die("could not serve a connection");
    return;
  }
  entry->armed.store(true, std::memory_order_release);
}

void PoolLoop::post(std::function<void()> task) {
  epoll();
  if (!tasksReady_.valid()) {
    // No eventfd could be made: the runtime's workers run the pool's tasks instead.
    SerialQueue::make()->post(std::move(task));
    return;
  }
  MutexGuard lock(tasksMutex_);
  tasks_.push_back(std::move(task));
  // The eventfd is readable for as long as the queue holds a task: it is told only when
  // the queue stops being empty, and emptied only under this lock when the queue is.
  if (tasks_.size() == 1) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(tasksReady_.get(), &one, sizeof(one));
  }
}

void PoolLoop::runTask() {
  std::function<void()> task;
  {
    MutexGuard lock(tasksMutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (tasks_.empty()) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(tasksReady_.get(), &count, sizeof(count));
    }
  }
  // Armed again before the task runs: while it does, another thread takes the next.
  rearmTasks();
  if (task == nullptr) return;
  try {
    task();
  } catch (const std::bad_alloc&) {
    // Costs the task, never the pool thread.
  }
}

void PoolLoop::forget(Entry* entry) {
  std::unique_ptr<Entry> gone;  // goes outside the lock: it may hold a session's last reference
  MutexGuard lock(entriesMutex_);
  auto it = entries_.find(entry);
  if (it == entries_.end()) return;
  gone = std::move(it->second);
  entries_.erase(it);
  lock.unlock();
}

void PoolLoop::run() {
  markRuntimeThread();
  epoll_event events[kEventBatch];
  while (true) {
    // With connections waiting their turn, a look at what else has come (so that a peer
    // that has just called gets its turn before the others' later ones), without waiting.
    const bool inLine = turnsWaiting_.load(std::memory_order_acquire);
    if (!inLine) waiting_.fetch_add(1);
    const int n = ::epoll_wait(epoll(), events, kEventBatch, inLine ? 0 : -1);
    // The last waiter woken: another thread waits in its place while this one serves, as
    // long as the pool has room for it.
    if (!inLine && waiting_.fetch_sub(1) == 1 && n > 0) spawn();
    bool task = false;
    Entry* arrived[kEventBatch];
    int count = 0;
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &gTasksTag) {
        task = true;
      } else if (tag != &gTurnsTag) {
        auto* entry = static_cast<Entry*>(tag);
        // The thread that armed it may still be returning from epoll_ctl.
        while (!entry->armed.exchange(false, std::memory_order_acquire)) std::this_thread::yield();
        arrived[count++] = entry;
      }
    }
    Entry* next = takeTurn(arrived, count);
    // Connections wait in line and no thread is idle to take them: the pool grows, as it
    // does when its last waiting thread is woken.
    if (turnsWaiting_.load(std::memory_order_acquire) &&
        waiting_.load(std::memory_order_relaxed) == 0) {
      spawn();
    }
    if (task && next != nullptr) {
      // A task (a one-way call, which may take long) came with a connection: this thread
      // serves the connection, and the queue goes back in the epoll for another thread.
      rearmTasks();
    } else if (task) {
      runTask();
    }
    if (next != nullptr) serve(next);
  }
}

PoolLoop::Entry* PoolLoop::takeTurn(Entry* const* arrived, int count) {
  if (count == 1 && !turnsWaiting_.load(std::memory_order_acquire)) return arrived[0];
  MutexGuard lock(turnsMutex_);
  for (int i = 0; i < count; ++i) {
    const pid_t peer = arrived[i]->session->peer().pid;
    std::deque<Entry*>& line = turns_[peer];
    if (line.empty()) order_.push_back(peer);
    line.push_back(arrived[i]);
  }
  Entry* next = nullptr;
  if (!order_.empty()) {
    const pid_t peer = order_.front();
    order_.pop_front();
    auto it = turns_.find(peer);
    next = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) {
      turns_.erase(it);
    } else {
      order_.push_back(peer);  // its next one after every other peer's
    }
  }
  const bool waiting = !order_.empty();
  // Readable while connections wait: threads idle in the epoll come for them.
  if (waiting && !turnsSignalled_) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(turnsReady_.get(), &one, sizeof(one));
    turnsSignalled_ = true;
  } else if (!waiting && turnsSignalled_) {
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t r = ::read(turnsReady_.get(), &value, sizeof(value));
    turnsSignalled_ = false;
  }
  turnsWaiting_.store(waiting, std::memory_order_release);
  return next;
}

bool PoolLoop::workWaiting() const {
  if (turnsWaiting_.load(std::memory_order_acquire)) return true;
  // An epoll is readable while it has an event to give: an armed entry that is ready.
  pollfd p{epoll_, POLLIN, 0};
  return epoll_ >= 0 && ::poll(&p, 1, 0) > 0;
}

void PoolLoop::serve(Entry* entry) {
  Session::Served served;
  try {
    served = entry->session->serveReady(*entry->connection);
  } catch (const std::bad_alloc&) {
    entry->session->die("out of memory");
    served = Session::Served::kDone;
  }
  switch (served) {
    case Session::Served::kReadOn: {
      epoll_event event{};
      // A reply that waits for room in the socket: woken when it has some. One that waits
      // for room in the ring is rung by the peer's reader, on the socket.
      event.events =
          kServedEvents | (entry->connection->queueWaitsForSocket() ? uint32_t{EPOLLOUT} : 0u);
      event.data.ptr = entry;
      if (::epoll_ctl(epoll(), EPOLL_CTL_MOD, entry->connection->fd(), &event) == 0) {
        entry->armed.store(true, std::memory_order_release);
        return;
      }
      entry->session->die("could not serve a connection");
      break;
    }
    case Session::Served::kPaused:
      // Left out of the epoll (it stays disarmed) until the session has room again, and
      // then served by a pool thread at once: what it has not read yet may be in its ring
      // already, with no wake-up to come on its socket. Whoever resumes it owns the entry.
      entry->session->pauseServing([this, entry] { post([this, entry] { serve(entry); }); });
      return;
    case Session::Served::kDone:
      break;
  }
  ::epoll_ctl(epoll(), EPOLL_CTL_DEL, entry->connection->fd(), nullptr);
  forget(entry);
}

// --- the runtime's own loop -------------------------------------------------------------

struct ControlLoop::Item {
  enum class Kind { kListener, kGreeting, kWatch, kDrain } kind;
  std::shared_ptr<Listener> listener;
  std::shared_ptr<Connection> connection;
  std::shared_ptr<Session> session;
  StrongRef root;
  int64_t deadline = 0;
  std::list<Item*>::iterator place;
  std::atomic<bool> added{false};  // set once the item is in the epoll, as PoolLoop::Entry's
};

ControlLoop::~ControlLoop() = default;

ControlLoop::ControlLoop(HelloHandler onHello)
    : onHello_(std::move(onHello)) {}

int ControlLoop::epoll() {
  // Made at first use. The reserve is a descriptor held only to be given up: any kind
  // will do, and an epoll one is made without touching the filesystem.
  std::call_once(made_, [this] {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    reserve_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  });
  return epoll_;
}

void ControlLoop::ensureStarted() {
  if (started_.load(std::memory_order_acquire)) return;
  MutexGuard lock(startMutex_);
  if (started_.load(std::memory_order_relaxed)) return;
  // The loop runs nothing of the application's; without it nothing would accept. A thread
  // that cannot be had now is tried again by the next connection or service.
  try {
    std::thread([this] { run(); }).detach();
    started_.store(true, std::memory_order_release);
  } catch (const std::system_error&) {
    if (gSpawnLog.allow()) logLine("could not start the runtime's loop thread");
  }
}

void ControlLoop::addListener(const std::shared_ptr<Listener>& listener) {
  ::fcntl(listener->socket.get(), F_SETFL, ::fcntl(listener->socket.get(), F_GETFL) | O_NONBLOCK);
  Item* item = remember(std::unique_ptr<Item>(
      new Item{Item::Kind::kListener, listener, nullptr, nullptr, StrongRef(), 0, {}}));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = item;
  if (::epoll_ctl(epoll(), EPOLL_CTL_ADD, listener->socket.get(), &event) != 0) {
    forget(item);
    return;
  }
  item->added.store(true, std::memory_order_release);
  ensureStarted();
}

void ControlLoop::removeListener(const std::shared_ptr<Listener>& listener) {
  // The loop sees the socket fail and lets it go.
  ::shutdown(listener->socket.get(), SHUT_RDWR);
}

std::shared_ptr<void> ControlLoop::admit(pid_t pid) {
  static Mutex mutex;
  static auto* counts = new std::map<pid_t, int>();
  MutexGuard lock(mutex);
  int& count = (*counts)[pid];
  if (count >= maxPeerConnections()) return nullptr;
  ++count;
  return std::shared_ptr<void>(counts, [pid](void*) {
    MutexGuard held(mutex);
    auto it = counts->find(pid);
    if (it != counts->end() && --it->second <= 0) counts->erase(it);
  });
}

void ControlLoop::greet(const std::shared_ptr<Connection>& connection, AIBinder* root) {
  std::unique_ptr<Item> owned(new Item{Item::Kind::kGreeting, nullptr, connection, nullptr,
                                       StrongRef::share(root), monotonicMs() + helloTimeoutMs(),
                                       {}});
  Item* item = owned.get();
  {
    MutexGuard lock(mutex_);
    int& ofUid = greetingOf_[connection->peer().uid];  // counted once the item is in the list
    greeting_.push_back(item);
    item->place = std::prev(greeting_.end());
    ++ofUid;
    items_.emplace(item, std::move(owned));
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.ptr = item;
  if (::epoll_ctl(epoll(), EPOLL_CTL_ADD, connection->fd(), &event) != 0) {
    forget(item);
    return;
  }
  item->added.store(true, std::memory_order_release);
  ensureStarted();
}

void ControlLoop::watch(const std::shared_ptr<Session>& session,
                        const std::shared_ptr<Connection>& connection) {
  follow(std::unique_ptr<Item>(
             new Item{Item::Kind::kWatch, nullptr, connection, session, StrongRef(), 0, {}}),
         "could not watch a connection");
}

void ControlLoop::drain(const std::shared_ptr<Session>& session,
                        const std::shared_ptr<Connection>& connection) {
  follow(std::unique_ptr<Item>(
             new Item{Item::Kind::kDrain, nullptr, connection, session, StrongRef(), 0, {}}),
         "could not keep a connection apart");
}

void ControlLoop::follow(std::unique_ptr<Item> owned, const char* what) {
  Item* item = remember(std::move(owned));
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.ptr = item;
  if (::epoll_ctl(epoll(), EPOLL_CTL_ADD, item->connection->fd(), &event) != 0) {
    std::shared_ptr<Session> session = item->session;
    forget(item);
    session->die(what);
    return;
  }
  item->added.store(true, std::memory_order_release);
  ensureStarted();
}

void ControlLoop::run() {
  markRuntimeThread();
  epoll_event events[64];
  while (true) {
    // Refusals counted since the last lines are logged when lines are due.
    int timeout = static_cast<int>(std::min<int64_t>(logRefusals(), INT32_MAX));
    {
      MutexGuard lock(mutex_);
      if (!greeting_.empty()) {
        const int greetingTimeout = static_cast<int>(
            std::clamp<int64_t>(greeting_.front()->deadline - monotonicMs() + 1, 0, INT32_MAX));
        timeout = timeout < 0 ? greetingTimeout : std::min(timeout, greetingTimeout);
      }
    }
    const int n = ::epoll_wait(epoll(), events, 64, timeout);
    for (int i = 0; i < n; ++i) {
      try {
        ready(static_cast<Item*>(events[i].data.ptr));
      } catch (const std::bad_alloc&) {
        drop(static_cast<Item*>(events[i].data.ptr));
      }
    }
    expire(monotonicMs());
  }
}

void ControlLoop::ready(Item* item) {
  while (!item->added.load(std::memory_order_acquire)) std::this_thread::yield();
  switch (item->kind) {
    case Item::Kind::kListener:
      if (!accept(item->listener)) drop(item);
      return;
    case Item::Kind::kWatch:
      if (!item->session->watchReady(*item->connection)) drop(item);
      return;
    case Item::Kind::kDrain: {
      const Session::DrainStep step = item->session->drainReady(*item->connection);
      if (step == Session::DrainStep::kWaiting) return;
      // Off this loop before anyone else may read it.
      std::shared_ptr<Session> session = item->session;
      std::shared_ptr<Connection> connection = item->connection;
      drop(item);
      if (step == Session::DrainStep::kDrained) session->giveBackDrained(connection);
      return;
    }
    case Item::Kind::kGreeting:
      break;
  }
  ReceivedMessage hello;
  const binder_status_t s = item->connection->receive(&hello, false, helloMessageLimit());
  if (s == STATUS_WOULD_BLOCK) return;
  if (s == STATUS_FAILED_TRANSACTION && gHelloLog.allow()) {
    logLine("refused a connection from pid %d: no hello",
            static_cast<int>(item->connection->peer().pid));
  }
  if (s != STATUS_OK) {
    drop(item);
    return;
  }
  // The hello has come: the connection leaves this loop for its session.
  std::shared_ptr<Connection> connection = item->connection;
  StrongRef root = std::move(item->root);
  drop(item);
  onHello_(connection, &hello, root.get());
}

bool ControlLoop::accept(const std::shared_ptr<Listener>& listener) {
  struct rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // A batch at a time: peers that connect again as fast as they are turned away must not
  // keep the loop from the hellos and watches that wait beside them. The listener is
  // level-triggered, so the loop comes back for the rest.
  for (int taken = 0; taken < kAcceptBatch; ++taken) {
    const int fd = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // No descriptor to take the connection with: give up the reserve for a moment to
        // refuse it, so that its client hears why rather than waits in connect.
        reserve_.reset();
        const int refused = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0) {
          // Closed before the reserve is made again, whatever happens to the refusal.
          Connection turned{UniqueFd(refused)};
          try {
            turnAway(turned, HelloRefusal::kDescriptors, 0, "out of descriptors");
          } catch (const std::bad_alloc&) {
          }
        }
        reserve_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        if (refused >= 0) continue;
        return true;  // level-triggered: the loop comes back while connections wait
      }
      // EAGAIN: nothing more waits; anything else: the listener was shut down.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    UniqueFd owned(fd);
    try {
      take(*listener, std::move(owned), limit.rlim_cur);
    } catch (const std::bad_alloc&) {
      // That connection is lost, closed with its descriptor; the listener goes on.
    }
  }
  return true;
}

void ControlLoop::take(const Listener& listener, UniqueFd fd, rlim_t limit) {
  // The peer's credentials are read here, so that nothing of a connection that may not say
  // its hello is kept: not its descriptor, not a place among those greeting.
  const int number = fd.get();
  auto connection = std::make_shared<Connection>(std::move(fd));
  uint32_t bound = 0;
  std::string reason;
  if (const HelloRefusal why = refusalOf(listener, *connection, number, limit, &bound, &reason);
      why != HelloRefusal::kUnsaid) {
    turnAway(*connection, why, bound, reason);
    return;
  }
  std::shared_ptr<void> admission = admit(connection->peer().pid);
  if (admission == nullptr) {
    turnAway(*connection, HelloRefusal::kPeerConnections,
             static_cast<uint32_t>(maxPeerConnections()),
             "more than " + std::to_string(maxPeerConnections()) +
                 " connections of its process (BINDER_MAX_PEER_CONNECTIONS)");
    return;
  }
  connection->setAdmission(std::move(admission));
  greet(connection, listener.root.get());
}

HelloRefusal ControlLoop::refusalOf(const Listener& listener, const Connection& connection, int fd,
                                    rlim_t limit, uint32_t* bound, std::string* reason) {
  // The policy first: the socket's mode only lets a peer reach us, and a mode widened by
  // hand must let nobody extra in. A refused peer learns nothing else of the server.
  if (listener.access != nullptr && !admitPeer(*listener.access, connection)) {
    *reason = listener.access->instance + "'s access policy does not admit it";
    return HelloRefusal::kAccess;
  }
  if (limit != RLIM_INFINITY && static_cast<rlim_t>(fd) + kDescriptorHeadroom >= limit) {
    *reason = "near the descriptor limit (" + std::to_string(limit) + ")";
    return HelloRefusal::kDescriptors;
  }
  const int all = greetingCap(limit);
  const int ofUid = std::min(maxGreetingPerUid(), all);
  MutexGuard lock(mutex_);
  if (auto it = greetingOf_.find(connection.peer().uid);
      it != greetingOf_.end() && it->second >= ofUid) {
    *bound = static_cast<uint32_t>(ofUid);
    *reason = "more than " + std::to_string(ofUid) +
              " connections of its uid in their hello (BINDER_MAX_GREETING_PER_UID)";
    return HelloRefusal::kUidGreeting;
  }
  if (greeting_.size() >= static_cast<size_t>(all)) {
    *bound = static_cast<uint32_t>(all);
    *reason =
        "more than " + std::to_string(all) + " connections in their hello (BINDER_MAX_GREETING)";
    return HelloRefusal::kGreeting;
  }
  return HelloRefusal::kUnsaid;
}

void ControlLoop::expire(int64_t now) {
  while (true) {
    Item* item;
    {
      MutexGuard lock(mutex_);
      if (greeting_.empty() || greeting_.front()->deadline > now) return;
      item = greeting_.front();
    }
    if (gHelloLog.allow()) {
      logLine("refused a connection from pid %d: no hello within %lld ms (BINDER_HELLO_TIMEOUT_MS)",
              static_cast<int>(item->connection->peer().pid),
              static_cast<long long>(helloTimeoutMs()));
    }
    drop(item);
  }
}

void ControlLoop::drop(Item* item) {
  const int fd = item->kind == Item::Kind::kListener ? item->listener->socket.get()
                                                     : item->connection->fd();
  ::epoll_ctl(epoll(), EPOLL_CTL_DEL, fd, nullptr);
  forget(item);
}

ControlLoop::Item* ControlLoop::remember(std::unique_ptr<Item> item) {
  Item* raw = item.get();
  MutexGuard lock(mutex_);
  items_.emplace(raw, std::move(item));
  return raw;
}

void ControlLoop::forget(Item* item) {
  std::unique_ptr<Item> gone;  // goes outside the lock: it may hold a session's last reference
  MutexGuard lock(mutex_);
  if (item->kind == Item::Kind::kGreeting) {
    greeting_.erase(item->place);
    auto it = greetingOf_.find(item->connection->peer().uid);
    if (it != greetingOf_.end() && --it->second <= 0) greetingOf_.erase(it);
  }
  auto it = items_.find(item);
  if (it == items_.end()) return;
  gone = std::move(it->second);
  items_.erase(it);
  lock.unlock();
}

}  // namespace binder_host::internal
