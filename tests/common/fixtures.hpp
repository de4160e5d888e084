// Rows the tests of every layer seed their libraries with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/binders.hpp"
#include "db/memes.hpp"

namespace ql::fixtures {

// A small PNG meme titled "t"; an empty `sha` stands for 64 a's.
inline db::NewMeme meme_row(std::string id, std::string sha = "", std::int64_t created = 1000,
                            std::optional<std::string> owner = std::nullopt) {
  db::NewMeme m;
  m.id = std::move(id);
  m.sha256 = sha.empty() ? std::string(64, 'a') : std::move(sha);
  m.kind = "image";
  m.mime = "image/png";
  m.ext = "png";
  m.bytes = 10;
  m.title = "t";
  m.created_at = created;
  m.owner_id = std::move(owner);
  return m;
}

// A binder named by its id.
inline db::BinderUpsert binder_row(std::string id, bool shared = false) {
  db::BinderUpsert b;
  b.id = id;
  b.name = std::move(id);
  b.shared = shared;
  return b;
}

}  // namespace ql::fixtures
