#include "app/commands.hpp"

namespace ql::app {

std::array<ipc::Handler, ipc::kCommandCount> command_table(App& app) {
  auto bind = [&app](auto fn) -> ipc::Handler {
    return [&app, fn](const ipc::Call& call) { return fn(app, call); };
  };
  // The same list as CommandId, so the bodies come out in its order.
  return {
#define QL_APP_BIND_COMMAND(command, runs) bind(cmd_##command),
      QL_IPC_COMMANDS(QL_APP_BIND_COMMAND)
#undef QL_APP_BIND_COMMAND
  };
}

}  // namespace ql::app
