// The benchmark's server and listener.
#include "Services.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Measure.h"

namespace cfgsvr_bench {

using ndk::ScopedAStatus;

// Builds the single watermark once, so a row that reuses the object sends the same open descriptor
// on each call.
CallArguments::CallArguments() {
  marks.resize(1);
  marks[0].text1 = "watermark";
  // An anonymous in-memory file gives the call a real descriptor to pass without touching the
  // disk; close-on-exec keeps it out of programs started later.
  marks[0].handle.fds.emplace_back(::memfd_create("cfgsvr-bench", MFD_CLOEXEC));
}

// Scans the kernel's status text for this process and returns -1 if the file cannot be opened or
// has no VmRSS line.
int32_t residentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int32_t kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The offset 6 skips the label; atol then passes over the blanks and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = static_cast<int32_t>(std::atol(line + 6));
  }
  std::fclose(status);
  return kib;
}

ScopedAStatus Server::ProcessFDRequest(const cfgsvr::VxFDRequest&, int32_t* r) {
  *r = 1;
  return ScopedAStatus::ok();
}
// Takes mutex_ itself, so a caller must not already hold it. Sorting in place loses the arrival
// order, which nothing here uses, and samples appended later are sorted by the next query.
int32_t Server::callbackPercentile(double fraction) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without samples, size() - 1 would wrap to a huge unsigned value.
  if (callbackNs_.empty()) return 0;
  std::sort(callbackNs_.begin(), callbackNs_.end());
  // The index is cut down to a whole number: with 20000 samples, 0.50 gives 9999.5 and picks index
  // 9999, and 0.99 gives 19799.01 and picks index 19799.
  return static_cast<int32_t>(
      callbackNs_[static_cast<size_t>(fraction * static_cast<double>(callbackNs_.size() - 1))]);
}
ScopedAStatus Server::checkIdentifyCode(int32_t* r) {
  *r = callbackPercentile(0.50);
  return ScopedAStatus::ok();
}
// Returns only after all the callbacks have finished, so the client can query the percentiles
// right after it. Samples add up over several calls until a count of zero or less clears them;
// with no listener kept, it succeeds and adds nothing.
ScopedAStatus Server::preLaunch(int32_t callbacks) {
  std::shared_ptr<cfgsvr::IVxCamCfgSvrListener> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callbacks <= 0) callbackNs_.clear();
    if (listeners_.empty() || callbacks <= 0) return ScopedAStatus::ok();
    // The copied pointer keeps the listener alive after the lock is released, even if
    // unregisterListener runs during the callbacks.
    listener = listeners_.front();
  }
  std::vector<uint64_t> samples;
  // Room is made up front so that the vector does not grow between timed callbacks.
  samples.reserve(static_cast<size_t>(callbacks));
  // Not on this binder thread: a call made while serving one goes back on the caller's
  // waiting thread, while a listener is usually called later, from a thread of the server.
  std::thread caller([&] {
    for (int32_t i = 0; i < callbacks; ++i) {
      const uint64_t start = nowNs();
      listener->onVxPostProcStatus(i);
      // The elapsed time is computed before push_back runs, so storing a sample is not part of it.
      samples.push_back(nowNs() - start);
    }
  });
  // The join must come before samples is read, since the other thread fills it without a lock.
  caller.join();
  std::lock_guard<std::mutex> lock(mutex_);
  callbackNs_.insert(callbackNs_.end(), samples.begin(), samples.end());
  return ScopedAStatus::ok();
}
// Duplicates are kept as separate entries, and preLaunch uses the oldest one, so a client that
// wants its own listener called empties the list first.
ScopedAStatus Server::registerListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& l,
                                       int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(l);
  return ScopedAStatus::ok();
}
// Reads the last element, or answers 0 for an empty vector, where back() would be undefined.
ScopedAStatus Server::sendBlockParam(int32_t, int32_t, const std::vector<int32_t>& v,
                                     int32_t* r) {
  *r = v.empty() ? 0 : v.back();
  return ScopedAStatus::ok();
}
ScopedAStatus Server::sendCommand(int32_t a, int32_t b, int32_t c, int32_t* r) {
  *r = a + b + c;
  return ScopedAStatus::ok();
}
ScopedAStatus Server::sendStringCommand(const std::string& a, const std::string& b,
                                        const std::string& c, int32_t* r) {
  *r = static_cast<int32_t>(a.size() + b.size() + c.size());
  return ScopedAStatus::ok();
}
ScopedAStatus Server::unregisterListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&) {
  // Declared before the lock, so it is destroyed after the unlock: the listener references are
  // released without holding mutex_.
  std::vector<std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(listeners_);
  return ScopedAStatus::ok();
}
// The mask keeps the result non-negative; a count of 0x80000005 is reported as 5, so only
// differences between close readings are meaningful.
ScopedAStatus Server::initLivePhotoParameter(int32_t* r) {
  *r = static_cast<int32_t>(allocationCount() & 0x7fffffff);
  return ScopedAStatus::ok();
}
ScopedAStatus Server::ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest&, int32_t* r) {
  *r = callbackPercentile(0.99);
  return ScopedAStatus::ok();
}
// Runs in the server, so the figure is the server's own; a failed reading travels as -1 with an ok
// status.
ScopedAStatus Server::FlushLivePhotoSession(int32_t* r) {
  *r = residentKiB();
  return ScopedAStatus::ok();
}
ScopedAStatus Server::ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag&, int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Server::sendFileDescriptor(const std::string&,
                                         const std::vector<cfgsvr::WaterMarkFileDescriptor>& w,
                                         const std::string&, const NativeHandle&, int32_t* r) {
  *r = static_cast<int32_t>(w.size());
  return ScopedAStatus::ok();
}
// Keeps no reference to the listener, which leaves UnRegisterBannerListener nothing to release.
ScopedAStatus Server::RegisterBannerListener(
    const std::shared_ptr<cfgsvr::IRegistryBannerListener>&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Server::UnRegisterBannerListener() { return ScopedAStatus::ok(); }

ScopedAStatus Listener::onVxImageStreamCompleted(const std::vector<cfgsvr::ImageStream>&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxMMPostProcCompleted(const std::vector<cfgsvr::VxPostProcResult>&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxPostQlumeReportData(int32_t, const std::string&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxPostProcCompleted(const cfgsvr::VxPostProcResult&) {
  return ScopedAStatus::ok();
}
// The callback that preLaunch times: it receives the loop index, so 1000 callbacks leave 999 here.
// Relaxed order is enough because no other data is published with the value.
ScopedAStatus Listener::onVxPostProcStatus(int32_t status) {
  lastStatus.store(status, std::memory_order_relaxed);
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxPostCamData(int32_t, const std::string&) { return ScopedAStatus::ok(); }
ScopedAStatus Listener::onVxLivePhotoCompleted(const cfgsvr::VxLivePhotoResult&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxLivePhotoInit(const cfgsvr::ImageBufferInfo&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxLivePhotoAlgoTagResult(const cfgsvr::VxLivePhotoGetTagResult&) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onVxLivePhotoFlush(int32_t) { return ScopedAStatus::ok(); }
ScopedAStatus Listener::onVxWaterMarkAddResult(const std::string&, int32_t) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onRegisterSystemStatusCb(int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onUnRegisterSystemStatusCb(int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onGetSystemStatusCb(std::vector<cfgsvr::StringKeyValue>*) {
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onRegisterSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>&,
                                                        int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onUnRegisterSpoolingCaptureTaskCb(int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onStartSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>&,
                                                     int32_t* r) {
  *r = 0;
  return ScopedAStatus::ok();
}
ScopedAStatus Listener::onUpdateSpoolingCaptureRunningStatusCb(int32_t) {
  return ScopedAStatus::ok();
}

}  // namespace cfgsvr_bench
