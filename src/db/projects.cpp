/*
 * Reads and writes the projects table through prepared statements. The list is built straight into
 * JSON text, leaving out the document, which is fetched separately by id. Saving is a single
 * upsert, so new and existing projects take the same path.
 */
#include "db/projects.hpp"

#include "util/json.hpp"

namespace ql::db {

std::string project_list_json(Database& db) {
  std::string out = "[";
  Statement stmt(db,
                 "SELECT id, name, thumb, created_at, updated_at FROM projects ORDER BY "
                 "updated_at DESC");
  // The comma goes before each row but the first, so an empty table gives "[]".
  bool first = true;
  while (stmt.step()) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"id\":";
    util::append_json_string(out, stmt.text(0));
    out += ",\"name\":";
    util::append_json_string(out, stmt.text(1));
    out += ",\"thumb\":";
    // The thumb column may be NULL, hence the optional read; name and id are NOT NULL.
    util::append_json_string(out, stmt.optional_text(2));
    out += ",\"createdAt\":";
    util::append_json_int(out, stmt.int64(3));
    out += ",\"updatedAt\":";
    util::append_json_int(out, stmt.int64(4));
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> get_project_doc(Database& db, std::string_view id) {
  Statement stmt(db, "SELECT doc FROM projects WHERE id = ?1");
  stmt.bind(1, id);
  if (stmt.step()) return stmt.text(0);
  return std::nullopt;
}

void save_project_row(Database& db, const ProjectSave& project, std::int64_t now) {
  // On a conflict created_at is not in the SET list, so the first save's time stays although ?5
  // fills both columns on insert. COALESCE means that saving without a thumb cannot clear a stored
  // one.
  Statement stmt(db,
                 "INSERT INTO projects (id, name, doc, thumb, created_at, updated_at) VALUES "
                 "(?1, ?2, ?3, ?4, ?5, ?5)\n"
                 "         ON CONFLICT(id) DO UPDATE SET name = excluded.name, doc = "
                 "excluded.doc,\n"
                 "           thumb = COALESCE(excluded.thumb, projects.thumb), updated_at = "
                 "excluded.updated_at");
  stmt.bind(1, project.id)
      .bind(2, project.name)
      .bind(3, project.doc)
      .bind(4, project.thumb)
      .bind(5, now)
      .run();
}

void delete_project_row(Database& db, std::string_view id) {
  Statement stmt(db, "DELETE FROM projects WHERE id = ?1");
  stmt.bind(1, id).run();
}

}  // namespace ql::db
