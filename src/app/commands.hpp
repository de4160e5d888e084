// The bodies of the 42 commands, one function each, grouped by area in
// <area>_commands.cpp. Each decodes its own arguments (ipc::Args), does its
// work and returns its answer, or throws to reject the call with a text.
#pragma once

#include <array>

#include "ipc/call.hpp"
#include "ipc/dispatcher.hpp"

namespace ql::app {

class App;

// library_commands.cpp
ipc::Answer cmd_bootstrap(App& app, const ipc::Call& call);
ipc::Answer cmd_list_memes(App& app, const ipc::Call& call);
ipc::Answer cmd_list_binders(App& app, const ipc::Call& call);
ipc::Answer cmd_update_meme(App& app, const ipc::Call& call);
ipc::Answer cmd_delete_meme(App& app, const ipc::Call& call);
ipc::Answer cmd_set_membership(App& app, const ipc::Call& call);
ipc::Answer cmd_upsert_binder(App& app, const ipc::Call& call);
ipc::Answer cmd_delete_binder(App& app, const ipc::Call& call);

// settings_commands.cpp
ipc::Answer cmd_set_setting(App& app, const ipc::Call& call);

// project_commands.cpp
ipc::Answer cmd_list_projects(App& app, const ipc::Call& call);
ipc::Answer cmd_get_project(App& app, const ipc::Call& call);
ipc::Answer cmd_save_project(App& app, const ipc::Call& call);
ipc::Answer cmd_delete_project(App& app, const ipc::Call& call);

// sync_commands.cpp
ipc::Answer cmd_sync_outbox(App& app, const ipc::Call& call);
ipc::Answer cmd_sync_mark(App& app, const ipc::Call& call);

// sync_media_commands.cpp
ipc::Answer cmd_missing_shas(App& app, const ipc::Call& call);
ipc::Answer cmd_store_blob(App& app, const ipc::Call& call);
ipc::Answer cmd_sync_apply(App& app, const ipc::Call& call);

// ingest_commands.cpp
ipc::Answer cmd_ingest_bytes(App& app, const ipc::Call& call);
ipc::Answer cmd_ingest_paths(App& app, const ipc::Call& call);

// file_commands.cpp
ipc::Answer cmd_save_thumb(App& app, const ipc::Call& call);
ipc::Answer cmd_drag_path(App& app, const ipc::Call& call);
ipc::Answer cmd_render_path(App& app, const ipc::Call& call);
ipc::Answer cmd_save_bytes(App& app, const ipc::Call& call);
ipc::Answer cmd_save_meme_as(App& app, const ipc::Call& call);
ipc::Answer cmd_read_media(App& app, const ipc::Call& call);
ipc::Answer cmd_reveal_meme(App& app, const ipc::Call& call);

// collect_commands.cpp
ipc::Answer cmd_ingest_url(App& app, const ipc::Call& call);

// pinroll_commands.cpp
ipc::Answer cmd_pinroll_request_code(App& app, const ipc::Call& call);
ipc::Answer cmd_pinroll_verify(App& app, const ipc::Call& call);
ipc::Answer cmd_pinroll_adopt(App& app, const ipc::Call& call);
ipc::Answer cmd_pinroll_get(App& app, const ipc::Call& call);
ipc::Answer cmd_pinroll_forget(App& app, const ipc::Call& call);

// desktop_commands.cpp
ipc::Answer cmd_ingest_clipboard(App& app, const ipc::Call& call);
ipc::Answer cmd_copy_meme(App& app, const ipc::Call& call);
ipc::Answer cmd_copy_render(App& app, const ipc::Call& call);
ipc::Answer cmd_copy_text(App& app, const ipc::Call& call);
ipc::Answer cmd_drop_meme(App& app, const ipc::Call& call);
ipc::Answer cmd_drop_render(App& app, const ipc::Call& call);
ipc::Answer cmd_open_main(App& app, const ipc::Call& call);
ipc::Answer cmd_dismiss_picker(App& app, const ipc::Call& call);
ipc::Answer cmd_open_picker_cmd(App& app, const ipc::Call& call);

// The handlers in CommandId order.
std::array<ipc::Handler, ipc::kCommandCount> command_table(App& app);

}  // namespace ql::app
