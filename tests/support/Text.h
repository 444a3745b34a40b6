// Small helpers for the text tests read back: a program's output or standard error.
#pragma once

#include <cstddef>
#include <string>

namespace cfgsvr_test {

// How often a needle occurs in text.
inline size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace cfgsvr_test
