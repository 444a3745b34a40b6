// The listeners a server keeps: added, removed and called back by binder identity, and
// pruned when the process that holds a listener dies. Header-only, on the binder C API and
// the object base alone, so a server for a device uses it unchanged.
//
// Identity is the binder: every reference that a client passes for one listener object
// reads, in the server, as a new proxy, but all of them stand on the same AIBinder*. So a
// listener registered twice is one entry, and unregistering with another proxy for it
// removes it.
//
// Callbacks go through post() and ask(), never from the thread of the request that causes
// them: a listener whose process is stopped, slow or hostile would otherwise hold that
// request, and with it a server thread, for as long as it likes. Each listener has an
// ordered queue of its own (ListenerDelivery.h); one stuck past the deadline, or with a
// full backlog, is dropped with one log line. Adding, removing and finding a listener cost
// a logarithm of the list's size; the listeners of one client are found without a scan.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_status.h>
#include <cfgsvr/ListenerDelivery.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cfgsvr {

template <typename Listener>
class ListenerList {
 public:
  struct Entry {
    std::shared_ptr<Listener> listener;
    // The process that was calling when the listener was added (this process outside a
    // call): what a server uses to find the listeners of one client.
    pid_t registeredBy = 0;
    // Free text that toString() prints beside the listener.
    std::string note;
  };
  // Runs on a runtime thread, without the list's lock, after the entry of a listener
  // whose process died has left the list.
  using OnDied = std::function<void(const Entry&)>;

  explicit ListenerList(OnDied onDied = nullptr,
                        const ListenerOptions& options = ListenerOptions::fromEnvironment())
      : state_(std::make_shared<State>(options)),
        recipient_(AIBinder_DeathRecipient_new(&onBinderDied)) {
    state_->onDied = std::move(onDied);
    AIBinder_DeathRecipient_setOnUnlinked(recipient_, &onUnlinked);
  }
  // Discards the callbacks still queued, waits for those running and for death callbacks,
  // and unlinks every listener.
  ~ListenerList() {
    std::map<uint64_t, Item> items;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->closed = true;
      state_->idle.wait(lock, [this] { return state_->runningCallbacks == 0; });
      items.swap(state_->items);
      state_->byBinder.clear();
      state_->byProcess.clear();
    }
    state_->delivery.reset();
    for (auto& item : items) unlink(item.second);
    AIBinder_DeathRecipient_delete(recipient_);
  }
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  const ListenerOptions& options() const { return state_->options; }

  // STATUS_OK when added; STATUS_ALREADY_EXISTS when its binder is in the list already
  // (the first entry stays); STATUS_UNEXPECTED_NULL for an empty listener or one without
  // a binder; STATUS_DEAD_OBJECT when its process has died already; STATUS_NO_MEMORY when
  // the calling process has options().maxPerProcess listeners in the list already. A
  // listener of this process is kept without a death link: a local object does not die
  // while held.
  binder_status_t add(const std::shared_ptr<Listener>& listener, std::string note = {}) {
    if (listener == nullptr) return STATUS_UNEXPECTED_NULL;
    ndk::SpAIBinder binder = listener->asBinder();
    if (binder.get() == nullptr) return STATUS_UNEXPECTED_NULL;
    const pid_t pid = AIBinder_getCallingPid();
    uint64_t key;
    auto link = std::make_unique<Link>();
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->closed) return STATUS_DEAD_OBJECT;
      if (state_->byBinder.count(binder.get()) != 0) return STATUS_ALREADY_EXISTS;
      auto& own = state_->byProcess[pid];
      if (own.size() >= state_->options.maxPerProcess) {
        if (own.empty()) state_->byProcess.erase(pid);
        return STATUS_NO_MEMORY;
      }
      key = ++state_->lastKey;
      *link = Link{state_, key};
      Item item{Entry{listener, pid, std::move(note)}, binder, link.get(),
                std::make_shared<internal::DeliveryQueue>()};
      // A listener of this process is no other process's to hold up.
      item.queue->process = pid == ::getpid() ? 0 : pid;
      item.queue->onDropped = [weak = std::weak_ptr<State>(state_), key,
                               recipient = recipient_](internal::DropReason why) {
        if (std::shared_ptr<State> state = weak.lock()) dropped(state, recipient, key, why);
      };
      own.insert(key);
      state_->byBinder.emplace(binder.get(), key);
      state_->items.emplace(key, std::move(item));
    }
    // Linked outside the lock: a death callback takes it. The entry is in the list
    // before the link exists, so a death right after linking finds it.
    const binder_status_t linked = AIBinder_linkToDeath(binder.get(), recipient_, link.get());
    if (linked == STATUS_OK) {
      link.release();  // the runtime's now; onUnlinked frees it
      return STATUS_OK;
    }
    Item failed;  // released after the lock, like every entry that leaves
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto it = state_->items.find(key);
      if (it == state_->items.end()) {  // removed meanwhile
        return linked == STATUS_INVALID_OPERATION ? STATUS_OK : linked;
      }
      if (linked == STATUS_INVALID_OPERATION) {  // a local object: nothing to link
        it->second.link = nullptr;
        return STATUS_OK;
      }
      failed = takeLocked(*state_, it);
    }
    return linked;
  }

  // True when the listener's binder was in the list. Callbacks queued for it before are
  // still delivered, in order; nothing is queued for it after.
  bool remove(const std::shared_ptr<Listener>& listener) {
    if (listener == nullptr) return false;
    ndk::SpAIBinder binder = listener->asBinder();
    Item removed;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto found = state_->byBinder.find(binder.get());
      if (found == state_->byBinder.end()) return false;
      removed = takeLocked(*state_, state_->items.find(found->second));
    }
    unlink(removed);
    return true;
  }

  // Removes every listener that process pid added; gives their entries, oldest first.
  // Their queued callbacks are still delivered, as remove() says.
  std::vector<Entry> removeRegisteredBy(pid_t pid) {
    std::vector<Item> removed;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto own = state_->byProcess.find(pid);
      if (own == state_->byProcess.end()) return {};
      const std::set<uint64_t> keys = own->second;
      for (uint64_t key : keys) removed.push_back(takeLocked(*state_, state_->items.find(key)));
    }
    std::vector<Entry> entries;
    for (Item& item : removed) {
      unlink(item);
      entries.push_back(std::move(item.entry));
    }
    return entries;
  }

  // The entries process pid added, oldest first.
  std::vector<Entry> registeredBy(pid_t pid) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Entry> entries;
    auto own = state_->byProcess.find(pid);
    if (own == state_->byProcess.end()) return entries;
    for (uint64_t key : own->second) entries.push_back(state_->items.at(key).entry);
    return entries;
  }

  bool contains(const std::shared_ptr<Listener>& listener) const {
    if (listener == nullptr) return false;
    ndk::SpAIBinder binder = listener->asBinder();
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->byBinder.count(binder.get()) != 0;
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->items.size();
  }

  // The entries as they are now, oldest first. Calls on them run without the list's
  // lock, so a listener may add or remove listeners from inside a callback.
  std::vector<Entry> snapshot() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Entry> entries;
    entries.reserve(state_->items.size());
    for (const auto& item : state_->items) entries.push_back(item.second.entry);
    return entries;
  }

  // Calls f(listener) for each listener of a snapshot, oldest first, on this thread. For
  // a look at the listeners; a callback into one goes through post() or ask().
  template <typename F>
  void forEach(F&& f) const {
    for (const Entry& entry : snapshot()) f(entry.listener);
  }

  // Queues call(listener) for every listener in the list now, behind what each has queued
  // already, and returns at once; the calls run on the list's delivery threads. call
  // returns the callback's ndk::ScopedAStatus, which goes to onFailure (on a delivery
  // thread) when it is not ok. Gives the number of listeners it was queued for; a listener
  // whose backlog is full is dropped instead.
  template <typename Call>
  size_t post(Call call, std::function<void(const ndk::ScopedAStatus&)> onFailure = nullptr) {
    auto shared = std::make_shared<Call>(std::move(call));
    size_t queued = 0;
    for (Target& target : targets()) {
      queued += postTo(target, [shared, onFailure](Listener& l) {
        ndk::ScopedAStatus status = (*shared)(l);
        if (!status.isOk() && onFailure) onFailure(status);
      });
    }
    return queued;
  }

  // Queues call(listener) for one listener that is in the list; false when it is not (or
  // was dropped now for its backlog).
  template <typename Call>
  bool postTo(const std::shared_ptr<Listener>& listener, Call call,
              std::function<void(const ndk::ScopedAStatus&)> onFailure = nullptr) {
    if (listener == nullptr) return false;
    ndk::SpAIBinder binder = listener->asBinder();
    Target target;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto found = state_->byBinder.find(binder.get());
      if (found == state_->byBinder.end()) return false;
      const Item& item = state_->items.at(found->second);
      target = Target{found->second, item.entry.listener, item.queue};
    }
    // Shared, not copied: a call may own what cannot be copied (descriptors).
    auto shared = std::make_shared<Call>(std::move(call));
    return postTo(target, [shared, onFailure](Listener& l) {
      ndk::ScopedAStatus status = (*shared)(l);
      if (!status.isOk() && onFailure) onFailure(status);
    });
  }

  // One listener asked and its reply to come.
  template <typename T>
  struct Asked {
    std::shared_ptr<Listener> listener;
    Reply<T> reply;
  };

  // Queues call(listener, &value) for every listener in the list now, as post() does, and
  // gives one reply for each, oldest listener first, to await with a deadline of the
  // caller's choosing: a stuck listener cannot hold the caller past it.
  template <typename T, typename Call>
  std::vector<Reply<T>> ask(Call call) {
    std::vector<Reply<T>> replies;
    for (Asked<T>& asked : askEach<T>(std::move(call))) replies.push_back(std::move(asked.reply));
    return replies;
  }

  // ask(), with each reply beside the listener it comes from: for a server that remembers
  // which listeners are slow to answer.
  template <typename T, typename Call>
  std::vector<Asked<T>> askEach(Call call) {
    auto shared = std::make_shared<Call>(std::move(call));
    std::vector<Asked<T>> replies;
    for (Target& target : targets()) {
      auto state = std::make_shared<typename Reply<T>::State>();
      auto setter = std::make_shared<internal::ReplySetter<T>>(state);
      if (postTo(target, [shared, setter](Listener& l) {
            T value{};
            ndk::ScopedAStatus status = (*shared)(l, &value);
            setter->set(status.isOk() ? STATUS_OK
                        : status.getExceptionCode() == EX_TRANSACTION_FAILED
                            ? status.getStatus()
                            : STATUS_FAILED_TRANSACTION,
                        status.getDescription(), std::move(value));
          })) {
        replies.push_back(Asked<T>{target.listener, Reply<T>(std::move(state))});
      }
    }
    return replies;
  }

  // Waits until every callback queued so far has run or been discarded, up to timeout;
  // true when they all have. For a server that ends, and for tests.
  bool waitForDelivery(std::chrono::milliseconds timeout) {
    return state_->delivery->waitIdle(timeout);
  }

  // One line per listener, each starting with indent, for a dump: its binder, whether
  // it lives in another process, the process that added it, and its note.
  std::string toString(const std::string& indent = "  ") const {
    std::string text;
    for (const Entry& entry : snapshot()) {
      char line[160];
      std::snprintf(line, sizeof line, "%sbinder %p, %s, added by pid %d", indent.c_str(),
                    static_cast<const void*>(entry.listener->asBinder().get()),
                    entry.listener->isRemote() ? "remote" : "local",
                    static_cast<int>(entry.registeredBy));
      text += line;
      if (!entry.note.empty()) text += ", " + entry.note;
      text += '\n';
    }
    return text;
  }

  // The list's delivery threads now, its watchdog's included; at most
  // options().deliveryThreads + options().maxStuckThreads + 1.
  size_t deliveryThreadCount() const { return state_->delivery->threadCount(); }

  // Listeners dropped so far because a callback stuck past the deadline or their backlog
  // overflowed.
  uint64_t droppedCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->droppedCount;
  }

 private:
  struct Item {
    Entry entry;
    ndk::SpAIBinder binder;
    void* link = nullptr;  // the death link's cookie; null for a local object
    std::shared_ptr<internal::DeliveryQueue> queue;
  };
  struct Target {
    uint64_t key = 0;
    std::shared_ptr<Listener> listener;
    std::shared_ptr<internal::DeliveryQueue> queue;
  };
  struct State {
    explicit State(const ListenerOptions& o)
        : options(o), delivery(std::make_unique<internal::Delivery>(o)) {}
    const ListenerOptions options;
    std::mutex mutex;
    std::condition_variable idle;
    // Guarded by mutex: the entries by the order they came in, and the two ways to find
    // one without a scan.
    std::map<uint64_t, Item> items;
    std::map<AIBinder*, uint64_t> byBinder;
    std::map<pid_t, std::set<uint64_t>> byProcess;
    uint64_t lastKey = 0;       // guarded by mutex
    uint64_t droppedCount = 0;  // guarded by mutex
    int runningCallbacks = 0;   // guarded by mutex
    bool closed = false;        // guarded by mutex: set by the destructor
    OnDied onDied;              // set before any link exists, then only read
    internal::RateLimitedLog log;
    // Reset by the list's destructor before the state may go; used without the mutex.
    std::unique_ptr<internal::Delivery> delivery;
  };
  // The cookie of one death link. It outlives the list when the runtime still holds the
  // link, so it reaches the list's state only through a weak pointer.
  struct Link {
    std::weak_ptr<State> state;
    uint64_t key = 0;
  };

  // Takes an entry out of every index; the caller releases it after the lock.
  static Item takeLocked(State& state, typename std::map<uint64_t, Item>::iterator it) {
    Item item = std::move(it->second);
    state.byBinder.erase(item.binder.get());
    auto own = state.byProcess.find(item.entry.registeredBy);
    if (own != state.byProcess.end()) {
      own->second.erase(it->first);
      if (own->second.empty()) state.byProcess.erase(own);
    }
    state.items.erase(it);
    return item;
  }

  std::vector<Target> targets() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Target> all;
    all.reserve(state_->items.size());
    for (const auto& item : state_->items) {
      all.push_back(Target{item.first, item.second.entry.listener, item.second.queue});
    }
    return all;
  }

  bool postTo(Target& target, std::function<void(Listener&)> call) {
    std::shared_ptr<Listener> listener = target.listener;
    const auto posted = state_->delivery->post(
        target.queue, [listener, call = std::move(call)] { call(*listener); });
    if (posted == internal::Delivery::Posted::kOverflowed) {
      dropped(state_, recipient_, target.key, internal::DropReason::kBacklog);
    }
    return posted == internal::Delivery::Posted::kQueued;
  }

  void unlink(Item& item) {
    // The link's cookie is freed by onUnlinked once the link ends; a link that a death
    // has just ended answers STATUS_NAME_NOT_FOUND, which is as good.
    if (item.link != nullptr) AIBinder_unlinkToDeath(item.binder.get(), recipient_, item.link);
  }

  // A listener the delivery gave up on leaves the list, once, with one log line.
  static void dropped(const std::shared_ptr<State>& state, AIBinder_DeathRecipient* recipient,
                      uint64_t key, internal::DropReason why) {
    Item item;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closed) return;
      auto it = state->items.find(key);
      if (it == state->items.end()) return;  // removed or died meanwhile
      item = takeLocked(*state, it);
      ++state->droppedCount;
    }
    char line[200];
    std::snprintf(
        line, sizeof line, "dropped a listener of pid %d: %s; its queued callbacks are discarded",
        static_cast<int>(item.entry.registeredBy),
        why == internal::DropReason::kStuck ? "a callback did not return within the deadline"
                                            : "its backlog of callbacks was full");
    state->log.warning(line);
    if (item.link != nullptr) AIBinder_unlinkToDeath(item.binder.get(), recipient, item.link);
  }

  static void onBinderDied(void* cookie) {
    auto* link = static_cast<Link*>(cookie);
    std::shared_ptr<State> state = link->state.lock();
    if (state == nullptr) return;
    Item died;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closed) return;
      // Only the entry of this very link: the binder may have been removed and another
      // link made for it since.
      auto it = state->items.find(link->key);
      if (it == state->items.end() || it->second.link != link) return;
      died = takeLocked(*state, it);
      ++state->runningCallbacks;
    }
    // Nothing queued for a dead process can arrive.
    state->delivery->drop(*died.queue);
    if (state->onDied) state->onDied(died.entry);
    died = Item{};  // the last references to the dead objects go before the list may end
    std::lock_guard<std::mutex> lock(state->mutex);
    if (--state->runningCallbacks == 0) state->idle.notify_all();
  }

  static void onUnlinked(void* cookie) { delete static_cast<Link*>(cookie); }

  std::shared_ptr<State> state_;
  AIBinder_DeathRecipient* recipient_;
};

}  // namespace cfgsvr
