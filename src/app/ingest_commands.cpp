#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_ingest_bytes(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("ingest_bytes is not built yet");
}

ipc::Answer cmd_ingest_paths(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("ingest_paths is not built yet");
}

}  // namespace ql::app
