#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_pinroll_request_code(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("pinroll_request_code is not built yet");
}

ipc::Answer cmd_pinroll_verify(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("pinroll_verify is not built yet");
}

ipc::Answer cmd_pinroll_adopt(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("pinroll_adopt is not built yet");
}

ipc::Answer cmd_pinroll_get(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("pinroll_get is not built yet");
}

ipc::Answer cmd_pinroll_forget(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("pinroll_forget is not built yet");
}

}  // namespace ql::app
