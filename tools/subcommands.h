// The subcommands of pelcli. Each takes the common options and its own
// arguments (after the subcommand word) and returns the exit status. To add
// one: declare it here (or in a header of its own), define it in its own
// source file, add its row to the table in pelcli.cpp and the source file to
// tools/CMakeLists.txt.
#pragma once

#include <span>
#include <string>

#include "tools/pelclient.h"

namespace pelcli {

using SubcommandFn = int (*)(const Options& opt, std::span<const std::string> args);

struct Subcommand {
  const char* name;
  const char* synopsis;  // arguments, for the help text
  const char* help;      // one line
  int min_args;
  int max_args;
  SubcommandFn run;
};

// UPS data and control (pelcli_ups.cpp).
int cmd_info(const Options& opt, std::span<const std::string> args);
int cmd_vital(const Options& opt, std::span<const std::string> args);
int cmd_value(const Options& opt, std::span<const std::string> args);
int cmd_string(const Options& opt, std::span<const std::string> args);
int cmd_test(const Options& opt, std::span<const std::string> args);
int cmd_buzzer(const Options& opt, std::span<const std::string> args);
int cmd_inverter(const Options& opt, std::span<const std::string> args);
int cmd_shutdown(const Options& opt, std::span<const std::string> args);
int cmd_restore(const Options& opt, std::span<const std::string> args);
int cmd_shutdown_restore(const Options& opt, std::span<const std::string> args);
int cmd_raw(const Options& opt, std::span<const std::string> args);

}  // namespace pelcli
