// cfgsvr: looks at and calls a running camera configuration server, as a developer
// would on a device. `cfgsvr --help` and `cfgsvr COMMAND --help` tell the usage; the exit
// codes are those of Commands.h.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Methods.h"

namespace {

std::string methodList() {
  std::string text = "Methods and their arguments:\n";
  for (const cfgsvr_tool::Method& m : cfgsvr_tool::methods()) {
    text += "  " + cfgsvr_tool::usageOf(m);
    if (*m.help != '\0') text += "\n      " + std::string(m.help);
    text += "\n";
  }
  text +=
      "\nArguments: int32 as decimal or 0x hexadecimal; texts as they are; lists and records\n"
      "as JSON ([1,2,3], {\"value1\": 4, \"handle\": {\"fds\": [\"/tmp/frame\"], \"ints\": "
      "[1]}});\n"
      "a handle is {\"fds\": [PATH...], \"ints\": [N...]} or one PATH, each opened read-only.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Looks at and calls a camera configuration server published in the service directory\n"
      "($BINDER_SERVICE_DIR). NAME is an instance name, or the part after the '/' of\n"
      "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/NAME.\n\n"
      "Exit codes: 0 success, 1 other failure, 2 bad command line (command, method, argument),\n"
      "3 no such service, 4 the call failed with a status, 5 the server died.",
      "cfgsvr"};
  app.require_subcommand(1);
  cfgsvr_tool::Options options;
  app.add_flag("--json", options.json,
               "Machine-readable output: one JSON document (watch: one per line)");
  app.add_option("--wait", options.waitMs, "Wait up to this many milliseconds for the service")
      ->check(CLI::Range(0, 600000));

  auto* list = app.add_subcommand("list", "The published instances");
  std::string name;
  auto* version = app.add_subcommand(
      "version", "The server's interface version and hash, and how they compare with ours");
  version->add_option("NAME", name, "Instance")->required();
  auto* dump =
      app.add_subcommand("dump", "The server's dump, to standard output; ARGS... go to it");
  dump->add_option("NAME", name, "Instance")->required();
  // ARGS are the subcommand's extras rather than a vector option: an option would split
  // a JSON array like [1,2] into several values.
  dump->allow_extras();
  auto* call = app.add_subcommand(
      "call", "Calls one server method with ARGS... and prints its status and result");
  std::string method;
  call->add_option("NAME", name, "Instance")->required();
  call->add_option("METHOD", method, "One of the fifteen methods (see below)")->required();
  call->allow_extras();
  call->footer(methodList());
  auto* watch = app.add_subcommand(
      "watch", "Registers a listener and a banner listener and prints each callback until Ctrl-C");
  int32_t value = 0;
  watch->add_option("NAME", name, "Instance")->required();
  watch->add_option("--value", value, "The value registerListener passes (default 0)");
  // The common options, before the command or after it. Not by fallthrough: that would
  // hand the extras of call and dump up to the top, which refuses them.
  for (CLI::App* sub : {list, version, dump, call, watch}) {
    sub->add_flag("--json", options.json, "Machine-readable output");
    sub->add_option("--wait", options.waitMs, "Wait up to this many milliseconds for the service")
        ->check(CLI::Range(0, 600000));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);  // prints the help or the error
    return code == 0 ? 0 : cfgsvr_tool::kBadUsage;
  }
  if (*list) return cfgsvr_tool::listCommand(options);
  if (*version) return cfgsvr_tool::versionCommand(options, name);
  if (*dump) return cfgsvr_tool::dumpCommand(options, name, dump->remaining());
  if (*call) return cfgsvr_tool::callCommand(options, name, method, call->remaining());
  if (*watch) return cfgsvr_tool::watchCommand(options, name, value);
  return cfgsvr_tool::kBadUsage;
}
