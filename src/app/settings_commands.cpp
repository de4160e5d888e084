#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_set_setting(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("set_setting is not built yet");
}

}  // namespace ql::app
