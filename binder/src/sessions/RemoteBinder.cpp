// Remote binders: calls through the session, and death links told on its deferred work.
#include "sessions/RemoteBinder.h"

#include <algorithm>

#include "sessions/Session.h"

namespace binder_host::internal {

RemoteBinder::RemoteBinder(std::shared_ptr<Session> session, uint64_t handle,
                           std::string descriptor, bool vintfStable)
    : session_(std::move(session)),
      handle_(handle),
      descriptor_(std::move(descriptor)),
      vintfStable_(vintfStable) {}

RemoteBinder::~RemoteBinder() = default;

bool RemoteBinder::isAlive() const { return !session_->dead(); }

// The first matching class wins. When the exchange fails, it leaves the class already set in
// expected, so associating the same class again succeeds, while another class object with an equal
// descriptor is refused.
bool RemoteBinder::associateClass(const AIBinder_Class* clazz) {
  if (clazz->descriptor_ != descriptor_) return false;
  const AIBinder_Class* expected = nullptr;
  if (class_.compare_exchange_strong(expected, clazz, std::memory_order_acq_rel)) return true;
  return expected == clazz;
}

binder_status_t RemoteBinder::deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                                      binder_flags_t flags) {
  return session_->transact(this, code, request, reply, flags);
}

void RemoteBinder::onLastStrongRef() {
  session_->dropImport(this);
  std::vector<Link> links;
  {
    MutexGuard lock(linksMutex_);
    links.swap(links_);
  }
  if (!links.empty()) {
    // The task owns the links and calls a static function, so it needs nothing of this object,
    // which may be gone when it runs. With false, recipients get onUnlinked but no onBinderDied.
    session_->defer([links = std::move(links)]() mutable { endLinks(std::move(links), false); });
  }
}

binder_status_t RemoteBinder::linkToDeath(const std::shared_ptr<DeathRecipientState>& recipient,
                                          void* cookie) {
  {
    MutexGuard lock(linksMutex_);
    // Checked under the mutex died() takes: a link is either in the list died() swaps out or
    // refused here, so none is added after that swap.
    if (dead_ || session_->dead()) return STATUS_DEAD_OBJECT;
    links_.push_back(Link{recipient, cookie});
  }
  session_->watchForDeath();
  return STATUS_OK;
}

binder_status_t RemoteBinder::unlinkToDeath(const DeathRecipientState* recipient, void* cookie) {
  Link link;
  {
    MutexGuard lock(linksMutex_);
    // Removes one link per call: a pair linked twice needs two unlinks.
    auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
      return l.recipient.get() == recipient && l.cookie == cookie;
    });
    // Also the result once died() has taken the links, even if their callbacks have yet to run.
    if (it == links_.end()) return STATUS_NAME_NOT_FOUND;
    link = std::move(*it);
    links_.erase(it);
  }
  if (auto onUnlinked = link.recipient->onUnlinked.load(); onUnlinked != nullptr) {
    onUnlinked(link.cookie);
  }
  return STATUS_OK;
}

void RemoteBinder::died() {
  std::vector<Link> links;
  {
    MutexGuard lock(linksMutex_);
    // A second call finds dead_ set, so no link is told twice.
    if (dead_) return;
    dead_ = true;
    links.swap(links_);
  }
  if (links.empty()) return;
  session_->defer([links = std::move(links)]() mutable { endLinks(std::move(links), true); });
}

void RemoteBinder::endLinks(std::vector<Link> links, bool died) {
  for (Link& link : links) {
    // Read just before each call, so a recipient deleted after the links were queued gets no
    // onBinderDied; its onUnlinked still runs for the cookie.
    if (died && !link.recipient->deleted.load()) link.recipient->onBinderDied(link.cookie);
    if (auto onUnlinked = link.recipient->onUnlinked.load(); onUnlinked != nullptr) {
      onUnlinked(link.cookie);
    }
  }
}

}  // namespace binder_host::internal
