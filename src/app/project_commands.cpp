#include "app/app.hpp"
#include "app/commands.hpp"
#include "db/database.hpp"
#include "ipc/args.hpp"
#include "util/json.hpp"

namespace ql::app {

using ipc::Answer;

Answer cmd_list_projects(App& app, const ipc::Call& /*call*/) {
  std::string out = "[";
  {
    auto conn = app.state().conn();
    db::Statement stmt(conn.db(),
                       "SELECT id, name, thumb, created_at, updated_at FROM projects ORDER BY "
                       "updated_at DESC");
    bool first = true;
    while (stmt.step()) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"id\":";
      util::append_json_string(out, stmt.text(0));
      out += ",\"name\":";
      util::append_json_string(out, stmt.text(1));
      out += ",\"thumb\":";
      util::append_json_string(out, stmt.optional_text(2));
      out += ",\"createdAt\":";
      util::append_json_int(out, stmt.int64(3));
      out += ",\"updatedAt\":";
      util::append_json_int(out, stmt.int64(4));
      out.push_back('}');
    }
  }
  out.push_back(']');
  return Answer::json_text(std::move(out));
}

Answer cmd_get_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  std::optional<std::string> doc;
  {
    auto conn = app.state().conn();
    db::Statement stmt(conn.db(), "SELECT doc FROM projects WHERE id = ?1");
    stmt.bind(1, id);
    if (stmt.step()) doc = stmt.text(0);
  }
  std::string out;
  util::append_json_string(out, doc);
  return Answer::json_text(std::move(out));
}

Answer cmd_save_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  const std::string name = args.text("name");
  const std::string doc = args.text("doc");
  const std::optional<std::string> thumb = args.optional_text("thumb");
  auto conn = app.state().conn();
  db::Statement stmt(conn.db(),
                     "INSERT INTO projects (id, name, doc, thumb, created_at, updated_at) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?5)\n"
                     "         ON CONFLICT(id) DO UPDATE SET name = excluded.name, doc = "
                     "excluded.doc,\n"
                     "           thumb = COALESCE(excluded.thumb, projects.thumb), updated_at = "
                     "excluded.updated_at");
  stmt.bind(1, id).bind(2, name).bind(3, doc).bind(4, thumb).bind(5, db::now_ms()).run();
  return Answer::null();
}

Answer cmd_delete_project(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  auto conn = app.state().conn();
  db::Statement stmt(conn.db(), "DELETE FROM projects WHERE id = ?1");
  stmt.bind(1, id).run();
  return Answer::null();
}

}  // namespace ql::app
