/*
 * Judges a run against its script while printing it. call() opens a step and sets what it expects,
 * callback() records arrivals from binder threads, and answer() or refusal() waits for them,
 * judges the step and counts it. check() adds verdicts outside the steps, and summary() draws the
 * final one. One mutex guards the lists, the counters and the output, and one call is open at a
 * time.
 */
#include "Transcript.h"

#include <utility>

namespace cfgsvr_example {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return "[" + text + "]";
}

}  // namespace

// Call with mutex_ held: it does not lock, as the mutex is not recursive. Flushing keeps the lines
// printed so far if the process dies.
void Transcript::line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void Transcript::heading(const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  line("");
  line("== " + title + " ==");
}

void Transcript::note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  line("   " + text);
}

void Transcript::detail(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  line("          " + text);
}

// Must run before the server is called, as clearing arrived_ later would lose early callbacks.
void Transcript::call(const std::string& text, std::vector<std::string> expectedCallbacks) {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_ = std::move(expectedCallbacks);
  arrived_.clear();
  ++calls_;
  line("-> " + text);
}

void Transcript::awaitCallbacks(std::unique_lock<std::mutex>& lock) {
  // wait_for releases the mutex while it sleeps, so callback() can get in. An empty expected_
  // returns at once. A timeout is not reported here; it shows as unequal lists in the caller.
  callbackArrived_.wait_for(lock, kCallbackWait,
                            [this] { return arrived_.size() >= expected_.size(); });
}

void Transcript::callback(const std::string& name, const std::string& arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  arrived_.push_back(name);
  // The waiter cannot go on until this lock is released, so the count and line below are done
  // before the answer is printed.
  callbackArrived_.notify_all();
  ++received_[name];
  line("     <- " + name + "(" + arguments + ")");
}

void Transcript::answer(const ndk::ScopedAStatus& status, std::optional<int32_t> result,
                        std::optional<int32_t> expected) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitCallbacks(lock);
  bool ok = true;
  std::string text = "   ";
  if (!status.isOk()) {
    text += "FAILED: " + status.getDescription();
    ok = false;
  } else {
    text += "OK";
    if (result) {
      text += ", result " + std::to_string(*result);
      if (expected) {
        text += " (expected " + std::to_string(*expected) + ")";
        ok = *result == *expected;
      }
    }
  }
  // Order and repeats count: [A, B] against [B, A] is a mismatch.
  if (arrived_ != expected_) {
    text +=
        "\n   MISMATCH: expected callbacks " + joined(expected_) + ", received " + joined(arrived_);
    ok = false;
  }
  if (!ok) {
    text += "\n   ** not as expected **";
    ++failures_;
  } else {
    ++callsAsExpected_;
  }
  line(text);
}

void Transcript::refusal(const ndk::ScopedAStatus& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitCallbacks(lock);
  bool ok = !status.isOk() && arrived_ == expected_;
  line("   refused as expected: " + status.getDescription());
  if (status.isOk()) line("   ** expected a refusal, got OK **");
  if (ok) {
    ++callsAsExpected_;
  } else {
    ++failures_;
  }
}

bool Transcript::check(bool ok, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  line(std::string(ok ? "   ok: " : "   ** FAILED: ") + what + (ok ? "" : " **"));
  if (!ok) ++failures_;
  return ok;
}

bool Transcript::summary(const std::vector<std::string>& allCallbacks) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> missing;
  for (const std::string& name : allCallbacks) {
    if (received_.count(name) == 0) missing.push_back(name);
  }
  size_t distinct = allCallbacks.size() - missing.size();
  line("");
  line("== Summary ==");
  line("   calls answered as expected: " + std::to_string(callsAsExpected_) + " of " +
       std::to_string(calls_));
  line("   kinds of callback received: " + std::to_string(distinct) + " of " +
       std::to_string(allCallbacks.size()));
  if (!missing.empty()) line("   never received: " + joined(missing));
  // The last term catches a call() that no answer() or refusal() closed.
  const bool passed = failures_ == 0 && missing.empty() && callsAsExpected_ == calls_;
  line(passed ? "   everything happened as expected" : "   ** the run did not go as expected **");
  return passed;
}

size_t Transcript::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

}  // namespace cfgsvr_example
