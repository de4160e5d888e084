/*
 * Stores binders and their meme memberships and writes binder lists as JSON. Query, row reading
 * and JSON output all walk for_each_binder_column, so they agree on the column order without
 * naming the columns. Two marks record membership changes of shared binders: synced = 0 on a
 * binder_memes row for an addition, and a row in removals for a deletion. upsert_binder_row and
 * set_membership_row keep these marks in step with the binder's shared flag.
 */
#include "db/binders.hpp"

#include <type_traits>

#include "db/column_values.hpp"
#include "db/memes.hpp"
#include "db/unicode.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace ql::db {

namespace {

// A binder column reads and writes as a meme column does, but for the
// member list, which is stored as JSON text.
template <class T>
T binder_value(const Statement& row, int index) {
  // Chosen at compile time, so column_value is not instantiated for Json.
  if constexpr (std::is_same_v<T, util::Json>) {
    // A member list that does not parse (written by another tool) reads as empty.
    util::Json members = util::parse_json_or_discarded(row.text(index));
    return members.is_discarded() ? util::Json::array() : std::move(members);
  } else {
    return column_value<T>(row, index);
  }
}

// Writes the member list as JSON in its own right, not as a quoted string holding JSON.
template <class T>
void append_binder_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, util::Json>) {
    out += util::json_text(value);
  } else {
    append_json_value(out, value);
  }
}

// Reads by position, so the row must come from select_binders: the table's columns first, then the
// meme count at index kBinderColumnCount.
Binder binder_from_row(const Statement& row) {
  Binder b;
  for_each_binder_column([&](int index, const auto& column) {
    using Value = typename std::decay_t<decltype(column)>::Value;
    b.*column.stored = binder_value<Value>(row, index);
  });
  b.count = row.int64(kBinderColumnCount);
  return b;
}

// "SELECT b.<every column, in the table's order>, <its meme count> FROM binders b …"
std::string select_binders() {
  std::string sql = "SELECT ";
  for_each_binder_column([&sql](int, const auto& column) {
    sql += "b.";
    sql += column.name;
    sql += ", ";
  });
  // The subquery can follow directly because the loop leaves a ", " after the last column.
  // Unshared binders sort before shared ones, and created_at settles equal positions.
  return sql +
         "(SELECT COUNT(*) FROM binder_memes bm WHERE bm.binder_id = b.id) FROM binders b ORDER BY "
         "b.shared, b.position, b.created_at";
}

}  // namespace

std::vector<Binder> load_binders(Database& db) {
  static const std::string sql = select_binders();
  Statement stmt(db, sql);
  std::vector<Binder> out;
  while (stmt.step()) out.push_back(binder_from_row(stmt));
  return out;
}

void serialize_binder_list(const std::vector<Binder>& binders, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < binders.size(); ++i) {
    const Binder& b = binders[i];
    if (i > 0) out.push_back(',');
    for_each_binder_column([&](int index, const auto& column) {
      // Index 0 opens the object and later columns add a comma, so the count can always follow
      // with a comma of its own.
      out += index == 0 ? "{\"" : ",\"";
      out += column.key;
      out += "\":";
      append_binder_value(out, b.*column.stored);
    });
    out += ",\"count\":";
    util::append_json_int(out, b.count);
    out.push_back('}');
  }
  out.push_back(']');
}

std::string binder_list_json(const std::vector<Binder>& binders) {
  std::string out;
  serialize_binder_list(binders, out);
  return out;
}

void upsert_binder_row(Database& db, const BinderUpsert& binder) {
  bool existed = false;
  bool was_shared = false;
  {
    // Read before the upsert overwrites it, as the step from unshared to shared is needed at the
    // end.
    Statement stmt(db, "SELECT shared FROM binders WHERE id = ?1");
    stmt.bind(1, binder.id);
    if (stmt.step()) {
      existed = true;
      was_shared = stmt.int64(0) != 0;
    }
  }
  std::int64_t position = 1;
  {
    // One past the highest position, or 1 in an empty table. It matters for a new binder only: the
    // conflict branch leaves position and created_at as they are.
    Statement stmt(db, "SELECT COALESCE(MAX(position), 0) + 1 FROM binders");
    if (stmt.step()) position = stmt.int64(0);
  }
  // Passed on as ?10, so an update without a member list keeps the stored one, while a new row
  // starts with "[]". Owner and invite code are likewise kept when the new value is NULL.
  const bool members_given = binder.members.has_value();
  const std::string members_text =
      members_given ? util::json_text(*binder.members) : std::string("[]");
  {
    Statement stmt(db,
                   "INSERT INTO binders (id, name, emoji, shared, owner_id, invite_code, members, "
                   "position, created_at)\n"
                   "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
                   "         ON CONFLICT(id) DO UPDATE SET name = excluded.name, emoji = "
                   "excluded.emoji, shared = excluded.shared,\n"
                   "           owner_id = COALESCE(excluded.owner_id, binders.owner_id),\n"
                   "           invite_code = COALESCE(excluded.invite_code, binders.invite_code),\n"
                   "           members = CASE WHEN ?10 THEN excluded.members ELSE binders.members "
                   "END");
    stmt.bind(1, binder.id)
        .bind(2, util::trim_white_space(binder.name))
        .bind(3, binder.emoji)
        .bind(4, binder.shared)
        .bind(5, binder.owner_id)
        .bind(6, binder.invite_code)
        .bind(7, members_text)
        .bind(8, position)
        .bind(9, now_ms())
        .bind(10, members_given);
    stmt.run();
  }
  // Memberships added while the binder was unshared were stored as synced, so sharing it must mark
  // them all as pending.
  if (existed && !was_shared && binder.shared) {
    Statement stmt(db, "UPDATE binder_memes SET synced = 0 WHERE binder_id = ?1");
    stmt.bind(1, binder.id).run();
  }
}

std::vector<std::pair<std::string, std::string>> delete_binder_rows(Database& db,
                                                                    std::string_view binder_id,
                                                                    bool drop_others) {
  std::vector<std::string> dropped;
  if (drop_others) {
    // Runs before the deletes because it needs this binder's binder_memes rows. It picks memes
    // that have an owner and sit in no other binder: one that is in binders A and B survives the
    // deletion of A.
    Statement stmt(db,
                   "SELECT m.id FROM memes m JOIN binder_memes bm ON bm.meme_id = m.id\n"
                   "             WHERE bm.binder_id = ?1 AND m.owner_id IS NOT NULL\n"
                   "               AND NOT EXISTS (SELECT 1 FROM binder_memes o WHERE o.meme_id "
                   "= m.id AND o.binder_id != ?1)");
    stmt.bind(1, binder_id);
    dropped = query_strings(stmt);
  }
  {
    Statement stmt(db, "DELETE FROM binders WHERE id = ?1");
    stmt.bind(1, binder_id).run();
  }
  {
    Statement stmt(db, "DELETE FROM removals WHERE binder_id = ?1");
    stmt.bind(1, binder_id).run();
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& id : dropped) {
    // Hands the caller whatever delete_meme_row returns for a meme; ids without a result are
    // skipped.
    if (auto file = delete_meme_row(db, id)) files.push_back(std::move(*file));
  }
  return files;
}

void set_membership_row(Database& db, std::string_view binder_id, std::string_view meme_id,
                        bool member) {
  // A binder that does not exist counts as unshared.
  bool shared = false;
  {
    Statement stmt(db, "SELECT shared FROM binders WHERE id = ?1");
    stmt.bind(1, binder_id);
    if (stmt.step()) shared = stmt.int64(0) != 0;
  }
  if (member) {
    {
      // In an unshared binder the row starts as synced, in a shared one as pending. If the meme is
      // already a member, OR IGNORE keeps its old added_at and synced.
      Statement stmt(db,
                     "INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at, synced) "
                     "VALUES (?1, ?2, ?3, ?4)");
      stmt.bind(1, binder_id).bind(2, meme_id).bind(3, now_ms()).bind(4, !shared).run();
    }
    // Adding the meme again cancels a removal that was recorded earlier.
    Statement stmt(db, "DELETE FROM removals WHERE binder_id = ?1 AND meme_id = ?2");
    stmt.bind(1, binder_id).bind(2, meme_id).run();
    return;
  }
  std::int64_t deleted = 0;
  {
    Statement stmt(db, "DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2");
    deleted = stmt.bind(1, binder_id).bind(2, meme_id).run();
  }
  // Recorded only when a row was really deleted, so removing a meme that was not a member leaves
  // no trace.
  if (shared && deleted == 1) {
    Statement stmt(db, "INSERT OR IGNORE INTO removals (binder_id, meme_id) VALUES (?1, ?2)");
    stmt.bind(1, binder_id).bind(2, meme_id).run();
  }
}

}  // namespace ql::db
