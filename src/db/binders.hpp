// Binders and memberships. All functions run while the caller holds conn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "util/json.hpp"

namespace ql::db {

struct Binder {
  std::string id, name, emoji;
  bool shared = false;
  std::optional<std::string> owner_id, invite_code;
  util::Json members = util::Json::array();
  std::int64_t cursor = 0, position = 0, created_at = 0, count = 0;
};

struct BinderUpsert {
  std::string id, name;
  std::string emoji;    // default empty, always written
  bool shared = false;  // default false, always written
  std::optional<std::string> owner_id, invite_code;
  std::optional<util::Json> members;  // kept as stored when absent
};

std::vector<Binder> load_binders(Database& db);
void serialize_binder_list(const std::vector<Binder>& binders, std::string& out);
std::string binder_list_json(const std::vector<Binder>& binders);
void upsert_binder_row(Database& db, const BinderUpsert& binder);
// (sha256, ext) pairs whose media files the caller deletes while holding conn.
std::vector<std::pair<std::string, std::string>> delete_binder_rows(Database& db,
                                                                    std::string_view binder_id,
                                                                    bool drop_others);
void set_membership_row(Database& db, std::string_view binder_id, std::string_view meme_id,
                        bool member);

}  // namespace ql::db
