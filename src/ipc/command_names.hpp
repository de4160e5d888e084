// The 42 command names. Matching compares only the names of the call's
// length, byte for byte, without allocating.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ql::ipc {

enum class CommandId {
  bootstrap,
  list_memes,
  list_binders,
  ingest_bytes,
  ingest_paths,
  ingest_url,
  ingest_clipboard,
  update_meme,
  delete_meme,
  save_thumb,
  set_membership,
  upsert_binder,
  delete_binder,
  copy_meme,
  copy_render,
  copy_text,
  drop_meme,
  drop_render,
  drag_path,
  render_path,
  reveal_meme,
  save_bytes,
  save_meme_as,
  read_media,
  set_setting,
  open_main,
  dismiss_picker,
  open_picker_cmd,
  sync_outbox,
  sync_mark,
  missing_shas,
  store_blob,
  sync_apply,
  pinroll_request_code,
  pinroll_verify,
  pinroll_adopt,
  pinroll_get,
  pinroll_forget,
  list_projects,
  get_project,
  save_project,
  delete_project,
};

inline constexpr std::size_t kCommandCount = 42;

std::optional<CommandId> find_command(std::string_view name);
std::string_view command_name(CommandId id);

// The five that wait on the network or the clipboard.
bool runs_async(CommandId id);

}  // namespace ql::ipc
