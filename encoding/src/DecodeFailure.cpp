// The calling thread's decode failure path: noted level by level on the way up from the
// value that failed, turned into text only when asked for.
#include <cfgsvr/DecodeFailure.h>
#include <cfgsvr/StatusName.h>

#include <cstdio>
#include <cstring>

// The host's NativeHandle tells which of its parts could not be read. A device's platform
// library has no such call, so the reference is weak: null there, and the path then ends
// at the handle.
extern "C" __attribute__((weak)) bool ANativeHandleHost_lastReadFailure(const char** part,
                                                                        int32_t* index);

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {
namespace {

enum class Kind : uint8_t { kField, kElement, kArgument, kReplyHeader };

struct Segment {
  Kind kind;
  const char* name;  // kField
  size_t index;      // kElement, kArgument
};

// Deeper than any value of the package nests; what lies beyond is shown as "...".
constexpr size_t kMaxSegments = 16;

// Trivial, so the thread-local needs no destructor and costs nothing until a failure.
struct Failure {
  binder_status_t status;
  const char* scope;   // a record's name, or an interface's descriptor
  const char* method;  // with an interface: the method and its parameter names
  const char* parameters;
  Segment segments[kMaxSegments];  // the innermost first
  size_t depth;
  bool cut;                  // segments beyond kMaxSegments were dropped
  const void* failedVector;  // the vector whose element failed last, until it is told
  uint64_t count;
};

thread_local Failure tFailure;

void push(const Segment& segment) {
  Failure& f = tFailure;
  if (f.depth == kMaxSegments) {
    f.cut = true;
    return;
  }
  f.segments[f.depth++] = segment;
}


// Appends to a fixed buffer, counting what did not fit.
class Text {
 public:
  Text(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }
  void add(const char* text, size_t length) {
    if (used_ + 1 < size_) {
      const size_t room = size_ - 1 - used_;
      const size_t n = length < room ? length : room;
      std::memcpy(buffer_ + used_, text, n);
      buffer_[used_ + n] = '\0';
    }
    used_ += length;
  }
  void add(const char* text) { add(text, std::strlen(text)); }
  void add(size_t number) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%zu", number);
    add(digits, static_cast<size_t>(n));
  }
  size_t length() const { return used_; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// The index-th name of a list separated by spaces, or false.
bool nthName(const char* names, size_t index, const char** name, size_t* length) {
  if (names == nullptr) return false;
  const char* p = names;
  for (size_t i = 0;; ++i) {
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    if (i == index) {
      *name = p;
      *length = static_cast<size_t>(end - p);
      return true;
    }
    p = end;
  }
}

}  // namespace

binder_status_t decodeFailed(binder_status_t status) {
  Failure& f = tFailure;
  f.status = status;
  f.scope = nullptr;
  f.method = nullptr;
  f.parameters = nullptr;
  f.depth = 0;
  f.cut = false;
  f.failedVector = nullptr;
  ++f.count;
  return status;
}

binder_status_t decodeFailedInField(binder_status_t status, const char* field) {
  push({Kind::kField, field, 0});
  return status;
}

binder_status_t decodeFailedInElement(binder_status_t status, const void* vector, size_t index) {
  push({Kind::kElement, nullptr, index});
  tFailure.failedVector = vector;
  return status;
}

binder_status_t decodeFailedInVector(binder_status_t status, const void* vector) {
  // Only the vector's own element callback marks it, right before the platform's array
  // reader returns to this vector's codec; anything else is a failure of the vector itself.
  if (tFailure.failedVector != vector) decodeFailed(status);
  tFailure.failedVector = nullptr;
  return status;
}

binder_status_t decodeFailedInHandle(binder_status_t status) {
  decodeFailed(status);
  const char* part = nullptr;
  int32_t index = -1;
  if (ANativeHandleHost_lastReadFailure != nullptr &&
      ANativeHandleHost_lastReadFailure(&part, &index) && part != nullptr) {
    if (index >= 0) push({Kind::kElement, nullptr, static_cast<size_t>(index)});
    push({Kind::kField, part, 0});
  }
  return status;
}

binder_status_t decodeFailedInRecord(binder_status_t status, const char* record) {
  tFailure.scope = record;
  tFailure.method = nullptr;
  tFailure.parameters = nullptr;
  return status;
}

binder_status_t decodeFailedInArgument(binder_status_t status, size_t index) {
  push({Kind::kArgument, nullptr, index});
  return status;
}

binder_status_t decodeFailedInReplyHeader(binder_status_t status) {
  decodeFailed(status);
  push({Kind::kReplyHeader, nullptr, 0});
  return status;
}

binder_status_t decodeFailedInMethod(binder_status_t status, const char* descriptor,
                                     const char* method, const char* parameters) {
  tFailure.scope = descriptor;
  tFailure.method = method;
  tFailure.parameters = parameters;
  return status;
}

size_t describeDecodeFailure(char* buffer, size_t size) {
  Text text(buffer, size);
  const Failure& f = tFailure;
  if (f.count == 0) return 0;
  if (f.scope != nullptr) {
    if (f.method != nullptr) {
      // An interface by its type name: what follows the descriptor's last point.
      const char* dot = std::strrchr(f.scope, '.');
      text.add(dot != nullptr ? dot + 1 : f.scope);
      text.add(".");
      text.add(f.method);
    } else {
      text.add(f.scope);
    }
    text.add(": ");
  }
  if (f.cut) text.add("...");
  for (size_t i = f.depth; i-- > 0;) {
    const Segment& s = f.segments[i];
    const bool first = i + 1 == f.depth && !f.cut;
    switch (s.kind) {
      case Kind::kArgument: {
        const char* name = nullptr;
        size_t length = 0;
        if (!first) text.add(".");
        if (nthName(f.parameters, s.index, &name, &length)) {
          text.add(name, length);
        } else {
          text.add("argument ");
          text.add(s.index + 1);
        }
        break;
      }
      case Kind::kReplyHeader:
        if (!first) text.add(".");
        text.add("(reply status header)");
        break;
      case Kind::kField:
        if (!first) text.add(".");
        text.add(s.name);
        break;
      case Kind::kElement:
        text.add("[");
        text.add(s.index);
        text.add("]");
        break;
    }
    if (i == 0) text.add(": ");
  }
  if (const char* name = ::cfgsvr::statusName(f.status)) {
    text.add(name);
  } else {
    char number[16];
    const int n = std::snprintf(number, sizeof number, "%d", f.status);
    text.add(number, static_cast<size_t>(n));
  }
  return text.length();
}

uint64_t decodeFailureCount() { return tFailure.count; }

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
