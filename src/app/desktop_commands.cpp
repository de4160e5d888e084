#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_ingest_clipboard(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("ingest_clipboard is not built yet");
}

ipc::Answer cmd_copy_meme(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("copy_meme is not built yet");
}

ipc::Answer cmd_copy_render(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("copy_render is not built yet");
}

ipc::Answer cmd_copy_text(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("copy_text is not built yet");
}

ipc::Answer cmd_drop_meme(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("drop_meme is not built yet");
}

ipc::Answer cmd_drop_render(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("drop_render is not built yet");
}

ipc::Answer cmd_open_main(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("open_main is not built yet");
}

ipc::Answer cmd_dismiss_picker(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("dismiss_picker is not built yet");
}

ipc::Answer cmd_open_picker_cmd(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("open_picker_cmd is not built yet");
}

}  // namespace ql::app
