// Binders and memberships. All functions run while the caller holds conn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "util/json.hpp"

namespace ql::db {

// The binder record the page receives. Its columns are listed once, in
// kBinderColumns below; `count` (its memes) comes after them in the JSON.
struct Binder {
  std::string id, name, emoji;
  bool shared = false;
  std::optional<std::string> owner_id, invite_code;
  util::Json members = util::Json::array();
  std::int64_t cursor = 0, position = 0, created_at = 0, count = 0;
};

// One column of the binders table: its name in SQL, its key in the page's
// JSON and the member a read row fills.
template <class T>
struct BinderColumn {
  using Value = T;
  std::string_view name;
  std::string_view key;
  T Binder::*stored;

  // As the schema declares the column; a bool is stored as 0 or 1, the
  // member list as JSON text.
  static constexpr bool nullable = std::is_same_v<T, std::optional<std::string>>;
  static constexpr bool is_text =
      std::is_same_v<T, std::string> || nullable || std::is_same_v<T, util::Json>;
  static constexpr std::string_view sql_type = is_text ? "TEXT" : "INTEGER";
};

// The one list of the binders table's columns, in the schema's order, which
// is also the order of the keys in a binder's JSON. The SELECT list, the
// row reader and the JSON writer follow it; tests/db checks it against the
// schema.
// clang-format off
inline constexpr std::tuple kBinderColumns{
    //           column         JSON key        read into
    BinderColumn{"id",          "id",           &Binder::id},
    BinderColumn{"name",        "name",         &Binder::name},
    BinderColumn{"emoji",       "emoji",        &Binder::emoji},
    BinderColumn{"shared",      "shared",       &Binder::shared},
    BinderColumn{"owner_id",    "ownerId",      &Binder::owner_id},
    BinderColumn{"invite_code", "inviteCode",   &Binder::invite_code},
    BinderColumn{"members",     "members",      &Binder::members},
    BinderColumn{"cursor",      "cursor",       &Binder::cursor},
    BinderColumn{"position",    "position",     &Binder::position},
    BinderColumn{"created_at",  "createdAt",    &Binder::created_at},
};
// clang-format on

inline constexpr int kBinderColumnCount =
    static_cast<int>(std::tuple_size_v<decltype(kBinderColumns)>);

// Calls f(index, column) for every column, in the table's order.
template <class F>
constexpr void for_each_binder_column(F&& f) {
  std::apply(
      [&f](const auto&... column) {
        int index = 0;
        (f(index++, column), ...);
      },
      kBinderColumns);
}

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
