// Our own syslog and __syslog_chk: the executable's definitions win over the C library's,
// and a build with _FORTIFY_SOURCE calls the second.
#include "SyslogRecorder.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace cfgsvr_test {
namespace {

std::mutex gMutex;
std::vector<LoggedLine>* gLines = nullptr;  // guarded by gMutex

void record(int priority, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> lock(gMutex);
  if (gLines != nullptr) gLines->push_back({LOG_PRI(priority), text});
}

}  // namespace

SyslogRecorder::SyslogRecorder() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines = &lines_;
}

SyslogRecorder::~SyslogRecorder() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines = nullptr;
}

}  // namespace cfgsvr_test

extern "C" void __syslog_chk(int priority, int flag, const char* format, ...);

extern "C" void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  cfgsvr_test::record(priority, format, args);
  va_end(args);
}

extern "C" void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  cfgsvr_test::record(priority, format, args);
  va_end(args);
}
