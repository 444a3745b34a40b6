// cfgsvr-example-server [INSTANCE]: publishes the example server under INSTANCE (by
// default vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default) in the service
// directory ($BINDER_SERVICE_DIR) and serves until SIGINT or SIGTERM, when it withdraws
// the name and exits 0.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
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
               "Listeners are called back from delivery threads; one whose callback has not\n"
               "returned after $CFGSVR_LISTENER_DEADLINE_MS (default 5000), or with\n"
               "$CFGSVR_LISTENER_BACKLOG callbacks waiting (default 256), is dropped. One client\n"
               "process may register $CFGSVR_LISTENERS_PER_PROCESS listeners (default 1000).\n",
               cfgsvr_example::IVxCamCfgSvr::descriptor);
}

// Who holds instance, for the message when publishing it fails: the runtime keeps, beside
// each service's socket, a lock file NAME#lock (NAME encoded: '/' and every byte outside
// [A-Za-z0-9._-@:+] as %XX) that its server holds with flock for as long as it lives, and
// the kernel lists each flock with its holder's pid and the file's device and inode in
// /proc/locks. "" when no live process is found holding it.
std::string holderOf(const std::string& instance) {
  std::string file;
  for (const char ch : instance) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@' || c == ':' || c == '+') {
      file.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      file += escaped;
    }
  }
  const std::string lock = std::string(ABinderHost_serviceDirectory()) + "/" + file + "#lock";
  struct stat st;
  if (::stat(lock.c_str(), &st) != 0) return "";
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, pid, file_id;
    if (!(fields >> id >> kind >> advisory >> mode >> pid >> file_id)) continue;
    if (kind != "FLOCK" || file_id != wanted) continue;
    // The program: the last part of its argv[0] (comm is cut at 15 bytes).
    std::string command;
    std::getline(std::ifstream("/proc/" + pid + "/cmdline"), command, '\0');
    command = command.substr(command.rfind('/') + 1);
    return "pid " + pid + (command.empty() ? "" : " (" + command + ")");
  }
  return "";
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
                   instance.c_str(), ABinderHost_serviceDirectory(), holder.c_str());
    } else {
      std::fprintf(stderr, "cfgsvr-example-server: cannot publish %s in %s (exception %d)\n",
                   instance.c_str(), ABinderHost_serviceDirectory(), published);
    }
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
