#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_ingest_url(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("ingest_url is not built yet");
}

}  // namespace ql::app
