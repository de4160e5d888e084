#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_sync_outbox(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("sync_outbox is not built yet");
}

ipc::Answer cmd_sync_mark(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("sync_mark is not built yet");
}

}  // namespace ql::app
