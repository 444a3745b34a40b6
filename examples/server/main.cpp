// cfgsvr-example-server [INSTANCE]: publishes the example server under INSTANCE (by
// default vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default) in the service
// directory ($BINDER_SERVICE_DIR) and serves until SIGINT or SIGTERM, when it withdraws
// the name and exits 0.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ExampleServer.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: cfgsvr-example-server [INSTANCE]\n"
               "Publishes an example camera configuration server under INSTANCE\n"
               "(default %s/default) in $BINDER_SERVICE_DIR and serves until SIGINT or SIGTERM.\n"
               "Listeners are called back from delivery threads; one whose callback has not\n"
               "returned after $CFGSVR_LISTENER_DEADLINE_MS (default 5000), or with\n"
               "$CFGSVR_LISTENER_BACKLOG callbacks waiting (default 256), is dropped. One client\n"
               "process may register $CFGSVR_LISTENERS_PER_PROCESS listeners (default 1000).\n",
               cfgsvr_example::IVxCamCfgSvr::descriptor);
}

}  // namespace

int main(int argc, char** argv) {
  std::string instance = std::string(cfgsvr_example::IVxCamCfgSvr::descriptor) + "/default";
  if (argc > 2) {
    usage(stderr);
    return 2;
  }
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      usage(stdout);
      return 0;
    }
    instance = argv[1];
  }

  // Blocked before any thread starts, so every binder thread inherits the mask and the
  // signals reach only the thread that waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = ndk::SharedRefBase::make<cfgsvr_example::ExampleServer>();
  ABinderProcess_setThreadPoolMaxThreadCount(4);
  binder_exception_t published =
      AServiceManager_addService(server->asBinder().get(), instance.c_str());
  if (published != EX_NONE) {
    std::fprintf(stderr, "cfgsvr-example-server: cannot publish %s in %s (exception %d)\n",
                 instance.c_str(), ABinderHost_serviceDirectory(), published);
    return 1;
  }
  std::printf("cfgsvr-example-server: serving %s in %s, pid %d\n", instance.c_str(),
              ABinderHost_serviceDirectory(), static_cast<int>(::getpid()));
  std::fflush(stdout);

  std::thread([stop, instance] {
    int signal = 0;
    sigwait(&stop, &signal);
    ABinderHost_removeService(instance.c_str());
    std::printf("cfgsvr-example-server: stopped by %s\n", strsignal(signal));
    std::fflush(stdout);
    // The binder threads are still running: leave without running static destructors
    // under them.
    std::_Exit(0);
  }).detach();

  ABinderProcess_joinThreadPool();
  return 1;  // joinThreadPool does not return
}
