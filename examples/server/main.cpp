// cfgsvr-example-server [INSTANCE]: publishes the example server under INSTANCE (by
// default vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default) in the service
// directory ($BINDER_SERVICE_DIR, or the system one with $BINDER_PUBLISH=system) and serves
// until SIGINT or SIGTERM, when it withdraws the name and exits 0.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ExampleServer.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: cfgsvr-example-server [INSTANCE]\n"
               "Publishes an example camera configuration server under INSTANCE\n"
               "(default %s/default) in $BINDER_SERVICE_DIR and serves until SIGINT or SIGTERM.\n"
               "With $BINDER_PUBLISH=system it publishes in $BINDER_SYSTEM_SERVICE_DIR (default\n"
               "/run/binder-services) instead, for clients of other users; $BINDER_SERVICE_ACCESS\n"
               "(\"uid:1001,gid:camera\") names who may connect besides its own uid.\n"
               "Listeners are called back from delivery threads; one whose callback has not\n"
               "returned after $CFGSVR_LISTENER_DEADLINE_MS (default 5000), or with\n"
               "$CFGSVR_LISTENER_BACKLOG callbacks waiting (default 256), is dropped. One client\n"
               "process may register $CFGSVR_LISTENERS_PER_PROCESS listeners (default 1000).\n",
               cfgsvr_example::IVxCamCfgSvr::descriptor);
}

// Who holds instance, for the message when publishing it fails: the runtime tells the
// pid of the live server that holds the name; its program is the last part of its argv[0]
// (comm is cut at 15 bytes). "" when no live server is found.
std::string holderOf(const std::string& instance) {
  ABinderHost_ServiceInfo info{};
  if (!ABinderHost_describeService(instance.c_str(), &info) ||
      info.state != ABINDERHOST_SERVICE_LIVE || info.pid <= 0) {
    return "";
  }
  const std::string pid = std::to_string(info.pid);
  std::string command;
  std::getline(std::ifstream("/proc/" + pid + "/cmdline"), command, '\0');
  command = command.substr(command.rfind('/') + 1);
  return "pid " + pid + (command.empty() ? "" : " (" + command + ")");
}

// The directory addService publishes in.
const char* publishDirectory() {
  const char* publish = std::getenv("BINDER_PUBLISH");
  return publish != nullptr && std::strcmp(publish, "system") == 0
             ? ABinderHost_systemServiceDirectory()
             : ABinderHost_serviceDirectory();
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
    const std::string holder = published == EX_ILLEGAL_STATE ? holderOf(instance) : "";
    if (!holder.empty()) {
      std::fprintf(stderr, "cfgsvr-example-server: cannot publish %s in %s: %s serves it\n",
                   instance.c_str(), publishDirectory(), holder.c_str());
    } else {
      std::fprintf(stderr, "cfgsvr-example-server: cannot publish %s in %s (exception %d)\n",
                   instance.c_str(), publishDirectory(), published);
    }
    return 1;
  }
  std::printf("cfgsvr-example-server: serving %s in %s, pid %d\n", instance.c_str(),
              publishDirectory(), static_cast<int>(::getpid()));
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
