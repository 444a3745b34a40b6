// A program that makes a known series of transactions, one of each kind the trace must
// show, for the trace test to run with CFGSVR_TRACE set. Each step is exactly one
// transaction: a request written by hand and sent straight to a server's binder.
// Exits 0 when every transaction ended with the status it should.
#include <InterfaceMocks.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

using cfgsvr_test::MockCfgSvr;

constexpr transaction_code_t kSendCommand = 6;
constexpr transaction_code_t kSendFileDescriptor = 13;
constexpr transaction_code_t kGetInterfaceVersion = 0xFFFFFF;
constexpr transaction_code_t kUnknown = 99;

bool failed = false;

void expect(binder_status_t expected, binder_status_t actual, const char* what) {
  if (expected == actual) return;
  std::fprintf(stderr, "%s: status %d, expected %d\n", what, actual, expected);
  failed = true;
}

void text(AParcel* p, const char* s) {
  AParcel_writeString(p, s, static_cast<int32_t>(std::char_traits<char>::length(s)));
}

// A record framed by hand: its size field, then whatever fields writes.
void framed(AParcel* p, const std::function<void()>& fields) {
  const int32_t start = AParcel_getDataPosition(p);
  AParcel_writeInt32(p, 0);
  fields();
  const int32_t end = AParcel_getDataPosition(p);
  AParcel_setDataPosition(p, start);
  AParcel_writeInt32(p, end - start);
  AParcel_setDataPosition(p, end);
}

constexpr int kNoDescriptor = -1;
constexpr int kUnreadableDescriptor = -2;

// A present handle with no integers and the given descriptor, none, or a plain integer
// where its one descriptor belongs.
void handle(AParcel* p, int fd) {
  AParcel_writeInt32(p, 1);
  framed(p, [&] {
    AParcel_writeInt32(p, fd == kNoDescriptor ? 0 : 1);
    if (fd >= 0) AParcel_writeParcelFileDescriptor(p, fd);
    if (fd == kUnreadableDescriptor) {
      for (int i = 0; i < 4; ++i) AParcel_writeInt32(p, 0);
    }
    AParcel_writeInt32Array(p, nullptr, 0);
  });
}

binder_status_t send(const ndk::SpAIBinder& binder, transaction_code_t code,
                     const std::function<void(AParcel*)>& write) {
  AParcel* request = nullptr;
  if (binder_status_t s = AIBinder_prepareTransaction(binder.get(), &request); s != STATUS_OK) {
    return s;
  }
  write(request);
  ndk::ScopedAParcel reply;
  return AIBinder_transact(binder.get(), code, &request, reply.getR(), 0);
}

// A binder of a class whose descriptor holds a line break, a space and a quote, as a peer
// could send: the trace must keep it on one line.
binder_status_t acceptEverything(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}
ndk::SpAIBinder binderWithAHostileDescriptor() {
  AIBinder_Class* clazz = AIBinder_Class_define(
      "evil\n2026-01-01T00:00:00.000000Z forged \"line\"", [](void* args) { return args; },
      [](void*) {}, acceptEverything);
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

}  // namespace

int main() {
  auto server = ndk::SharedRefBase::make<testing::NiceMock<MockCfgSvr>>();
  const ndk::SpAIBinder binder = server->asBinder();
  const int fd = ::memfd_create("traced", MFD_CLOEXEC);

  expect(STATUS_OK,
         send(binder, kSendCommand,
              [](AParcel* p) {
                for (int32_t v : {1, 2, 3}) AParcel_writeInt32(p, v);
              }),
         "sendCommand");
  expect(STATUS_OK, send(binder, kGetInterfaceVersion, [](AParcel*) {}), "version");
  expect(STATUS_OK,
         send(binder, kSendFileDescriptor,
              [&](AParcel* p) {
                text(p, "a");
                AParcel_writeInt32(p, 0);
                text(p, "b");
                handle(p, fd);
              }),
         "sendFileDescriptor");
  expect(STATUS_BAD_VALUE,
         send(binder, kSendFileDescriptor,
              [](AParcel* p) {
                text(p, "a");
                AParcel_writeInt32(p, 4);
                for (int i = 0; i < 4; ++i) {
                  AParcel_writeInt32(p, 1);
                  framed(p, [&] {
                    text(p, "mark");
                    handle(p, i < 3 ? kNoDescriptor : kUnreadableDescriptor);
                  });
                }
                text(p, "b");
                handle(p, kNoDescriptor);
              }),
         "sendFileDescriptor with an unreadable descriptor");
  expect(STATUS_UNKNOWN_TRANSACTION, send(binder, kUnknown, [](AParcel*) {}), "unknown code");
  expect(STATUS_OK, AIBinder_ping(binder.get()), "ping");
  expect(STATUS_OK, send(binderWithAHostileDescriptor(), 1, [](AParcel*) {}),
         "a hostile descriptor");

  ::close(fd);
  return failed ? 1 : 0;
}
