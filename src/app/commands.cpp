#include "app/commands.hpp"

namespace ql::app {

std::array<ipc::Handler, ipc::kCommandCount> command_table(App& app) {
  using ipc::CommandId;
  std::array<ipc::Handler, ipc::kCommandCount> t;
  auto bind = [&app](auto fn) {
    return [&app, fn](const ipc::Call& call) { return fn(app, call); };
  };
  t[static_cast<std::size_t>(CommandId::bootstrap)] = bind(cmd_bootstrap);
  t[static_cast<std::size_t>(CommandId::list_memes)] = bind(cmd_list_memes);
  t[static_cast<std::size_t>(CommandId::list_binders)] = bind(cmd_list_binders);
  t[static_cast<std::size_t>(CommandId::ingest_bytes)] = bind(cmd_ingest_bytes);
  t[static_cast<std::size_t>(CommandId::ingest_paths)] = bind(cmd_ingest_paths);
  t[static_cast<std::size_t>(CommandId::ingest_url)] = bind(cmd_ingest_url);
  t[static_cast<std::size_t>(CommandId::ingest_clipboard)] = bind(cmd_ingest_clipboard);
  t[static_cast<std::size_t>(CommandId::update_meme)] = bind(cmd_update_meme);
  t[static_cast<std::size_t>(CommandId::delete_meme)] = bind(cmd_delete_meme);
  t[static_cast<std::size_t>(CommandId::save_thumb)] = bind(cmd_save_thumb);
  t[static_cast<std::size_t>(CommandId::set_membership)] = bind(cmd_set_membership);
  t[static_cast<std::size_t>(CommandId::upsert_binder)] = bind(cmd_upsert_binder);
  t[static_cast<std::size_t>(CommandId::delete_binder)] = bind(cmd_delete_binder);
  t[static_cast<std::size_t>(CommandId::copy_meme)] = bind(cmd_copy_meme);
  t[static_cast<std::size_t>(CommandId::copy_render)] = bind(cmd_copy_render);
  t[static_cast<std::size_t>(CommandId::copy_text)] = bind(cmd_copy_text);
  t[static_cast<std::size_t>(CommandId::drop_meme)] = bind(cmd_drop_meme);
  t[static_cast<std::size_t>(CommandId::drop_render)] = bind(cmd_drop_render);
  t[static_cast<std::size_t>(CommandId::drag_path)] = bind(cmd_drag_path);
  t[static_cast<std::size_t>(CommandId::render_path)] = bind(cmd_render_path);
  t[static_cast<std::size_t>(CommandId::reveal_meme)] = bind(cmd_reveal_meme);
  t[static_cast<std::size_t>(CommandId::save_bytes)] = bind(cmd_save_bytes);
  t[static_cast<std::size_t>(CommandId::save_meme_as)] = bind(cmd_save_meme_as);
  t[static_cast<std::size_t>(CommandId::read_media)] = bind(cmd_read_media);
  t[static_cast<std::size_t>(CommandId::set_setting)] = bind(cmd_set_setting);
  t[static_cast<std::size_t>(CommandId::open_main)] = bind(cmd_open_main);
  t[static_cast<std::size_t>(CommandId::dismiss_picker)] = bind(cmd_dismiss_picker);
  t[static_cast<std::size_t>(CommandId::open_picker_cmd)] = bind(cmd_open_picker_cmd);
  t[static_cast<std::size_t>(CommandId::sync_outbox)] = bind(cmd_sync_outbox);
  t[static_cast<std::size_t>(CommandId::sync_mark)] = bind(cmd_sync_mark);
  t[static_cast<std::size_t>(CommandId::missing_shas)] = bind(cmd_missing_shas);
  t[static_cast<std::size_t>(CommandId::store_blob)] = bind(cmd_store_blob);
  t[static_cast<std::size_t>(CommandId::sync_apply)] = bind(cmd_sync_apply);
  t[static_cast<std::size_t>(CommandId::pinroll_request_code)] = bind(cmd_pinroll_request_code);
  t[static_cast<std::size_t>(CommandId::pinroll_verify)] = bind(cmd_pinroll_verify);
  t[static_cast<std::size_t>(CommandId::pinroll_adopt)] = bind(cmd_pinroll_adopt);
  t[static_cast<std::size_t>(CommandId::pinroll_get)] = bind(cmd_pinroll_get);
  t[static_cast<std::size_t>(CommandId::pinroll_forget)] = bind(cmd_pinroll_forget);
  t[static_cast<std::size_t>(CommandId::list_projects)] = bind(cmd_list_projects);
  t[static_cast<std::size_t>(CommandId::get_project)] = bind(cmd_get_project);
  t[static_cast<std::size_t>(CommandId::save_project)] = bind(cmd_save_project);
  t[static_cast<std::size_t>(CommandId::delete_project)] = bind(cmd_delete_project);
  return t;
}

}  // namespace ql::app
