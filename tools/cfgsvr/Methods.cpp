#include "Methods.h"

#include <strings.h>

namespace cfgsvr_tool {
namespace {

using Args = std::vector<std::string>;

std::string name(const char* method, const char* parameter) {
  return std::string(method) + " " + parameter;
}

CallOutcome withResult(ndk::ScopedAStatus status, int32_t result) {
  CallOutcome outcome{std::move(status), std::nullopt};
  if (outcome.status.isOk()) outcome.result = result;
  return outcome;
}

CallOutcome withoutResult(ndk::ScopedAStatus status) { return {std::move(status), std::nullopt}; }

}  // namespace

const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"ProcessFDRequest",
       {"REQUEST"},
       true,
       "REQUEST: VxFDRequest {value1, handle, text1}",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         auto request = fromJson<cfgsvr::VxFDRequest>(parseJson(a[0], "REQUEST"), "REQUEST");
         int32_t result = 0;
         auto status = s.ProcessFDRequest(request, &result);
         return withResult(std::move(status), result);
       }},
      {"checkIdentifyCode",
       {},
       true,
       "",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners&) {
         int32_t result = 0;
         auto status = s.checkIdentifyCode(&result);
         return withResult(std::move(status), result);
       }},
      {"preLaunch",
       {"VALUE"},
       false,
       "VALUE: int32",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         return withoutResult(s.preLaunch(parseInt32(a[0], name("preLaunch", "VALUE"))));
       }},
      {"registerListener",
       {"VALUE"},
       false,
       "VALUE: int32; registers the tool's own listener, which lives as long as the tool",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners& own) {
         const int32_t value = parseInt32(a[0], name("registerListener", "VALUE"));
         return withoutResult(s.registerListener(own.listener, value));
       }},
      {"sendBlockParam",
       {"VALUE1", "VALUE2", "VALUES"},
       true,
       "VALUE1, VALUE2: int32; VALUES: JSON array of int32",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         const int32_t v1 = parseInt32(a[0], name("sendBlockParam", "VALUE1"));
         const int32_t v2 = parseInt32(a[1], name("sendBlockParam", "VALUE2"));
         const auto values = parseInt32List(a[2], name("sendBlockParam", "VALUES"));
         int32_t result = 0;
         auto status = s.sendBlockParam(v1, v2, values, &result);
         return withResult(std::move(status), result);
       }},
      {"sendCommand",
       {"VALUE1", "VALUE2", "VALUE3"},
       true,
       "VALUE1, VALUE2, VALUE3: int32",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         const int32_t v1 = parseInt32(a[0], name("sendCommand", "VALUE1"));
         const int32_t v2 = parseInt32(a[1], name("sendCommand", "VALUE2"));
         const int32_t v3 = parseInt32(a[2], name("sendCommand", "VALUE3"));
         int32_t result = 0;
         auto status = s.sendCommand(v1, v2, v3, &result);
         return withResult(std::move(status), result);
       }},
      {"sendStringCommand",
       {"TEXT1", "TEXT2", "TEXT3"},
       true,
       "TEXT1, TEXT2, TEXT3: texts",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         int32_t result = 0;
         auto status = s.sendStringCommand(a[0], a[1], a[2], &result);
         return withResult(std::move(status), result);
       }},
      {"unregisterListener",
       {},
       false,
       "unregisters the tool's own listener",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners& own) {
         return withoutResult(s.unregisterListener(own.listener));
       }},
      {"initLivePhotoParameter",
       {},
       true,
       "",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners&) {
         int32_t result = 0;
         auto status = s.initLivePhotoParameter(&result);
         return withResult(std::move(status), result);
       }},
      {"ProcessLivePhotoRequest",
       {"REQUEST"},
       true,
       "REQUEST: VxLivePhotoRequest {handle, value1}",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         auto request = fromJson<cfgsvr::VxLivePhotoRequest>(parseJson(a[0], "REQUEST"), "REQUEST");
         int32_t result = 0;
         auto status = s.ProcessLivePhotoRequest(request, &result);
         return withResult(std::move(status), result);
       }},
      {"FlushLivePhotoSession",
       {},
       true,
       "",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners&) {
         int32_t result = 0;
         auto status = s.FlushLivePhotoSession(&result);
         return withResult(std::move(status), result);
       }},
      {"ProcessLivePhotoGetTag",
       {"REQUEST"},
       true,
       "REQUEST: VxLivePhotoGetTag {text1, value1, value2, value3 (int64)}",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         auto request = fromJson<cfgsvr::VxLivePhotoGetTag>(parseJson(a[0], "REQUEST"), "REQUEST");
         int32_t result = 0;
         auto status = s.ProcessLivePhotoGetTag(request, &result);
         return withResult(std::move(status), result);
       }},
      {"sendFileDescriptor",
       {"TEXT1", "WATERMARKS", "TEXT2", "HANDLE"},
       true,
       "WATERMARKS: JSON array of {text1, handle}; HANDLE: a handle",
       [](cfgsvr::IVxCamCfgSvr& s, const Args& a, const OwnListeners&) {
         auto marks = fromJson<std::vector<cfgsvr::WaterMarkFileDescriptor>>(
             parseJson(a[1], "WATERMARKS"), "WATERMARKS");
         NativeHandle handle;
         // A bare path is a handle of one descriptor; anything else must be JSON, @FILE or -.
         if (!a[3].empty() && a[3][0] != '{' && a[3][0] != '"' && a[3][0] != '@' && a[3] != "-") {
           handle = handleFromJson(Json(a[3]), "HANDLE");
         } else {
           handle = handleFromJson(parseJson(a[3], "HANDLE"), "HANDLE");
         }
         int32_t result = 0;
         auto status = s.sendFileDescriptor(a[0], marks, a[2], handle, &result);
         return withResult(std::move(status), result);
       }},
      {"RegisterBannerListener",
       {},
       false,
       "registers the tool's own banner listener, which lives as long as the tool",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners& own) {
         return withoutResult(s.RegisterBannerListener(own.bannerListener));
       }},
      {"UnRegisterBannerListener",
       {},
       false,
       "",
       [](cfgsvr::IVxCamCfgSvr& s, const Args&, const OwnListeners&) {
         return withoutResult(s.UnRegisterBannerListener());
       }},
  };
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
  for (const char* p : method.parameters) text += std::string(" ") + p;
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
  return method.call(server, args, own);
}

}  // namespace cfgsvr_tool
