/*
 * Connects the page's clipboard and picker commands to the functions that do the work. Each
 * command decodes its arguments, calls them in a fixed order and answers null or their result; an
 * exception from any step skips the steps after it.
 */
#include "app/app.hpp"
#include "app/clipboard.hpp"
#include "app/commands.hpp"
#include "app/paste.hpp"
#include "app/picker.hpp"
#include "ipc/args.hpp"

namespace ql::app {

ipc::Answer cmd_ingest_clipboard(App& app, const ipc::Call& call) {
  auto binder = ipc::Args(call).optional_text("binderId");
  return ipc::Answer::json_text(db::meme_list_json(read_clipboard(app, binder)));
}

ipc::Answer cmd_copy_meme(App& app, const ipc::Call& call) {
  copy_meme_to_clipboard(app, ipc::Args(call).text("id"));
  return ipc::Answer::null();
}

ipc::Answer cmd_copy_render(App& app, const ipc::Call& call) {
  copy_render_to_clipboard(app, call);
  return ipc::Answer::null();
}

ipc::Answer cmd_copy_text(App& app, const ipc::Call& call) {
  std::string text = ipc::Args(call).text("text");
  // A desktop without a clipboard is reported with the same text as a busy one.
  if (!app.desktop().clipboard) throw ipc::CommandError(std::string(kBusyText));
  write_clipboard_text(*app.desktop().clipboard, text);
  return ipc::Answer::null();
}

ipc::Answer cmd_drop_meme(App& app, const ipc::Call& call) {
  // The copy comes first because the paste relies on what is on the clipboard; if it throws,
  // nothing is pasted.
  copy_meme_to_clipboard(app, ipc::Args(call).text("id"));
  return ipc::Answer::json(paste_into_previous(app));
}

ipc::Answer cmd_drop_render(App& app, const ipc::Call& call) {
  copy_render_to_clipboard(app, call);
  return ipc::Answer::json(paste_into_previous(app));
}

ipc::Answer cmd_open_main(App& app, const ipc::Call& call) {
  auto view = ipc::Args(call).optional_text("view");
  hide_picker(app);
  // Unlike cmd_dismiss_picker, this doesn't give the foreground back: the stored window and erase
  // count are zeroed, and main is shown instead.
  exchange_previous_window(0);
  store_erase_count(0);
  show_main(app);
  if (view) app.emit_to_main("navigate", *view);
  return ipc::Answer::null();
}

ipc::Answer cmd_dismiss_picker(App& app, const ipc::Call& /*call*/) {
  hide_picker(app);
  restore_foreground(app);
  return ipc::Answer::null();
}

ipc::Answer cmd_open_picker_cmd(App& app, const ipc::Call& /*call*/) {
  open_picker(app, 0);
  return ipc::Answer::null();
}

}  // namespace ql::app
