// The fifteen server methods as the `call` command knows them: each method's name, its
// command-line parameters, and how the typed-in arguments become the call. Names come
// from the interface library's method table (ACfgsvr_methodName, ACfgsvr_methodParameters)
// and types from the methods' declarations, so nothing here spells a signature.
//
// Argument syntax: an int32 is decimal or hexadecimal with 0x (-5, 0x10); a text is
// taken as it is; a list of int32 is a JSON array ([1,2,3]); a record is a JSON object
// of its fields by name; a list of records is a JSON array of such objects; a handle is
// {"fds": [PATH...], "ints": [N...]} or one PATH. Every PATH is opened read-only by the
// tool, and the descriptor travels. Listener parameters take no argument: the tool
// passes its own listener, which prints the callbacks it receives.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"

namespace cfgsvr_tool {

struct CallOutcome {
  ndk::ScopedAStatus status;
  std::optional<int32_t> result;  // for the methods that have one, when the status is OK
};

struct OwnListeners {
  std::shared_ptr<cfgsvr::IVxCamCfgSvrListener> listener;
  std::shared_ptr<cfgsvr::IRegistryBannerListener> bannerListener;
};

struct Method {
  const char* name;                     // the library's, valid for the process's life
  std::vector<std::string> parameters;  // the typed-in ones, as the usage line names them
  bool hasResult;
  std::string help;  // each typed-in parameter's form, and what listener parameters take
  // Parses every argument, then calls; ArgumentError before anything is sent.
  CallOutcome (*call)(cfgsvr::IVxCamCfgSvr& server, const std::vector<std::string>& args,
                      const OwnListeners& own, const Method& self);
};

// In transaction-code order.
const std::vector<Method>& methods();
// The method of that name (case as declared), or null.
const Method* findMethod(const std::string& name);
// A method whose name differs from name in case only, or null: for a hint.
const Method* similarMethod(const std::string& name);

// Checks the argument count, then calls; ArgumentError for a wrong count or argument.
CallOutcome callMethod(const Method& method, cfgsvr::IVxCamCfgSvr& server,
                       const std::vector<std::string>& args, const OwnListeners& own);

// "sendCommand VALUE1 VALUE2 VALUE3", for usage text.
std::string usageOf(const Method& method);

}  // namespace cfgsvr_tool
