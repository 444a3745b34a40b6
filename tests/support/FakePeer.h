// A peer that answers transactions as a test wants. Its binder belongs to a second class
// object of an interface's descriptor, so fromBinder makes a real proxy for it, and every
// call of that proxy reaches the test's answer and is counted per code.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cfgsvr_test {

class FakePeer {
 public:
  using Answer =
      std::function<binder_status_t(transaction_code_t code, const AParcel* in, AParcel* out)>;

  FakePeer(const char* descriptor, Answer answer);

  // The peer's binder; holding it keeps the peer's answer alive, even past the FakePeer.
  const ndk::SpAIBinder& binder() const { return binder_; }
  // How many transactions with this code reached the peer.
  int transactions(transaction_code_t code) const;

  // Answers: an OK status followed by the value, or a bare status of the transport.
  static Answer okWithInt32(int32_t value);
  static Answer okWithString(std::string value);
  static Answer failWith(binder_status_t status);

  struct State {
    Answer answer;
    mutable std::mutex mutex;
    std::map<transaction_code_t, int> counts;  // guarded by mutex
  };

 private:
  std::shared_ptr<State> state_;
  ndk::SpAIBinder binder_;
};

}  // namespace cfgsvr_test
