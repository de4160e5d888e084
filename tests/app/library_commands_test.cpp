/*
 * Runs the library's commands by name with JSON arguments and checks the answer, the rows left in
 * the database and the number of "library-changed" events. The AppTest cases share the fixture's
 * App on a fresh folder, and rows are sometimes set by SQL to reach states that the commands would
 * not give directly. The AppStateOpen cases need no App: they prepare a database file by hand and
 * check how opening it fails.
 */
#include <fstream>

#include "app_fixture.hpp"
#include "db/schema.hpp"

namespace ql::app {
namespace {

using ipc::Json;
using testing::AppTest;

TEST_F(AppTest, BootstrapOfANewLibrary) {
  const ipc::Answer a = call("bootstrap");
  ASSERT_TRUE(a.ok()) << a.body;
  // Dumping the folder as JSON quotes and escapes it just as the answer does, so the whole body
  // can be compared as text, key order included.
  const std::string media = Json((dir_ / "media").string()).dump();
  const std::string thumbs = Json((dir_ / "thumbs").string()).dump();
  EXPECT_EQ(a.body, R"({"memes":[],"binders":[],"settings":{},"mediaDir":)" + media +
                        R"(,"thumbsDir":)" + thumbs + R"(,"platform":"windows"})");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "media"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "thumbs"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "quiplocker.db"));
  // Reading the library, even for the first time, announces no change.
  EXPECT_EQ(changed(), 0u);
}

TEST_F(AppTest, BootstrapCarriesEverything) {
  // The creation times 1 and 2 decide the order below: the newer m2 comes first.
  insert("m1", "", 1);
  insert("m2", "", 2);
  ok("upsert_binder", R"({"binder":{"id":"b","name":"B"}})");
  ok("set_membership", R"({"binderId":"b","memeId":"m1","member":true})");
  // Settings are stored as text, yet 42 comes back as a number while dark stays a string.
  exec("INSERT INTO settings VALUES ('theme', 'dark'), ('gridSize', '42')");
  const Json boot = ok("bootstrap");
  ASSERT_EQ(boot["memes"].size(), 2u);
  EXPECT_EQ(boot["memes"][0]["id"], "m2");
  EXPECT_EQ(boot["memes"][1]["binders"], Json::array({"b"}));
  EXPECT_EQ(boot["binders"][0]["count"], 1);
  EXPECT_EQ(boot["settings"].dump(), R"({"gridSize":42,"theme":"dark"})");
  // The single lists must match their parts of the bootstrap answer, so a page can refresh one of
  // them and get the same shape.
  EXPECT_EQ(ok("list_memes"), boot["memes"]);
  EXPECT_EQ(ok("list_binders"), boot["binders"]);
}

TEST_F(AppTest, CommandsWithoutArgumentsIgnoreARawBody) {
  // The body is not JSON at all, which does no harm since the command never asks for a key.
  const ipc::Answer a = app_->dispatcher().call(ipc::Call::with_raw("list_memes", "xyz"));
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(a.body, "[]");
}

TEST_F(AppTest, MalformedCallsRunNothing) {
  insert("m");
  struct Case {
    const char* name;
    const char* json;
    const char* text;
  };
  // The messages tell apart a key that is missing, a null or other wrong type, and a fault inside
  // a struct. A repeated field is refused rather than letting the last one win, and an explicit
  // null for dropOthers is an error as well.
  const Case cases[] = {
      {"update_meme", R"({"patch":{}})",
       "invalid args `id` for command `update_meme`: command update_meme missing required key id"},
      {"update_meme", R"({"id":"m","patch":"x"})",
       "invalid args `patch` for command `update_meme`: invalid type: string \"x\", expected "
       "struct MemePatch"},
      {"update_meme", R"({"id":"m","patch":null})",
       "invalid args `patch` for command `update_meme`: invalid type: null, expected struct "
       "MemePatch"},
      {"update_meme", R"({"id":"m","patch":{"title":"a","title":"b"}})",
       "invalid args `patch` for command `update_meme`: duplicate field `title`"},
      {"update_meme", R"({"id":"m","patch":{"tags":"a"}})",
       "invalid args `patch` for command `update_meme`: invalid type: string \"a\", expected a "
       "sequence"},
      {"update_meme", R"({"id":"m","patch":{"template":5}})",
       "invalid args `patch` for command `update_meme`: invalid type: integer `5`, expected a "
       "string"},
      {"delete_meme", R"({"id":7})",
       "invalid args `id` for command `delete_meme`: invalid type: integer `7`, expected a string"},
      {"set_membership", R"({"binderId":"b","memeId":"m"})",
       "invalid args `member` for command `set_membership`: command set_membership missing "
       "required key member"},
      {"upsert_binder", R"({"binder":{"name":"x"}})",
       "invalid args `binder` for command `upsert_binder`: missing field `id`"},
      {"upsert_binder", R"({"binder":[]})",
       "invalid args `binder` for command `upsert_binder`: invalid type: sequence, expected struct "
       "BinderUpsert"},
      {"delete_binder", R"({"id":"b","dropOthers":null})",
       "invalid args `dropOthers` for command `delete_binder`: invalid type: null, expected a "
       "boolean"},
      {"sync_mark", R"({"binderId":"","memeId":"m"})",
       "invalid args `op` for command `sync_mark`: command sync_mark missing required key op"},
      {"set_setting", R"({"key":"theme"})",
       "invalid args `value` for command `set_setting`: command set_setting missing required key "
       "value"},
      {"save_project", R"({"id":"p","name":"n","doc":"d","thumb":1})",
       "invalid args `thumb` for command `save_project`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.name, c.json), c.text) << c.name << c.json;
  EXPECT_EQ(changed(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  // 1000 is the creation time that insert uses by default, so the row has not been touched since.
  EXPECT_EQ(count("SELECT updated_at FROM memes"), 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM binders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
}

TEST_F(AppTest, MalformedCallTakesNoLock) {
  // With conn held elsewhere, a call that fails decoding still answers at once.
  auto conn = app_->state().conn();
  // Unlike list_memes, this command needs a key, so a raw body is refused even when it is empty.
  EXPECT_EQ(app_->dispatcher().call(ipc::Call::with_raw("delete_meme", "")).body,
            "invalid args `id` for command `delete_meme`: command delete_meme expected a value "
            "for key id but the IPC call used a bytes payload");
}

TEST_F(AppTest, UpdateMemeAnswersTheRecordAndEmits) {
  insert("m");
  const Json meme =
      ok("update_meme", R"({"id":"m","patch":{"title":"  Hi  ","tags":["#Funny Cat"],"x":1}})");
  // The title loses its outer spaces, "#Funny Cat" becomes funny-cat, and the unknown key x is
  // ignored.
  EXPECT_EQ(meme["title"], "Hi");
  EXPECT_EQ(meme["tags"], Json::array({"funny-cat"}));
  EXPECT_EQ(meme["dirty"], true);
  EXPECT_EQ(changed(), 1u);
  // For an unknown meme the error depends on the patch: a title alone finds no row to change,
  // while tags run into the foreign key first. Neither failure may emit an event, so the count
  // stays at 1.
  EXPECT_EQ(error("update_meme", R"({"id":"nope","patch":{"title":"x"}})"), "No such meme");
  EXPECT_EQ(changed(), 1u);
  EXPECT_EQ(error("update_meme", R"({"id":"nope","patch":{"tags":["x"]}})"),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(changed(), 1u);
}

TEST_F(AppTest, UpdateMemeTemplateNullDiffersFromAbsent) {
  insert("m");
  ok("update_meme", R"({"id":"m","patch":{"template":"{\"t\":1}"}})");
  // An empty patch leaves the template alone; only an explicit null on the next line clears it.
  EXPECT_EQ(ok("update_meme", R"({"id":"m","patch":{}})")["template"], "{\"t\":1}");
  EXPECT_TRUE(ok("update_meme", R"({"id":"m","patch":{"template":null}})")["template"].is_null());
  // favorite alone keeps the dirty mark as it was
  exec("UPDATE memes SET dirty = 0");
  EXPECT_EQ(ok("update_meme", R"({"id":"m","patch":{"favorite":true}})")["dirty"], false);
}

TEST_F(AppTest, DeleteMemeOfUnknownIdStillEmits) {
  EXPECT_TRUE(ok("delete_meme", R"({"id":"nope"})").is_null());
  // The event follows the command having succeeded, not a row having been removed.
  EXPECT_EQ(changed(), 1u);
}

TEST_F(AppTest, DeleteMemeRecordsRemovalsOnSharedBinders) {
  insert("m");
  ok("upsert_binder", R"({"binder":{"id":"s1","name":"S1","shared":true}})");
  ok("upsert_binder", R"({"binder":{"id":"s2","name":"S2","shared":true}})");
  ok("upsert_binder", R"({"binder":{"id":"l","name":"L"}})");
  // The meme joins two shared binders and one local one, so that the counts below can tell them
  // apart.
  for (const char* b : {"s1", "s2", "l"}) {
    ok("set_membership", std::string(R"({"binderId":")") + b + R"(","memeId":"m","member":true})");
  }
  ok("delete_meme", R"({"id":"m"})");
  // Only s1 and s2 leave a removal behind; the local binder l has nobody to tell.
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 2);
  const Json outbox = ok("sync_outbox");
  EXPECT_EQ(outbox["removals"].size(), 2u);
  // The additions to s1 and s2 were still waiting to be sent, and they go away with the meme.
  EXPECT_TRUE(outbox["additions"].empty());
}

TEST_F(AppTest, UpsertBinderKeepsAndTrims) {
  ok("upsert_binder",
     R"({"binder":{"id":"b","name":"  Cats  ","emoji":" 🐱","ownerId":"o","members":[{"z":1,"a":2}]}})");
  // Leaves out ownerId and members, which must keep their stored values, and sends a null emoji,
  // which ends up as an empty string.
  ok("upsert_binder", R"({"binder":{"id":"b","name":"Cats","emoji":null,"shared":null}})");
  const Json b = ok("list_binders")[0];
  EXPECT_EQ(b["name"], "Cats");
  EXPECT_EQ(b["emoji"], "");
  EXPECT_EQ(b["ownerId"], "o");
  EXPECT_EQ(b["position"], 1);
  const std::string text = call("list_binders").body;
  // The members went in with z before a and come back sorted by key, so the text is not stored
  // exactly as it was sent.
  EXPECT_NE(text.find(R"("members":[{"a":2,"z":1}])"), std::string::npos) << text;
  EXPECT_EQ(changed(), 2u);
  const std::vector<std::string> keys = {"id",       "name",       "emoji",   "shared",
                                         "ownerId",  "inviteCode", "members", "cursor",
                                         "position", "createdAt",  "count"};
  std::size_t at = 0;
  for (const auto& k : keys) {
    const auto found = text.find("\"" + k + "\":", at);
    // Each search starts where the last key was found, so this passes only when the keys appear in
    // the listed order.
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
}

TEST_F(AppTest, DeleteBinderDropOthers) {
  // Three memes for three fates: one with an owner that is only in b, one with an owner that is
  // also in o, and one without an owner.
  insert("theirs-only", std::string(64, '1'), 1, "owner");
  insert("theirs-both", std::string(64, '2'), 1, "owner");
  insert("mine", std::string(64, '3'), 1);
  ok("upsert_binder", R"({"binder":{"id":"b","name":"B","shared":true}})");
  ok("upsert_binder", R"({"binder":{"id":"o","name":"O"}})");
  for (const char* m : {"theirs-only", "theirs-both", "mine"}) {
    ok("set_membership", std::string(R"({"binderId":"b","memeId":")") + m + R"(","member":true})");
  }
  ok("set_membership", R"({"binderId":"o","memeId":"theirs-both","member":true})");
  const auto before = changed();
  ok("delete_binder", R"({"id":"b","dropOthers":true})");
  EXPECT_EQ(changed(), before + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes WHERE id = 'theirs-only'"), 0);
  // Of the three, only theirs-only is gone: theirs-both is still held by o, and mine has no other
  // owner.
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 2);
  // Although b is shared, deleting it queues no removals for its memes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);
  ok("delete_binder", R"({"id":"o","dropOthers":false})");
  // Without dropOthers, theirs-both stays in the library even though its last binder is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 2);
}

TEST(AppStateOpen, FileThatIsNotADatabase) {
  const auto dir = std::filesystem::temp_directory_path() / "ql-app-notdb";
  // The folder name is fixed, so remains of a run that stopped early are cleared first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "quiplocker.db") << std::string(2048, 'z'); }
  try {
    AppState state(Paths::under(dir, dir / "tmp"));
    // Records a failure without ending the test, so the folder is still cleaned up below.
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "database: file is not a database");
  }
  // The refused file keeps its size, so opening did not replace it with a fresh library.
  EXPECT_EQ(std::filesystem::file_size(dir / "quiplocker.db"), 2048u);
  std::filesystem::remove_all(dir);
}

TEST(AppStateOpen, ALibraryFromALaterVersion) {
  const auto dir = std::filesystem::temp_directory_path() / "ql-app-later";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Starts from a real library and raises only its version number, so the version is the one
  // reason left to refuse it.
  db::open_library(dir / "quiplocker.db").exec_batch("PRAGMA user_version = 99");
  try {
    AppState state(Paths::under(dir, dir / "tmp"));
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), std::string("database: ") + db::kNewerLibraryText);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ql::app
