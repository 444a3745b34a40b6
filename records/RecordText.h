// The text form of records, for logs and the command-line tool: every field by name,
// integers in decimal, texts quoted, vectors in brackets and nested values by their own
// toString(), e.g. ImageStream{value1: 1, value2: 2, value3: 3, handle: NativeHandle{...}}.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// Appends text in double quotes. Quotes, backslashes and control bytes are escaped, so a
// text that came from a peer cannot forge a line of a log.
void appendQuoted(std::string* out, const std::string& text);

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
void appendValue(std::string* out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    appendQuoted(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    *out += std::to_string(value);
  } else if constexpr (IsVector<T>::value) {
    *out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) *out += ", ";
      appendValue(out, value[i]);
    }
    *out += ']';
  } else {
    *out += value.toString();
  }
}

class RecordText {
 public:
  explicit RecordText(const char* record) : text_(record) { text_ += '{'; }

  template <typename T>
  RecordText& field(const char* name, const T& value) {
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += name;
    text_ += ": ";
    appendValue(&text_, value);
    return *this;
  }

  std::string str() {
    text_ += '}';
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
