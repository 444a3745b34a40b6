// Servers for the tool's tests that the example server is not: one that dies inside a
// call, or a bare binder of the server's descriptor that answers only the version and
// hash queries, with values of the test's choosing (a stub of the library always
// answers its own).
//   cfgsvr_test_peer INSTANCE [--version N] [--hash TEXT] [--die-in-calls]
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ExampleServer.h"

namespace {

int32_t peerVersion = 3;
std::string peerHash = "0485c8cf602a438073fa94efb8cb3957893a258d";

binder_status_t answerMetaQueries(AIBinder*, transaction_code_t code, const AParcel*,
                                  AParcel* out) {
  if (code != 0xFFFFFF && code != 0xFFFFFE) return STATUS_UNKNOWN_TRANSACTION;
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  if (binder_status_t s = AParcel_writeStatusHeader(out, ok.get()); s != STATUS_OK) return s;
  if (code == 0xFFFFFF) return AParcel_writeInt32(out, peerVersion);
  return AParcel_writeString(out, peerHash.c_str(), static_cast<int32_t>(peerHash.size()));
}

class DyingPeer : public cfgsvr_example::ExampleServer {
 public:
  ndk::ScopedAStatus sendCommand(int32_t a, int32_t b, int32_t c, int32_t* result) override {
    (void)a, (void)b, (void)c, (void)result;
    ::_exit(3);
  }
  binder_status_t dump(int fd, const char** args, uint32_t n) override {
    (void)fd, (void)args, (void)n;
    ::_exit(3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  bool dies = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
      peerVersion = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--hash") == 0 && i + 1 < argc) {
      peerHash = argv[++i];
    } else if (std::strcmp(argv[i], "--die-in-calls") == 0) {
      dies = true;
    } else {
      return 2;
    }
  }
  ndk::SpAIBinder binder;
  if (dies) {
    binder = ndk::SharedRefBase::make<DyingPeer>()->asBinder();
  } else {
    static AIBinder_Class* bare = AIBinder_Class_define(
        cfgsvr_example::IVxCamCfgSvr::descriptor, [](void* args) { return args; }, [](void*) {},
        &answerMetaQueries);
    binder.set(AIBinder_new(bare, nullptr));
  }
  if (AServiceManager_addService(binder.get(), argv[1]) != EX_NONE) return 1;
  std::printf("serving %s\n", argv[1]);
  std::fflush(stdout);
  ABinderProcess_joinThreadPool();
  return 1;
}
