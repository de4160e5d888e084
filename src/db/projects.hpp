// Studio projects: each a stored document with its name and thumbnail. All
// functions run while the caller holds conn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"

namespace ql::db {

struct ProjectSave {
  std::string id, name, doc;
  std::optional<std::string> thumb;  // kept as stored when absent
};

// [{"id","name","thumb","createdAt","updatedAt"}, …], the latest change first.
std::string project_list_json(Database& db);
std::optional<std::string> get_project_doc(Database& db, std::string_view id);
// Inserts the project, or replaces its name and document; `now` is its
// update time (and its creation time when new).
void save_project_row(Database& db, const ProjectSave& project, std::int64_t now);
void delete_project_row(Database& db, std::string_view id);

}  // namespace ql::db
