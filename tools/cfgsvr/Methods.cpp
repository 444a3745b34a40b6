#include "Methods.h"

#include <cfgsvr/Diagnostics.h>
#include <strings.h>

#include <cctype>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cfgsvr_tool {
namespace {

using Args = std::vector<std::string>;
using cfgsvr::IRegistryBannerListener;
using cfgsvr::IVxCamCfgSvr;
using cfgsvr::IVxCamCfgSvrListener;

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// What a parameter of type P takes from the command line.
template <typename P>
constexpr bool isResult = std::is_pointer_v<P>;
template <typename P>
constexpr bool isListener = std::is_same_v<Bare<P>, std::shared_ptr<IVxCamCfgSvrListener>> ||
                            std::is_same_v<Bare<P>, std::shared_ptr<IRegistryBannerListener>>;
template <typename P>
constexpr bool isTyped = !isResult<P> && !isListener<P>;

// How a value of type T is typed in, for the help.
template <typename T>
std::string formOf() {
  if constexpr (std::is_same_v<T, int32_t>) {
    return "int32";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return "int64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, NativeHandle>) {
    return "a handle";
  } else if constexpr (IsVector<T>::value) {
    return "JSON array of " + formOf<typename T::value_type>();
  } else {
    constexpr auto list = T::fieldList();
    std::string fields;
    for (const char* f : list.names) fields += (fields.empty() ? "" : ", ") + std::string(f);
    return std::string(list.record) + " {" + fields + "}";
  }
}

// The value of a typed-in argument, parsed as its parameter's type wants.
template <typename T>
T typedIn(const std::string& text, const std::string& where) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return parseInt32(text, where);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text;  // as it is
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    return parseInt32List(text, where);
  } else if constexpr (std::is_same_v<T, NativeHandle>) {
    // A bare path is a handle of one descriptor; anything else must be JSON, @FILE or -.
    if (!text.empty() && text[0] != '{' && text[0] != '"' && text[0] != '@' && text != "-") {
      return handleFromJson(Json(text), where);
    }
    return handleFromJson(parseJson(text, where), where);
  } else {
    return fromJson<T>(parseJson(text, where), where);
  }
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> words(const char* text) {
  std::vector<std::string> list;
  std::string word;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ') {
      word += *p;
    } else if (!word.empty()) {
      list.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) list.push_back(std::move(word));
  return list;
}

template <typename F>
struct Signature;
template <typename... P>
struct Signature<ndk::ScopedAStatus (IVxCamCfgSvr::*)(P...)> {
  static constexpr size_t arity = sizeof...(P);
  static constexpr bool hasResult = (isResult<P> || ...);
  // Fills a method's rows from the library's parameter names.
  static void describe(const std::vector<std::string>& names, Method* m) {
    size_t n = 0;
    const auto one = [&](auto typeTag) {
      using Param = typename decltype(typeTag)::type;
      const std::string name = upper(names[n++]);
      if constexpr (isTyped<Param>) {
        m->parameters.push_back(name);
        m->help += (m->help.empty() ? "" : "; ") + name + ": " + formOf<Bare<Param>>();
      } else if constexpr (isListener<Param>) {
        m->help += (m->help.empty() ? "" : "; ") +
                   std::string("passes the tool's own listener, which lives as long as the tool");
      }
    };
    static_cast<void>(one);  // unused for a method without parameters
    (one(std::common_type<P>{}), ...);
  }
};

// One parameter's value: the next typed-in argument parsed, the tool's own listener, or
// the result's slot.
template <typename P>
auto argumentFor(const Args& args, size_t* next, const OwnListeners& own, const std::string& where,
                 int32_t* result) {
  if constexpr (isResult<P>) {
    return result;
  } else if constexpr (std::is_same_v<Bare<P>, std::shared_ptr<IVxCamCfgSvrListener>>) {
    return own.listener;
  } else if constexpr (std::is_same_v<Bare<P>, std::shared_ptr<IRegistryBannerListener>>) {
    return own.bannerListener;
  } else {
    return typedIn<Bare<P>>(args[(*next)++], where);
  }
}

template <auto M, typename... P, size_t... N>
CallOutcome invoke(IVxCamCfgSvr& server, const Args& args, const OwnListeners& own,
                   const Method& method, ndk::ScopedAStatus (IVxCamCfgSvr::*)(P...),
                   std::index_sequence<N...>) {
  // The names the messages give the arguments: each parameter's, results and listeners
  // included, so that index N names parameter N.
  std::vector<std::string> where(sizeof...(P));
  {
    size_t typed = 0;
    const bool typedAt[] = {isTyped<P>..., false};
    for (size_t i = 0; i < sizeof...(P); ++i) {
      if (typedAt[i]) where[i] = std::string(method.name) + " " + method.parameters[typed++];
    }
  }
  int32_t result = 0;
  size_t next = 0;
  // A braced list is evaluated in order: every argument is parsed, left to right, before
  // anything is sent.
  std::tuple<decltype(argumentFor<P>(args, &next, own, where[N], &result))...> values{
      argumentFor<P>(args, &next, own, where[N], &result)...};
  ndk::ScopedAStatus status = (server.*M)(std::get<N>(values)...);
  CallOutcome outcome{std::move(status), std::nullopt};
  if ((isResult<P> || ...) && outcome.status.isOk()) outcome.result = result;
  return outcome;
}

// A row of the table: method M, the code-th of the interface.
template <auto M>
Method row(uint32_t code) {
  using S = Signature<decltype(M)>;
  Method m;
  const char* name = ACfgsvr_methodName(IVxCamCfgSvr::descriptor, code);
  m.name = name != nullptr ? name : "?";
  std::vector<std::string> names = words(ACfgsvr_methodParameters(IVxCamCfgSvr::descriptor, code));
  // The library and the declaration agree unless one of them was edited alone; then the
  // parameters are numbered rather than misnamed.
  if (names.size() != S::arity) {
    names.clear();
    for (size_t i = 0; i < S::arity; ++i) names.push_back("arg" + std::to_string(i + 1));
  }
  S::describe(names, &m);
  m.hasResult = S::hasResult;
  m.call = [](IVxCamCfgSvr& server, const Args& args, const OwnListeners& own, const Method& self) {
    return invoke<M>(server, args, own, self, M, std::make_index_sequence<S::arity>{});
  };
  return m;
}

}  // namespace

const std::vector<Method>& methods() {
  // In transaction-code order: row i is code i + 1, named by the library.
  static const std::vector<Method> table = [] {
    std::vector<Method> t;
    const auto add = [&t](Method m) { t.push_back(std::move(m)); };
    uint32_t code = 0;
    add(row<&IVxCamCfgSvr::ProcessFDRequest>(++code));
    add(row<&IVxCamCfgSvr::checkIdentifyCode>(++code));
    add(row<&IVxCamCfgSvr::preLaunch>(++code));
    add(row<&IVxCamCfgSvr::registerListener>(++code));
    add(row<&IVxCamCfgSvr::sendBlockParam>(++code));
    add(row<&IVxCamCfgSvr::sendCommand>(++code));
    add(row<&IVxCamCfgSvr::sendStringCommand>(++code));
    add(row<&IVxCamCfgSvr::unregisterListener>(++code));
    add(row<&IVxCamCfgSvr::initLivePhotoParameter>(++code));
    add(row<&IVxCamCfgSvr::ProcessLivePhotoRequest>(++code));
    add(row<&IVxCamCfgSvr::FlushLivePhotoSession>(++code));
    add(row<&IVxCamCfgSvr::ProcessLivePhotoGetTag>(++code));
    add(row<&IVxCamCfgSvr::sendFileDescriptor>(++code));
    add(row<&IVxCamCfgSvr::RegisterBannerListener>(++code));
    add(row<&IVxCamCfgSvr::UnRegisterBannerListener>(++code));
    return t;
  }();
  return table;
}

const Method* findMethod(const std::string& name) {
  for (const Method& m : methods()) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

const Method* similarMethod(const std::string& name) {
  for (const Method& m : methods()) {
    if (::strcasecmp(name.c_str(), m.name) == 0) return &m;
  }
  return nullptr;
}

std::string usageOf(const Method& method) {
  std::string text = method.name;
  for (const std::string& p : method.parameters) text += " " + p;
  return text;
}

CallOutcome callMethod(const Method& method, cfgsvr::IVxCamCfgSvr& server,
                       const std::vector<std::string>& args, const OwnListeners& own) {
  if (args.size() != method.parameters.size()) {
    throw ArgumentError(std::string(method.name) + " takes " +
                        std::to_string(method.parameters.size()) + " argument" +
                        (method.parameters.size() == 1 ? "" : "s") + ", got " +
                        std::to_string(args.size()) + ": " + usageOf(method));
  }
  return method.call(server, args, own, method);
}

}  // namespace cfgsvr_tool
