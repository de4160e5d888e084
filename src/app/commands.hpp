// The bodies of the commands, one function cmd_<name> each, grouped by area
// in <area>_commands.cpp. Each decodes its own arguments (ipc::Args), does its
// work and returns its answer, or throws to reject the call with a text.
#pragma once

#include <array>

#include "ipc/call.hpp"
#include "ipc/command_names.hpp"
#include "ipc/dispatcher.hpp"

namespace ql::app {

class App;

// One body for each command of QL_IPC_COMMANDS.
#define QL_APP_DECLARE_COMMAND(command, runs) \
  ipc::Answer cmd_##command(App& app, const ipc::Call& call);
QL_IPC_COMMANDS(QL_APP_DECLARE_COMMAND)
#undef QL_APP_DECLARE_COMMAND

// The handlers in CommandId order.
std::array<ipc::Handler, ipc::kCommandCount> command_table(App& app);

}  // namespace ql::app
