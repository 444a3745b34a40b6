// The transaction trace (Trace.h), and the callbacks through which an interface library
// tells it what only the library knows: a method's name and the thread's last decode
// failure (ABinderHost_setTraceCallbacks).
#include "calls/Trace.h"

#include <android/binder_host.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "base/Export.h"
#include "calls/TransactionCodes.h"
#include "objects/Status.h"

namespace binder_host::internal {
namespace {

// What the library registered; null before it loads and after it is unloaded. No lock:
// each pointer is read and called on its own, so a registration that lands between two
// reads mixes nothing that must match.
std::atomic<ABinderHost_MethodNameCallback> gMethodName{nullptr};
std::atomic<ABinderHost_DecodeFailureCallback> gLastDecodeFailure{nullptr};

ABinderHost_DecodeFailureCallback lastDecodeFailure() {
  return gLastDecodeFailure.load(std::memory_order_acquire);
}

// Where the lines go: standard error, a file opened once for appending, or nowhere. The
// file stays open for the life of the process: a thread may trace until the very end.
int traceFd() {
  const char* setting = ::getenv("CFGSVR_TRACE");
  if (setting == nullptr || setting[0] == '\0' || ::strcmp(setting, "0") == 0) return -1;
  if (::strcmp(setting, "1") == 0) return STDERR_FILENO;
  int fd;
  do fd = ::open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    std::fprintf(stderr, "CFGSVR_TRACE: cannot open %s: %s; no trace\n", setting,
                 ::strerror(errno));
  }
  return fd;
}

const int kTraceFd = traceFd();

// One line of at most this many bytes; a longer one is cut.
constexpr size_t kLineSize = 1024;

class Line {
 public:
  void add(const char* text) {
    while (*text != '\0') addChar(*text++);
  }
  template <typename... Args>
  void format(const char* pattern, Args... args) {
    if (used_ >= kLineSize - 1) return;
    const int n = std::snprintf(text_ + used_, kLineSize - used_, pattern, args...);
    if (n > 0)
      used_ += static_cast<size_t>(n) < kLineSize - used_ ? static_cast<size_t>(n)
                                                          : kLineSize - 1 - used_;
  }
  // A text that may come from a peer (a remote binder's descriptor) or from anywhere
  // (the program's name): only visible characters pass, so no text can break the line
  // or forge another.
  void addWord(const char* text) {
    if (text == nullptr || *text == '\0') {
      addChar('-');
      return;
    }
    for (; *text != '\0'; ++text) {
      const auto c = static_cast<unsigned char>(*text);
      if (c > 0x20 && c < 0x7f && c != '"' && c != '\\') {
        addChar(static_cast<char>(c));
      } else {
        format("\\x%02x", c);
      }
    }
  }
  void write(int fd) {
    text_[used_++] = '\n';
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd, text_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  void addChar(char c) {
    if (used_ < kLineSize - 1) text_[used_++] = c;
  }
  char text_[kLineSize];
  size_t used_ = 0;
};

const char* runtimeCodeName(transaction_code_t code) {
  switch (code) {
    case kPingTransaction:
      return "ping";
    case kDumpTransaction:
      return "dump";
    case kInterfaceTransaction:
      return "interface";
    default:
      return nullptr;
  }
}

}  // namespace

extern const bool kTraceEnabled = kTraceFd >= 0;

TraceStart traceStart() {
  uint64_t failures = 0;
  if (auto last = lastDecodeFailure()) last(&failures);
  return {std::chrono::steady_clock::now(), failures};
}

void traceTransaction(const TransactionTrace& t) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - t.start.time);
  Line line;

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  line.format("%s.%06ldZ ", stamp, now.tv_nsec / 1000);
  line.addWord(program_invocation_short_name);
  line.format("[%d] ", static_cast<int>(::getpid()));

  line.add(t.direction);
  line.add(" ");
  line.addWord(t.descriptor);
  line.format(" code=%" PRIu32 " method=", t.code);
  const char* method = runtimeCodeName(t.code);
  if (method == nullptr && t.descriptor != nullptr) {
    if (auto name = gMethodName.load(std::memory_order_acquire))
      method = name(t.descriptor, t.code);
  }
  line.addWord(method);
  line.format(" request=%zu reply=%zu fds=%zu status=", t.requestBytes, t.replyBytes,
              t.descriptors);
  if (const char* name = statusName(t.status)) {
    line.add(name);
  } else {
    line.format("%d", t.status);
  }
  line.format(" us=%lld", static_cast<long long>(elapsed.count()));

  if (t.status != STATUS_OK) {
    if (auto last = lastDecodeFailure()) {
      uint64_t failures = 0;
      const char* text = last(&failures);
      if (failures != t.start.decodeFailures && text != nullptr) {
        line.add(" failure=\"");
        line.add(text);  // the library's own names and numbers only
        line.add("\"");
      }
    }
  }
  line.write(kTraceFd);
}

}  // namespace binder_host::internal

BINDER_API void ABinderHost_setTraceCallbacks(
    ABinderHost_MethodNameCallback methodName,
    ABinderHost_DecodeFailureCallback lastDecodeFailure) {
  binder_host::internal::gMethodName.store(methodName, std::memory_order_release);
  binder_host::internal::gLastDecodeFailure.store(lastDecodeFailure, std::memory_order_release);
}

BINDER_API const char* ABinderHost_lastDecodeFailure(void) {
  auto last = binder_host::internal::lastDecodeFailure();
  return last != nullptr ? last(nullptr) : nullptr;
}
