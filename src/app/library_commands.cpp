#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_bootstrap(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("bootstrap is not built yet");
}

ipc::Answer cmd_list_memes(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("list_memes is not built yet");
}

ipc::Answer cmd_list_binders(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("list_binders is not built yet");
}

ipc::Answer cmd_update_meme(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("update_meme is not built yet");
}

ipc::Answer cmd_delete_meme(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("delete_meme is not built yet");
}

ipc::Answer cmd_set_membership(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("set_membership is not built yet");
}

ipc::Answer cmd_upsert_binder(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("upsert_binder is not built yet");
}

ipc::Answer cmd_delete_binder(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("delete_binder is not built yet");
}

}  // namespace ql::app
