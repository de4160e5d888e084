/*
 * Lists, reads, saves and deletes projects through the db functions, holding the library
 * connection for each access. The two reads release it before the answer is built; saving and
 * deleting keep it until they return, and neither announces a library change.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "db/projects.hpp"
#include "ipc/args.hpp"
#include "util/json.hpp"

namespace ql::app {

using ipc::Answer;

Answer cmd_list_projects(App& app, const ipc::Call& /*call*/) {
  std::string out;
  {
    auto conn = app.state().conn();
    out = db::project_list_json(conn.db());
  }
  return Answer::json_text(std::move(out));
}

Answer cmd_get_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  std::optional<std::string> doc;
  {
    auto conn = app.state().conn();
    doc = db::get_project_doc(conn.db(), id);
  }
  std::string out;
  // The document is text, so it goes out as one escaped JSON string, not as a nested object.
  util::append_json_string(out, doc);
  return Answer::json_text(std::move(out));
}

Answer cmd_save_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  db::ProjectSave project;
  project.id = args.text("id");
  project.name = args.text("name");
  project.doc = args.text("doc");
  project.thumb = args.optional_text("thumb");
  auto conn = app.state().conn();
  // The save time is taken here, not from the caller.
  db::save_project_row(conn.db(), project, db::now_ms());
  return Answer::null();
}

Answer cmd_delete_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  auto conn = app.state().conn();
  db::delete_project_row(conn.db(), id);
  return Answer::null();
}

}  // namespace ql::app
