// cfgsvr: looks at and calls a running camera configuration server, as a developer
// would on a device. `cfgsvr --help` and `cfgsvr COMMAND --help` tell the usage; the exit
// codes are those of Commands.h.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Json.h"
#include "Methods.h"

namespace {

std::string methodList() {
  std::string text = "Methods and their arguments:\n";
  for (const cfgsvr_tool::Method& m : cfgsvr_tool::methods()) {
    text += "  " + cfgsvr_tool::usageOf(m);
    if (!m.help.empty()) text += "\n      " + m.help;
    text += "\n";
  }
  text +=
      "\nArguments: int32 as decimal or 0x hexadecimal; texts as they are; lists and records\n"
      "as JSON ([1,2,3], {\"value1\": 4, \"handle\": {\"fds\": [\"/tmp/frame\"], \"ints\": "
      "[1]}});\n"
      "a handle is {\"fds\": [PATH...], \"ints\": [N...]} or one PATH, each opened read-only\n"
      "and without blocking. Where JSON goes, @FILE reads it from a file and - from standard\n"
      "input. After --, every word is an argument, in order, even one that looks like an\n"
      "option: cfgsvr call default sendStringCommand -- --json a b\n";
  return text;
}

// CLI11's usage line, with the ARGS that a command takes beyond its named positionals.
class UsageWithArguments : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    if (app->get_allow_extras() && !usage.empty() && usage.back() == '\n') {
      usage.insert(usage.size() - 1, " [ARGS...]");
    }
    return usage;
  }
  // NAME and METHOD are checked after parsing, as "--" may bring them, yet required.
  std::string make_option_usage(const CLI::Option* option) const override {
    if (option->get_positional()) return option->get_name();
    return CLI::Formatter::make_option_usage(option);
  }
};

const char* const kCommands[] = {"list", "version", "dump", "call", "watch"};

bool isCommand(const std::string& word) {
  for (const char* c : kCommands) {
    if (word == c) return true;
  }
  return false;
}

// A whole number of milliseconds from low to high, in words that say so otherwise.
CLI::Validator milliseconds(int64_t low, int64_t high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
          return "'" + text + "' is not a whole number of milliseconds from " +
                 std::to_string(low) + " to " + std::to_string(high);
        }
        return std::string();
      },
      "MS");
}

int badUsage(const std::string& message) {
  std::fprintf(stderr, "cfgsvr: %s\nRun with --help for more information.\n", message.c_str());
  return cfgsvr_tool::kBadUsage;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // After the first "--" every word is an argument, in order; CLI11 sees only what comes
  // before it.
  int parsed = argc;
  std::vector<std::string> trailing;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      parsed = i;
      trailing.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  // The first word that is not an option names the command: named here when unknown, where
  // CLI11 would only say that one is required.
  bool json = false;
  for (int i = 1; i < parsed; ++i) json = json || std::strcmp(argv[i], "--json") == 0;
  for (int i = 1; i < parsed; ++i) {
    const std::string word = argv[i];
    if (word == "--wait" || word == "--timeout") {
      ++i;
    } else if (word == "--version") {
      using cfgsvr_tool::cfgsvr::IVxCamCfgSvr;
      if (json) {
        const cfgsvr_tool::Json j = {{"tool", CFGSVR_TOOL_VERSION},
                                     {"interface", IVxCamCfgSvr::descriptor},
                                     {"version", IVxCamCfgSvr::version},
                                     {"hash", IVxCamCfgSvr::hash}};
        std::printf("%s\n", j.dump().c_str());
      } else {
        std::printf("cfgsvr %s: interface %s version %d, hash %s\n", CFGSVR_TOOL_VERSION,
                    IVxCamCfgSvr::descriptor, IVxCamCfgSvr::version,
                    IVxCamCfgSvr::hash.c_str());
      }
      return cfgsvr_tool::kOk;
    } else if (!word.empty() && word[0] != '-') {
      if (!isCommand(word)) {
        return badUsage("no command " + word +
                        "; commands: " + joined({std::begin(kCommands), std::end(kCommands)}));
      }
      break;
    }
  }

  cfgsvr_tool::Options options;
  options.waitMs = cfgsvr_tool::defaultWaitMs();
  const std::string waitHelp =
      "Wait up to this many milliseconds for the service to appear (default: "
      "$BINDER_SERVICE_WAIT_MS when set, else 0; now " +
      std::to_string(options.waitMs) + ")";
  const std::string timeoutHelp =
      "End with exit code 6 when a call to the server, or connecting to it, has no answer "
      "within this many milliseconds (default " +
      std::to_string(cfgsvr_tool::kDefaultTimeoutMs) + ")";

  CLI::App app{
      "Looks at and calls a camera configuration server published in the user's service\n"
      "directory ($BINDER_SERVICE_DIR) or the system one ($BINDER_SYSTEM_SERVICE_DIR, default\n"
      "/run/binder-services). NAME is an instance name as `list` shows it, or the part after\n"
      "the '/' of vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/NAME.\n\n"
      "Exit codes: 0 success, 1 other failure, 2 bad command line (command, method, argument),\n"
      "3 no such service, 4 the call failed with a status, 5 the server died, 6 no answer\n"
      "within --timeout, 7 permission denied by the service's access policy.",
      "cfgsvr"};
  app.formatter(std::make_shared<UsageWithArguments>());
  app.require_subcommand(1);
  app.add_flag("--json", options.json,
               "Machine-readable output: one JSON document per line (watch: one per event)");
  app.add_option("--wait", options.waitMs, waitHelp)->check(milliseconds(0, cfgsvr_tool::kMaxWaitMs));
  app.add_option("--timeout", options.timeoutMs, timeoutHelp)
      ->check(milliseconds(1, cfgsvr_tool::kMaxWaitMs));
  // Only here for --help: the scan above answers it.
  app.add_flag("--version", "The tool's version and the interface version and hash it speaks");

  auto* list = app.add_subcommand(
      "list", "The published instances, each with the uid and pid serving it and its directory");
  std::string name;
  auto* version = app.add_subcommand(
      "version", "The server's interface version and hash, and how they compare with ours");
  version->add_option("NAME", name, "Instance");
  auto* dump =
      app.add_subcommand("dump", "The server's dump, to standard output; ARGS... go to it");
  dump->add_option("NAME", name, "Instance");
  // ARGS are the subcommand's extras rather than a vector option: an option would split
  // a JSON array like [1,2] into several values.
  dump->allow_extras();
  auto* call = app.add_subcommand(
      "call", "Calls one server method with ARGS... and prints its status and result");
  std::string method;
  call->add_option("NAME", name, "Instance");
  call->add_option("METHOD", method, "One of the fifteen methods (see below)");
  call->allow_extras();
  call->footer(methodList());
  auto* watch = app.add_subcommand(
      "watch", "Registers a listener and a banner listener and prints each callback until Ctrl-C");
  int32_t value = 0;
  watch->add_option("NAME", name, "Instance");
  watch->add_option("--value", value, "The value registerListener passes (default 0)");
  // The common options, before the command or after it. Not by fallthrough: that would
  // hand the extras of call and dump up to the top, which refuses them.
  for (CLI::App* sub : {list, version, dump, call, watch}) {
    sub->add_flag("--json", options.json, "Machine-readable output");
    sub->add_option("--wait", options.waitMs, waitHelp)
        ->check(milliseconds(0, cfgsvr_tool::kMaxWaitMs));
    sub->add_option("--timeout", options.timeoutMs, timeoutHelp)
        ->check(milliseconds(1, cfgsvr_tool::kMaxWaitMs));
  }

  try {
    app.parse(parsed, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // the help
    return badUsage(e.what());
  }
  if (*list) {
    if (!trailing.empty()) return badUsage("list takes no arguments: " + joined(trailing));
    return cfgsvr_tool::listCommand(options);
  }
  // The positional words in order: those CLI11 took for NAME and METHOD, its extras, then
  // everything after "--".
  std::vector<std::string> words;
  if (!name.empty()) words.push_back(name);
  if (*call && !method.empty()) words.push_back(method);
  CLI::App* command = *version ? version : *dump ? dump : *call ? call : watch;
  for (const std::string& extra : command->remaining()) words.push_back(extra);
  words.insert(words.end(), trailing.begin(), trailing.end());
  if (words.empty()) return badUsage("NAME is required");
  name = words.front();
  words.erase(words.begin());
  cfgsvr_tool::useTimeout(options);
  if (*watch) {
    if (!words.empty()) return badUsage("watch takes one NAME; unexpected: " + joined(words));
    return cfgsvr_tool::watchCommand(options, name, value);
  }
  if (*version) {
    if (!words.empty()) return badUsage("version takes one NAME; unexpected: " + joined(words));
    return cfgsvr_tool::versionCommand(options, name);
  }
  if (*dump) {
    return cfgsvr_tool::dumpCommand(options, name, words);
  }
  if (words.empty()) return badUsage("METHOD is required");
  method = words.front();
  words.erase(words.begin());
  return cfgsvr_tool::callCommand(options, name, method, words);
}
