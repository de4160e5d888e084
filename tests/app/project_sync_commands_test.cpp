/*
 * Checks two groups of commands: saved projects, and the outbox that lists what has yet to be
 * synced for shared binders. The sync test walks one meme through its states in order, each step
 * building on the rows the last one left: pending, marked, removed and marked again.
 */
#include <thread>

#include "app_fixture.hpp"

namespace ql::app {
namespace {

using ipc::Json;
using testing::AppTest;

TEST_F(AppTest, ProjectSaveKeepsCreatedAtAndThumb) {
  EXPECT_EQ(ok("list_projects"), Json::array());
  ok("save_project", R"({"id":"p1","name":"One","doc":"{\"layers\":[]}","thumb":"data:x"})");
  // The times are compared in milliseconds, so the pauses keep the saves from sharing one.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  ok("save_project", R"({"id":"p2","name":"Two","doc":"{}"})");
  // p2 was saved last and leads the list, which puts p1 at index 1.
  const std::int64_t created = ok("list_projects")[1]["createdAt"];
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // A null thumb keeps the stored one, the name is not trimmed, and the doc is kept as plain text
  // without being parsed.
  ok("save_project", R"({"id":"p1","name":" One again ","doc":"not json","thumb":null})");
  const Json list = ok("list_projects");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "p1");
  EXPECT_EQ(list[0]["name"], " One again ");
  EXPECT_EQ(list[0]["thumb"], "data:x");
  EXPECT_EQ(list[0]["createdAt"], created);
  EXPECT_GT(list[0]["updatedAt"].get<std::int64_t>(), created);
  // The raw body shows the real key order, which parsing would lose; the 35 characters end just
  // inside the key after name.
  EXPECT_EQ(call("list_projects").body.substr(0, 35), R"([{"id":"p1","name":" One again ","t)");
  EXPECT_EQ(ok("get_project", R"({"id":"p1"})"), "not json");
  EXPECT_TRUE(ok("get_project", R"({"id":"zz"})").is_null());
  EXPECT_TRUE(ok("delete_project", R"({"id":"zz"})").is_null());
  ok("delete_project", R"({"id":"p1"})");
  EXPECT_EQ(ok("list_projects").size(), 1u);
  // Project commands leave the library's memes alone and send no change event.
  EXPECT_EQ(changed(), 0u);
}

TEST_F(AppTest, OutboxOfEmptyLibrary) {
  EXPECT_EQ(call("sync_outbox").body, R"({"additions":[],"removals":[],"dirty":[]})");
}

TEST_F(AppTest, OutboxListsPendingWorkOfSharedBindersOnly) {
  insert("m1");
  insert("m2");
  ok("upsert_binder", R"({"binder":{"id":"s1","name":"S1","shared":true}})");
  ok("upsert_binder", R"({"binder":{"id":"s2","name":"S2","shared":true}})");
  ok("upsert_binder", R"({"binder":{"id":"l","name":"L"}})");
  ok("set_membership", R"({"binderId":"s1","memeId":"m1","member":true})");
  ok("set_membership", R"({"binderId":"s2","memeId":"m1","member":true})");
  ok("set_membership", R"({"binderId":"l","memeId":"m2","member":true})");
  // Forces the local binder's row to look unsent, so only the binder not being shared can keep it
  // out of the outbox.
  exec("UPDATE binder_memes SET synced = 0 WHERE binder_id = 'l'");
  ok("update_meme", R"({"id":"m1","patch":{"title":"x"}})");
  ok("update_meme", R"({"id":"m2","patch":{"title":"y"}})");
  Json outbox = ok("sync_outbox");
  // m1 is waiting in both s1 and s2. Both memes were edited, but m2 is in no shared binder, so it
  // is not listed as dirty.
  EXPECT_EQ(outbox["additions"].size(), 2u);
  EXPECT_EQ(outbox["dirty"], Json::array({"m1"}));

  ok("sync_mark", R"({"binderId":"s1","memeId":"m1","op":"added"})");
  // A rejected addition drops the membership itself, and the counts below show that it leaves no
  // removal to send.
  ok("sync_mark", R"({"binderId":"s2","memeId":"m1","op":"rejected"})");
  ok("sync_mark", R"({"binderId":"","memeId":"m1","op":"clean"})");
  outbox = ok("sync_outbox");
  // Parsing sorts the keys by name, so dirty comes before removals here, unlike in the raw body.
  EXPECT_EQ(outbox.dump(), R"({"additions":[],"dirty":[],"removals":[]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM binder_memes WHERE binder_id = 's2'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);

  ok("set_membership", R"({"binderId":"s1","memeId":"m1","member":false})");
  // Each removal is a pair of binder id and then meme id, and stays listed until it is marked
  // removed.
  EXPECT_EQ(ok("sync_outbox")["removals"], Json::parse(R"([["s1","m1"]])"));
  ok("sync_mark", R"({"binderId":"s1","memeId":"m1","op":"removed"})");
  EXPECT_TRUE(ok("sync_outbox")["removals"].empty());
}

TEST_F(AppTest, SyncMarkUnknownOpChangesNothing) {
  insert("m");
  exec("UPDATE memes SET dirty = 1");
  // The op is matched by exact case, so "Clean" is not "clean".
  EXPECT_EQ(error("sync_mark", R"({"binderId":"","memeId":"m","op":"Clean"})"), "unknown op");
  EXPECT_EQ(count("SELECT dirty FROM memes"), 1);
  // A known op on a pair that does not exist still succeeds with null.
  EXPECT_TRUE(ok("sync_mark", R"({"binderId":"x","memeId":"y","op":"added"})").is_null());
}

}  // namespace
}  // namespace ql::app
