// The listeners a server keeps: added, removed and iterated by binder identity, and pruned
// when the process that holds a listener dies. Header-only, on the binder C API and the
// object base alone, so a server for a device uses it unchanged.
//
// Identity is the binder: every reference that a client passes for one listener object
// reads, in the server, as a new proxy, but all of them stand on the same AIBinder*. So a
// listener registered twice is one entry, and unregistering with another proxy for it
// removes it.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_status.h>
#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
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

  explicit ListenerList(OnDied onDied = nullptr)
      : state_(std::make_shared<State>()), recipient_(AIBinder_DeathRecipient_new(&onBinderDied)) {
    state_->onDied = std::move(onDied);
    AIBinder_DeathRecipient_setOnUnlinked(recipient_, &onUnlinked);
  }
  // Unlinks every listener and waits for death callbacks that are running.
  ~ListenerList() {
    std::vector<Item> items;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->closed = true;
      state_->idle.wait(lock, [this] { return state_->runningCallbacks == 0; });
      items.swap(state_->items);
    }
    for (Item& item : items) unlink(item);
    AIBinder_DeathRecipient_delete(recipient_);
  }
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  // STATUS_OK when added; STATUS_ALREADY_EXISTS when its binder is in the list already
  // (the first entry stays); STATUS_UNEXPECTED_NULL for an empty listener or one without
  // a binder; STATUS_DEAD_OBJECT when its process has died already. A listener of this
  // process is kept without a death link: a local object does not die while held.
  binder_status_t add(const std::shared_ptr<Listener>& listener, std::string note = {}) {
    if (listener == nullptr) return STATUS_UNEXPECTED_NULL;
    ndk::SpAIBinder binder = listener->asBinder();
    if (binder.get() == nullptr) return STATUS_UNEXPECTED_NULL;
    auto link = std::make_unique<Link>(Link{state_, binder.get()});
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (find(binder.get()) != state_->items.end()) return STATUS_ALREADY_EXISTS;
      state_->items.push_back(
          Item{Entry{listener, AIBinder_getCallingPid(), std::move(note)}, binder, link.get()});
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
      auto it = find(binder.get());
      if (it == state_->items.end() || it->link != link.get()) {  // removed meanwhile
        return linked == STATUS_INVALID_OPERATION ? STATUS_OK : linked;
      }
      if (linked == STATUS_INVALID_OPERATION) {  // a local object: nothing to link
        it->link = nullptr;
        return STATUS_OK;
      }
      failed = std::move(*it);
      state_->items.erase(it);
    }
    return linked;
  }

  // True when the listener's binder was in the list.
  bool remove(const std::shared_ptr<Listener>& listener) {
    if (listener == nullptr) return false;
    ndk::SpAIBinder binder = listener->asBinder();
    Item removed;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto it = find(binder.get());
      if (it == state_->items.end()) return false;
      removed = std::move(*it);
      state_->items.erase(it);
    }
    unlink(removed);
    return true;
  }

  // Removes every listener that process pid added; gives their entries, oldest first.
  std::vector<Entry> removeRegisteredBy(pid_t pid) {
    std::vector<Item> removed;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto& items = state_->items;
      auto keep = std::stable_partition(
          items.begin(), items.end(), [pid](const Item& i) { return i.entry.registeredBy != pid; });
      std::move(keep, items.end(), std::back_inserter(removed));
      items.erase(keep, items.end());
    }
    std::vector<Entry> entries;
    for (Item& item : removed) {
      unlink(item);
      entries.push_back(std::move(item.entry));
    }
    return entries;
  }

  bool contains(const std::shared_ptr<Listener>& listener) const {
    if (listener == nullptr) return false;
    ndk::SpAIBinder binder = listener->asBinder();
    std::lock_guard<std::mutex> lock(state_->mutex);
    return find(binder.get()) != state_->items.end();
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
    for (const Item& item : state_->items) entries.push_back(item.entry);
    return entries;
  }

  // Calls f(listener) for each listener of a snapshot, oldest first.
  template <typename F>
  void forEach(F&& f) const {
    for (const Entry& entry : snapshot()) f(entry.listener);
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

 private:
  struct Item {
    Entry entry;
    ndk::SpAIBinder binder;
    void* link = nullptr;  // the death link's cookie; null for a local object
  };
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Item> items;   // guarded by mutex; a handful, so a vector keeps the order
    int runningCallbacks = 0;  // guarded by mutex
    bool closed = false;       // guarded by mutex: set by the destructor
    OnDied onDied;             // set before any link exists, then only read
  };
  // The cookie of one death link. It outlives the list when the runtime still holds the
  // link, so it reaches the list's state only through a weak pointer.
  struct Link {
    std::weak_ptr<State> state;
    AIBinder* binder;
  };

  typename std::vector<Item>::iterator find(AIBinder* binder) const {
    auto& items = state_->items;
    return std::find_if(items.begin(), items.end(),
                        [binder](const Item& i) { return i.binder.get() == binder; });
  }

  void unlink(Item& item) {
    // The link's cookie is freed by onUnlinked once the link ends; a link that a death
    // has just ended answers STATUS_NAME_NOT_FOUND, which is as good.
    if (item.link != nullptr) AIBinder_unlinkToDeath(item.binder.get(), recipient_, item.link);
  }

  static void onBinderDied(void* cookie) {
    auto* link = static_cast<Link*>(cookie);
    std::shared_ptr<State> state = link->state.lock();
    if (state == nullptr) return;
    Item died;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closed) return;
      auto& items = state->items;
      // Only the entry of this very link: the binder may have been removed and another
      // link made for it since.
      auto it = std::find_if(items.begin(), items.end(),
                             [link](const Item& i) { return i.link == link; });
      if (it == items.end()) return;
      died = std::move(*it);
      items.erase(it);
      ++state->runningCallbacks;
    }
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
