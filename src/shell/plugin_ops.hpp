// What the files that answer extension operations share: how an operation
// reads its arguments and answers, and the operations kept in files of
// their own (dialogs.cpp, drag_out.cpp, updates.cpp).
#pragma once

#include <string>

#include "shell/internal.hpp"

namespace ql::shell {

inline HttpAnswer value(const ipc::Json& v) {
  return {200, "application/json", util::json_text(v)};
}
inline HttpAnswer failure(std::string text) {
  return error_answer(400, std::move(text));
}

// Options come either at the top level or under "options".
inline const ipc::Json& options_of(const ipc::Json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object())
    return args["options"];
  return args;
}

inline std::string text_arg(const ipc::Json& o, const char* key) {
  if (o.is_object() && o.contains(key) && o[key].is_string()) return o[key].get<std::string>();
  return {};
}

inline bool bool_arg(const ipc::Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

// dialogs.cpp: "plugin:dialog|open" (save false) and "plugin:dialog|save".
void file_dialog(ShellWindow& w, bool save, const ipc::Json& args, Reply reply);

// drag_out.cpp: "plugin:drag|start_drag", with its options.
void start_drag(Shell& shell, ShellWindow& w, const ipc::Json& args, Reply reply);

// updates.cpp: "plugin:updater|check" and "plugin:updater|download_and_install".
void updater_check(Shell& shell, Reply reply);
void updater_install(Shell& shell, ShellWindow& w, const ipc::Json& args, Reply reply);

}  // namespace ql::shell
