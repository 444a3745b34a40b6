// Interposes syslog and its fortified form in a test binary, so that a test can see the
// lines the owning handles log.
#pragma once

#include <string>
#include <vector>

namespace cfgsvr_test {

struct LoggedLine {
  int priority;
  std::string text;
};

// Records every line logged through syslog from construction to destruction. One at a time.
class SyslogRecorder {
 public:
  SyslogRecorder();
  ~SyslogRecorder();
  SyslogRecorder(const SyslogRecorder&) = delete;
  SyslogRecorder& operator=(const SyslogRecorder&) = delete;

  const std::vector<LoggedLine>& lines() const { return lines_; }

 private:
  std::vector<LoggedLine> lines_;
};

}  // namespace cfgsvr_test
