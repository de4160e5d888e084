#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_missing_shas(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("missing_shas is not built yet");
}

ipc::Answer cmd_store_blob(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("store_blob is not built yet");
}

ipc::Answer cmd_sync_apply(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("sync_apply is not built yet");
}

}  // namespace ql::app
