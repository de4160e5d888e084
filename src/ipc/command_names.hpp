// The commands the page calls, listed once. Each line gives the command's
// name, which is also its CommandId and, as cmd_<name>, its body in
// src/app, and whether it runs here or as a task (the ones that wait on the
// network or the clipboard). Matching compares only the names of the
// call's length, byte for byte, without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// X(name, here | task), one line per command.
#define QL_IPC_COMMANDS(X)      \
  X(bootstrap, here)            \
  X(list_memes, here)           \
  X(list_binders, here)         \
  X(ingest_bytes, here)         \
  X(ingest_paths, here)         \
  X(ingest_url, task)           \
  X(ingest_clipboard, task)     \
  X(update_meme, here)          \
  X(delete_meme, here)          \
  X(save_thumb, here)           \
  X(set_membership, here)       \
  X(upsert_binder, here)        \
  X(delete_binder, here)        \
  X(copy_meme, here)            \
  X(copy_render, here)          \
  X(copy_text, here)            \
  X(drop_meme, here)            \
  X(drop_render, here)          \
  X(drag_path, here)            \
  X(render_path, here)          \
  X(reveal_meme, here)          \
  X(save_bytes, here)           \
  X(save_meme_as, here)         \
  X(read_media, here)           \
  X(set_setting, here)          \
  X(open_main, here)            \
  X(dismiss_picker, here)       \
  X(open_picker_cmd, here)      \
  X(sync_outbox, here)          \
  X(sync_mark, here)            \
  X(missing_shas, here)         \
  X(store_blob, here)           \
  X(sync_apply, here)           \
  X(pinroll_request_code, task) \
  X(pinroll_verify, task)       \
  X(pinroll_adopt, here)        \
  X(pinroll_get, task)          \
  X(pinroll_forget, here)       \
  X(list_projects, here)        \
  X(get_project, here)          \
  X(save_project, here)         \
  X(delete_project, here)

namespace ql::ipc {

enum class CommandId {
#define QL_IPC_ENUMERATOR(command, runs) command,
  QL_IPC_COMMANDS(QL_IPC_ENUMERATOR)
#undef QL_IPC_ENUMERATOR
};

enum class Runs { here, task };

struct CommandInfo {
  std::string_view name;
  Runs runs;
};

// Indexed by CommandId.
inline constexpr std::array kCommands = {
#define QL_IPC_INFO(command, runs) CommandInfo{#command, Runs::runs},
    QL_IPC_COMMANDS(QL_IPC_INFO)
#undef QL_IPC_INFO
};

inline constexpr std::size_t kCommandCount = kCommands.size();

std::optional<CommandId> find_command(std::string_view name);
std::string_view command_name(CommandId id);

// True for the commands that run as a task.
bool runs_async(CommandId id);

}  // namespace ql::ipc
