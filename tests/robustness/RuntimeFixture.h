// The server process of the runtime tests (runtime_peer serve) in the private service
// directory, with its standard error kept in a file, the client processes they start, and
// what the tests ask of them. This process is a client too: it has no thread pool, so
// that the tests that need a client without one can be it.
#pragma once

#include <android/binder_host.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Children.h"
#include "RuntimeCalls.h"
#include "ServiceDirectory.h"

namespace cfgsvr_runtime_test {

using cfgsvr_robustness_test::Child;
using cfgsvr_robustness_test::descriptorsOf;
using cfgsvr_robustness_test::residentKiB;
using cfgsvr_robustness_test::stressCount;
using cfgsvr_robustness_test::threadsOf;
using cfgsvr_transport_test::serviceDirectory;
using namespace std::chrono_literals;

// Waits until done() holds, polling, for at most timeout.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// This process's class for the server object: it only calls it.
inline AIBinder_Class* serverClass() {
  static AIBinder_Class* clazz =
      defineClass(kServerDescriptor, [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
        return static_cast<binder_status_t>(STATUS_UNKNOWN_TRANSACTION);
      });
  return clazz;
}

// An instance name and a file name that no other test of this process uses.
inline std::string uniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return std::string(what) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Where a child's standard error goes: beside the sockets, in the test's own directory.
inline std::string errorPath(const std::string& what) {
  return serviceDirectory() + "/" + uniqueName(what.c_str()) + ".stderr";
}

inline std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether the runtime of a process logged, in text (its standard error), that its session
// with pid ended.
inline bool endedSessionWith(const std::string& text, pid_t pid) {
  return text.find("session with pid " + std::to_string(pid) + " ended") != std::string::npos;
}

// Starts a client of the runtime peer (runtime_peer ROLE ...) with its standard error in
// a file of its own; true when it runs.
inline bool startPeer(Child* child, std::vector<std::string> args, std::string* errors = nullptr,
                      std::vector<std::string> settings = {}) {
  const std::string path = errorPath("client");
  if (errors != nullptr) *errors = path;
  return child->start(CFGSVR_RUNTIME_PEER, std::move(args), std::move(settings), path);
}

class RuntimeServer {
 public:
  // Starts runtime_peer serve with these options and "NAME=value" settings, and waits until
  // it serves.
  bool start(std::vector<std::string> options = {}, std::vector<std::string> settings = {}) {
    name_ = "cfgsvr.test.Runtime/" + uniqueName("s");
    errors_ = errorPath("server");
    options.insert(options.begin(), {"serve", name_});
    if (!child_.start(CFGSVR_RUNTIME_PEER, std::move(options), std::move(settings), errors_)) {
      return false;
    }
    return child_.readLine(30s) == "serving";
  }

  const std::string& name() const { return name_; }
  pid_t pid() const { return child_.pid(); }
  Child& process() { return child_; }
  bool alive() { return child_.alive(); }
  // Its exit, once alive() is false: a code, or 128 + the signal that ended it.
  int exit() { return child_.wait(1s); }
  void kill() { child_.kill(); }

  // A binder of this process for the server object, or null.
  Binder connect() const {
    Binder b(ABinderHost_waitForService(name_.c_str(), 10000));
    if (b && !AIBinder_associateClass(b.get(), serverClass())) return Binder();
    return b;
  }

  // Its standard error so far.
  std::string errors() const { return fileText(errors_); }
  bool endedSessionWith(pid_t peer) const {
    return cfgsvr_runtime_test::endedSessionWith(errors(), peer);
  }

 private:
  std::string name_;
  std::string errors_;
  Child child_;
};

// Whether binder answers kEcho right.
inline bool echoes(AIBinder* binder) {
  int32_t result = 0;
  return binder != nullptr && callInt(binder, kEcho, 41, &result) == STATUS_OK && result == 42;
}

inline binder_status_t givenOut(AIBinder* server, int32_t* count) {
  return call(server, kGivenOut, nullptr,
              [&](const AParcel* out) { return AParcel_readInt32(out, count); });
}

// Checks the server's record of the kSequence calls it ran, once count have come: each ran
// in the order sent, and none while another did.
inline void expectSequenceRanInOrder(AIBinder* server, int32_t count) {
  int32_t ran = -1, inOrder = -1, overlapped = -1;
  ASSERT_EQ(call(
                server, kSequenceReport, [&](AParcel* in) { return AParcel_writeInt32(in, count); },
                [&](const AParcel* out) {
                  AParcel_readInt32(out, &ran);
                  AParcel_readInt32(out, &inOrder);
                  return AParcel_readInt32(out, &overlapped);
                }),
            STATUS_OK);
  EXPECT_EQ(ran, count);
  EXPECT_EQ(inOrder, 1);
  EXPECT_EQ(overlapped, 0);
}

}  // namespace cfgsvr_runtime_test
