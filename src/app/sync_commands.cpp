/*
 * Reports which local changes still have to be sent to shared binders, and records the outcome of
 * sending each one. The outbox command only reads: it gathers unsynced additions, recorded
 * removals and edited memes into one JSON object. The mark command then clears a single entry, and
 * what isn't marked turns up again in the next outbox.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "db/database.hpp"
#include "ipc/args.hpp"
#include "util/json.hpp"

namespace ql::app {

namespace {

// Writes an array of two-element arrays, such as [["b1","m1"],["b1","m2"]], and [] for no pairs.
// The strings go through the JSON escaper, since the text is put together by hand.
void append_pairs(std::string& out, const std::vector<std::pair<std::string, std::string>>& pairs) {
  out.push_back('[');
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('[');
    util::append_json_string(out, pairs[i].first);
    out.push_back(',');
    util::append_json_string(out, pairs[i].second);
    out.push_back(']');
  }
  out.push_back(']');
}

}  // namespace

// The three queries share one connection, which is given back before the JSON is built. With
// nothing to send, the answer still has all three keys, each with an empty array.
ipc::Answer cmd_sync_outbox(App& app, const ipc::Call& /*call*/) {
  std::vector<std::pair<std::string, std::string>> additions, removals;
  std::vector<std::string> dirty;
  {
    auto conn = app.state().conn();
    {
      db::Statement stmt(conn.db(),
                         "SELECT bm.binder_id, bm.meme_id FROM binder_memes bm JOIN binders b ON "
                         "b.id = bm.binder_id\n"
                         "         WHERE b.shared = 1 AND bm.synced = 0");
      additions = db::query_string_pairs(stmt);
    }
    {
      db::Statement stmt(conn.db(), "SELECT binder_id, meme_id FROM removals");
      removals = db::query_string_pairs(stmt);
    }
    // A meme may sit in several shared binders, and the join gives one row for each; DISTINCT
    // lists it once.
    db::Statement stmt(conn.db(),
                       "SELECT DISTINCT m.id FROM memes m JOIN binder_memes bm ON bm.meme_id = "
                       "m.id JOIN binders b ON b.id = bm.binder_id\n"
                       "         WHERE m.dirty = 1 AND b.shared = 1");
    dirty = db::query_strings(stmt);
  }
  std::string out = "{\"additions\":";
  append_pairs(out, additions);
  out += ",\"removals\":";
  append_pairs(out, removals);
  out += ",\"dirty\":[";
  for (std::size_t i = 0; i < dirty.size(); ++i) {
    if (i > 0) out.push_back(',');
    util::append_json_string(out, dirty[i]);
  }
  out += "]}";
  return ipc::Answer::json_text(std::move(out));
}

// Each op maps to one fixed statement, with the ids bound as parameters. A row that is already
// gone or already marked simply matches nothing, so repeating a mark leaves the same state.
ipc::Answer cmd_sync_mark(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string binder_id = args.text("binderId");
  const std::string meme_id = args.text("memeId");
  const std::string op = args.text("op");
  const char* sql = nullptr;
  if (op == "added") {
    sql = "UPDATE binder_memes SET synced = 1 WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "removed") {
    sql = "DELETE FROM removals WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "rejected") {
    // Drops the local link itself, so the meme leaves that binder and the pair is no longer listed
    // as an addition.
    sql = "DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "clean") {
    sql = "UPDATE memes SET dirty = 0 WHERE id = ?1";
  } else {
    throw ipc::CommandError("unknown op");
  }
  auto conn = app.state().conn();
  db::Statement stmt(conn.db(), sql);
  // The "clean" statement has a single parameter, and it is the meme, not the binder. The other
  // three take the binder first.
  if (op == "clean") {
    stmt.bind(1, meme_id);
  } else {
    stmt.bind(1, binder_id).bind(2, meme_id);
  }
  stmt.run();
  return ipc::Answer::null();
}

}  // namespace ql::app
