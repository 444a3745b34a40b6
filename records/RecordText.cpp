// Quoting of texts in the text form of records.
#include "RecordText.h"

#include <cstdio>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

void appendQuoted(std::string* out, const std::string& text) {
  *out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for values
    // below 0x20, so UTF-8 text would come out escaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // Room for the backslash, the x, two hex digits and the terminating NUL: byte 0x1b
          // becomes \x1b.
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          *out += escaped;
        } else {
          *out += c;  // UTF-8 sequences pass as they are
        }
    }
  }
  *out += '"';
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
