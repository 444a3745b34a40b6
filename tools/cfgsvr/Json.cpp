/*
 * Turns command-line text into checked integers, JSON values and handles that own open files, and
 * turns handles back into JSON. Text first passes through jsonArgumentText, which may fetch the
 * document from standard input or a file; parseJson then parses it, and the FromJson functions
 * check its type and range. Each step receives a label, where, that grows on the way down, as in
 * handle.fds[1], so a refusal names the exact spot. Bad input ends in an ArgumentError thrown by
 * refuse. The one state kept between calls is the flag that standard input has been used.
 */
#include "Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>

namespace cfgsvr_tool {
namespace {

// Throws, so the checks below need no else branch; callCommand catches the ArgumentError and exits
// with kBadUsage.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw ArgumentError(where + ": " + why);
}

template <typename Int>
Int integerFromJson(const Json& j, const std::string& where) {
  if (!j.is_number_integer()) refuse(where, "expected an integer, got " + j.dump());
  // Unsigned values are compared as uint64_t first: read as int64_t, 18446744073709551615 would
  // turn into -1 and pass the range check below.
  if (j.is_number_unsigned()) {
    const auto value = j.get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      refuse(where, j.dump() + " does not fit in " + std::to_string(sizeof(Int) * 8) + " bits");
    }
    return static_cast<Int>(value);
  }
  const auto value = j.get<int64_t>();
  if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
    refuse(where, j.dump() + " does not fit in " + std::to_string(sizeof(Int) * 8) + " bits");
  }
  return static_cast<Int>(value);
}

// The members of a handle object: each is read by name once, and what is left over at
// the end is a member a handle does not have.
class Fields {
 public:
  // Keeps a reference to j, which must outlive this object.
  Fields(const Json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j_.is_object()) refuse(where_, "expected a JSON object, got " + j_.dump());
  }
  // After the last field: refuses the keys that no field took.
  void done() const {
    for (const auto& [key, value] : j_.items()) {
      if (used_.count(key) == 0) refuse(where_, "no field \"" + key + "\"" + known());
    }
  }
  template <typename F>
  void field(const char* name, F&& read) {
    // Recorded even when the key is absent: that makes a field optional, and lets known() list it
    // in the message of done().
    used_.insert(name);
    auto it = j_.find(name);
    if (it != j_.end()) read(*it, where_ + "." + name);
  }

 private:
  std::string known() const {
    std::string names;
    for (const std::string& n : used_) names += (names.empty() ? "" : ", ") + n;
    return " (fields: " + names + ")";
  }
  const Json& j_;
  std::string where_;
  std::set<std::string> used_;
};

int64_t bytesBehind(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

int32_t parseInt32(const std::string& text, const std::string& where) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool negative = false;
  // The sign is taken off here because from_chars accepts no minus for an unsigned type; a second
  // sign, as in "--5", is therefore refused.
  if (begin != end && (*begin == '-' || *begin == '+')) negative = *begin++ == '-';
  int base = 10;
  // More than two characters are required, so a bare "0x" is read as decimal, stops at the x and
  // is refused.
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  uint64_t magnitude = 0;
  auto [stop, error] = std::from_chars(begin, end, magnitude, base);
  if (begin == end || error == std::errc::invalid_argument || stop != end) {
    refuse(where, "\"" + text + "\" is not an integer (decimal, or hexadecimal with 0x)");
  }
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. Hexadecimal
  // gets no wraparound either, so 0xFFFFFFFF is refused and -1 must be written as such.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  // On overflow from_chars leaves magnitude at 0, so the error has to be tested as well as the
  // limit.
  if (error == std::errc::result_out_of_range || magnitude > limit) {
    refuse(where, text + " does not fit in 32 bits");
  }
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}

namespace {

// Reads fd to its end, refusing more than kMaxJsonArgumentBytes.
std::string readBounded(int fd, const std::string& where, const std::string& what) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refuse(where, "cannot read " + what + ": " + std::strerror(errno));
    if (n == 0) return text;
    // Checked before appending, so text never grows past the limit; exactly kMaxJsonArgumentBytes
    // still passes.
    if (text.size() + static_cast<size_t>(n) > kMaxJsonArgumentBytes) {
      refuse(where, what + " holds more than " + std::to_string(kMaxJsonArgumentBytes) + " bytes");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Standard input can be read once: a second "-" would find it empty.
std::atomic<bool> standardInputTaken{false};

}  // namespace

std::string jsonArgumentText(const std::string& text, const std::string& where) {
  if (text == "-") {
    // Exchange tests and claims in one step; the claim lasts for the life of the process, even if
    // the read then fails.
    if (standardInputTaken.exchange(true)) {
      refuse(where, "standard input (-) is taken by an earlier argument");
    }
    return readBounded(STDIN_FILENO, where, "standard input");
  }
  // Anything without a leading @ is the document itself. Empty text is passed on too, for the
  // parser to refuse.
  if (text.empty() || text[0] != '@') return text;
  const std::string path = text.substr(1);
  // Without blocking: a FIFO or a device opens at once and is then refused.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) refuse(where, "cannot open " + path + ": " + std::strerror(errno));
  // Owns the descriptor from here on, so that a refusal thrown below still closes it.
  ndk::ScopedFileDescriptor file(fd);
  struct stat st;
  // Asks the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refuse(where, path + " is not a regular file");
  }
  return readBounded(fd, where, path);
}

Json parseJson(const std::string& text, const std::string& where) {
  const std::string json = jsonArgumentText(text, where);
  // With exceptions off, a syntax error yields a discarded value, which becomes an ArgumentError
  // like other bad input.
  Json j = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) refuse(where, "not valid JSON: " + json);
  return j;
}

std::vector<int32_t> parseInt32List(const std::string& text, const std::string& where) {
  const Json j = parseJson(text, where);
  if (!j.is_array()) refuse(where, "expected a JSON array of integers, like [1,2,3]");
  std::vector<int32_t> values;
  for (size_t i = 0; i < j.size(); ++i) {
    values.push_back(integerFromJson<int32_t>(j[i], where + "[" + std::to_string(i) + "]"));
  }
  return values;
}

// The path is taken literally: "-" and "@" have no special meaning here, and other kinds of file
// than regular ones are let through. The caller owns the descriptor.
ndk::ScopedFileDescriptor openArgumentFile(const std::string& path, const std::string& where) {
  int fd;
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not hang the tool. It
  // changes nothing for a regular file.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) refuse(where, "cannot open " + path + ": " + std::strerror(errno));
  return ndk::ScopedFileDescriptor(fd);
}

NativeHandle handleFromJson(const Json& j, const std::string& where) {
  NativeHandle handle;
  // Short form: a lone string is the path of the single file, with no ints.
  if (j.is_string()) {
    handle.fds.push_back(openArgumentFile(j.get<std::string>(), where));
    return handle;
  }
  // Both fields may be missing, so {} gives an empty handle. If a later path or integer is
  // refused, the files already opened close as handle is destroyed.
  Fields f(j, where);
  f.field("fds", [&](const Json& v, const std::string& w) {
    if (!v.is_array()) refuse(w, "expected an array of file paths");
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string at = w + "[" + std::to_string(i) + "]";
      handle.fds.push_back(openArgumentFile(textFromJson(v[i], at), at));
    }
  });
  f.field("ints", [&](const Json& v, const std::string& w) {
    if (!v.is_array()) refuse(w, "expected an array of integers");
    for (size_t i = 0; i < v.size(); ++i) {
      handle.ints.push_back(integerFromJson<int32_t>(v[i], w + "[" + std::to_string(i) + "]"));
    }
  });
  f.done();
  return handle;
}

// Only looks at the descriptors, which stay owned by handle; bytes is -1 where the size cannot be
// read.
Json toJson(const NativeHandle& handle) {
  Json fds = Json::array();
  for (const auto& fd : handle.fds)
    fds.push_back({{"fd", fd.get()}, {"bytes", bytesBehind(fd.get())}});
  return {{"fds", fds}, {"ints", handle.ints}};
}

int32_t int32FromJson(const Json& j, const std::string& where) {
  return integerFromJson<int32_t>(j, where);
}

int64_t int64FromJson(const Json& j, const std::string& where) {
  return integerFromJson<int64_t>(j, where);
}

std::string textFromJson(const Json& j, const std::string& where) {
  if (!j.is_string()) refuse(where, "expected a string, got " + j.dump());
  return j.get<std::string>();
}

void refuseArgument(const std::string& where, const std::string& why) { refuse(where, why); }

}  // namespace cfgsvr_tool
