#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_save_thumb(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("save_thumb is not built yet");
}

ipc::Answer cmd_drag_path(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("drag_path is not built yet");
}

ipc::Answer cmd_render_path(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("render_path is not built yet");
}

ipc::Answer cmd_save_bytes(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("save_bytes is not built yet");
}

ipc::Answer cmd_save_meme_as(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("save_meme_as is not built yet");
}

ipc::Answer cmd_read_media(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("read_media is not built yet");
}

ipc::Answer cmd_reveal_meme(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("reveal_meme is not built yet");
}

}  // namespace ql::app
