// The two loops of a process. The pool loop: one epoll that every served connection waits
// in, and the pool threads that take turns waiting on it; the thread woken reads the call
// and runs it, then gives the connection back. Work posted to the pool (one-way calls)
// waits in a queue whose eventfd is in the same epoll, so a thread takes it as it takes a
// connection. The runtime's own loop: one thread for what never runs application code:
// listening sockets, connections still in their hello (with a deadline, and capped for
// each uid and in all), watch connections and caller connections kept apart.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/Mutex.h"
#include "objects/Binder.h"
#include "process/Access.h"
#include "sessions/Hello.h"
#include "sessions/Session.h"
#include "wire/Connection.h"

namespace binder_host::internal {

class PoolLoop {
 public:
  PoolLoop();
  // The pool may start threads from now on, up to maxThreads; the first starts at once.
  void start(uint32_t maxThreads);
  void setMaxThreads(uint32_t maxThreads) { maxThreads_.store(maxThreads); }
  bool started() const { return started_.load(); }
  bool hasIdleThread() const { return waiting_.load(std::memory_order_relaxed) > 0; }
  // A connection or task waits in the epoll, or in a line, for a thread.
  bool workWaiting() const;
  // The calling thread joins the pool and never returns.
  [[noreturn]] void join();
  void add(const std::shared_ptr<Session>& session, const std::shared_ptr<Connection>& connection);
  // A pool thread runs task once one is free, in turn with the connections that wait.
  void post(std::function<void()> task);

 private:
  struct Entry {
    std::shared_ptr<Session> session;
    std::shared_ptr<Connection> connection;
    // Set once the connection is (back) in the epoll, taken by the thread it wakes: the
    // hand-over through the kernel, spelled out for the memory model (and for
    // ThreadSanitizer, which cannot see it).
    std::atomic<bool> armed{false};
  };
  [[noreturn]] void run();
  void spawn();
  int epoll();
  void forget(Entry* entry);
  // Reads what has arrived on a served connection, then puts it back in the epoll, leaves
  // it paused, or lets it go.
  void serve(Entry* entry);
  // A thread woken for the task queue: takes one task, lets the next thread take the next,
  // then runs it.
  void runTask();
  // Puts the task queue's eventfd back in the epoll, for the next thread to take.
  void rearmTasks();
  // Puts the connections a thread took from the epoll in their peers' lines and takes the
  // next in turn: one of each peer process that has some waiting, then the next of each,
  // so that a peer with many connections ready cannot make another's call wait behind all
  // of them. Null when none waits.
  Entry* takeTurn(Entry* const* arrived, int count);

  std::once_flag made_;
  int epoll_ = -1;
  UniqueFd tasksReady_;  // an eventfd, readable while tasks_ holds a task
  Mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_ BINDER_GUARDED_BY(tasksMutex_);
  // Connections taken from the epoll and not yet served, in line per peer process.
  Mutex turnsMutex_;
  std::map<pid_t, std::deque<Entry*>> turns_ BINDER_GUARDED_BY(turnsMutex_);
  std::deque<pid_t> order_ BINDER_GUARDED_BY(turnsMutex_);  // peers with a line, next first
  bool turnsSignalled_ BINDER_GUARDED_BY(turnsMutex_) = false;  // turnsReady_ is readable
  std::atomic<bool> turnsWaiting_{false};  // while a line holds a connection
  UniqueFd turnsReady_;  // an eventfd, readable while a line holds a connection
  std::atomic<bool> started_{false};
  std::atomic<uint32_t> maxThreads_{15};
  std::atomic<uint32_t> spawned_{0};  // threads the pool started (the joined one not counted)
  std::atomic<int> waiting_{0};       // threads in epoll_wait
  Mutex spawnMutex_;
  // Every entry in the epoll, owned here; the kernel holds their addresses.
  Mutex entriesMutex_;
  std::unordered_map<Entry*, std::unique_ptr<Entry>> entries_ BINDER_GUARDED_BY(entriesMutex_);
};

class ControlLoop {
 public:
  // What the loop does with a hello it has read: false to close the connection.
  using HelloHandler = std::function<bool(const std::shared_ptr<Connection>& connection,
                                          ReceivedMessage* hello, AIBinder* root)>;
  // The listening socket of a published service, and who may use it.
  struct Listener {
    UniqueFd socket;
    StrongRef root;
    std::shared_ptr<const AccessPolicy> access;
  };

  ControlLoop(HelloHandler onHello);
  ~ControlLoop();
  void addListener(const std::shared_ptr<Listener>& listener);
  void removeListener(const std::shared_ptr<Listener>& listener);
  // A connection that must say hello within the deadline.
  void greet(const std::shared_ptr<Connection>& connection, AIBinder* root);
  void watch(const std::shared_ptr<Session>& session,
             const std::shared_ptr<Connection>& connection);
  // A caller connection read here until the late replies it waits for have come, then
  // given back to its session.
  void drain(const std::shared_ptr<Session>& session, const std::shared_ptr<Connection>& connection);
  // Admits a new connection from pid against the per-peer limit: null when over it. The
  // count goes down when the returned token goes.
  std::shared_ptr<void> admit(pid_t pid);

 private:
  struct Item;
  void run();
  void ensureStarted();
  // Takes every waiting connection; false when the listener has been shut down. A
  // connection that may not say its hello is answered with a refusal and closed at once.
  bool accept(const std::shared_ptr<Listener>& listener);
  // A connection just accepted on listener: greeted, or turned away.
  void take(const Listener& listener, UniqueFd fd, rlim_t limit);
  // Why a connection just accepted on listener, as descriptor fd of at most limit, must be
  // turned away (with the limit that bit in *bound and the words for the log in *reason);
  // kUnsaid when it may say its hello.
  HelloRefusal refusalOf(const Listener& listener, const Connection& connection, int fd,
                         rlim_t limit, uint32_t* bound, std::string* reason);
  void ready(Item* item);
  void expire(int64_t now);
  void follow(std::unique_ptr<Item> item, const char* what);
  void drop(Item* item);
  // Takes the item into items_; the pointer the epoll is given is the one returned.
  Item* remember(std::unique_ptr<Item> item);
  void forget(Item* item);

  int epoll();

  const HelloHandler onHello_;
  std::once_flag made_;
  int epoll_ = -1;
  std::atomic<bool> started_{false};
  Mutex startMutex_;
  Mutex mutex_;
  std::list<Item*> greeting_ BINDER_GUARDED_BY(mutex_);  // oldest (first to expire) first
  // Guarded by mutex_: how many of greeting_ each uid has.
  std::map<uid_t, int> greetingOf_ BINDER_GUARDED_BY(mutex_);
  // Every item in the epoll, owned here; the epoll holds their addresses.
  std::unordered_map<Item*, std::unique_ptr<Item>> items_ BINDER_GUARDED_BY(mutex_);
  UniqueFd reserve_;           // given up for a moment to refuse a connection at EMFILE
};

}  // namespace binder_host::internal
