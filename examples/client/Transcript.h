// The example client's transcript: headings, each call with its arguments, the callbacks
// that arrived during it (indented under it), its status and result against the expected
// one, and a summary. Every check that fails is marked and counted, so the transcript
// also says whether the run went as expected.
#pragma once

#include <android/binder_auto_utils.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cfgsvr_example {

class Transcript {
 public:
  explicit Transcript(FILE* out) : out_(out) {}

  void heading(const std::string& title);
  // An indented line of its own, for what is neither a call nor a callback.
  void note(const std::string& text);
  // A line under the last callback: what it carried in more detail.
  void detail(const std::string& text);

  // Starts a call; callbacks that arrive until the matching answer belong to it.
  void call(const std::string& text, std::vector<std::string> expectedCallbacks);
  // A callback received from the server, with its arguments; thread-safe.
  void callback(const std::string& name, const std::string& arguments);
  // Ends the call begun last: its status and, for a method with a result, the result and
  // what was expected of it (nullopt: any value that expectation() accepts). A server
  // calls back after it has answered, so this first waits, up to kCallbackWait, until as
  // many callbacks as expected have arrived.
  void answer(const ndk::ScopedAStatus& status, std::optional<int32_t> result = std::nullopt,
              std::optional<int32_t> expected = std::nullopt);
  // An answer whose status must fail: the transcript passes when it does.
  void refusal(const ndk::ScopedAStatus& status);

  // Records a check outside the calls; false marks the run failed.
  bool check(bool ok, const std::string& what);

  // The summary: calls answered as expected, the callbacks received, failures. True
  // when nothing failed and every name of expectedCallbacks arrived at least once.
  bool summary(const std::vector<std::string>& allCallbacks);

  size_t failures() const;

  static constexpr std::chrono::milliseconds kCallbackWait{3000};

 private:
  void line(const std::string& text);
  void awaitCallbacks(std::unique_lock<std::mutex>& lock);

  FILE* out_;
  mutable std::mutex mutex_;
  std::condition_variable callbackArrived_;
  std::vector<std::string> expected_;    // guarded by mutex_: of the open call
  std::vector<std::string> arrived_;     // guarded by mutex_: during the open call
  std::map<std::string, int> received_;  // guarded by mutex_: every callback, by name
  size_t calls_ = 0;                     // guarded by mutex_
  size_t callsAsExpected_ = 0;           // guarded by mutex_
  size_t failures_ = 0;                  // guarded by mutex_
};

}  // namespace cfgsvr_example
