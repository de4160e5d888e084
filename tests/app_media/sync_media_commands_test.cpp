/*
 * Plays the receiving side of a shared binder: pages of remote memes go to sync_apply, and the
 * tests compare the number answered, the rows, the stored cursor and the announcements. A meme
 * counts only once its file is here, so remote() sends the bytes through store_blob before it
 * returns the JSON. missing_shas tells which files are still to be fetched.
 */
#include <gtest/gtest.h>

#include "app_media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "util/media_names.hpp"

namespace ql::app_media {
namespace {

class SyncMediaCommands : public CommandTest {
 protected:
  void SetUp() override {
    // This override hides the base set-up, so it has to be called, and before the insert that uses
    // the library.
    CommandTest::SetUp();
    exec("INSERT INTO binders (id, name, shared, created_at) VALUES ('s', 'S', 1, 1)");
  }
  ipc::Json remote(const std::string& id, const std::string& body) {
    const std::string sha = media::sha256_hex(body);
    // Storing first matters: without the file, sync_apply would skip the meme and answer 0.
    value(raw("store_blob", body, {{"x-sha", sha}, {"x-ext", "gif"}}));
    return {{"id", id},        {"sha256", sha},  {"kind", "gif"},    {"mime", "image/gif"},
            {"ext", "gif"},    {"bytes", 5},     {"title", "T"},     {"slug", "t"},
            {"tags", {"x"}},   {"ownerId", "p"}, {"ownerName", "P"}, {"createdAt", 9},
            {"deleted", false}};
  }
  ipc::Answer apply(const ipc::Json& memes, std::int64_t cursor = 5) {
    const ipc::Json args = {{"binderId", "s"}, {"me", "me"}, {"memes", memes}, {"cursor", cursor}};
    return json("sync_apply", args.dump());
  }
  std::int64_t cursor() { return count("SELECT cursor FROM binders WHERE id = 's'"); }
};

TEST_F(SyncMediaCommands, StoreBlobThenMissingShas) {
  const std::string body = "GIF89a-x";
  const std::string sha = media::sha256_hex(body);
  ipc::Json pairs = ipc::Json::object();
  // Each entry is a hash with its extension. The answer keeps the order and the repeats, so a hash
  // asked for twice is listed twice, and both go once its file is stored.
  pairs["shas"] = ipc::Json::array({ipc::Json::array({sha, "gif"}),
                                    ipc::Json::array({std::string(64, 'b'), "gif"}),
                                    ipc::Json::array({sha, "gif"})});
  EXPECT_EQ(value(json("missing_shas", pairs.dump())), ipc::Json({sha, std::string(64, 'b'), sha}));
  EXPECT_EQ(error(json("store_blob", "{}")), "Expected raw bytes");
  EXPECT_EQ(error(raw("store_blob", body, {{"x-sha", sha}})), "missing ext");
  EXPECT_EQ(value(raw("store_blob", body, {{"x-sha", sha}, {"x-ext", "gif"}})), nullptr);
  EXPECT_EQ(value(json("missing_shas", pairs.dump())), ipc::Json({std::string(64, 'b')}));
  EXPECT_EQ(value(json("missing_shas", R"({"shas":[]})")), ipc::Json::array());
  // A pair that is too short or has a number for its extension fails the call; only the presence
  // of an error is checked, not its wording.
  EXPECT_NE(error(json("missing_shas", R"({"shas":[["a"]]})")), "");
  EXPECT_NE(error(json("missing_shas", R"({"shas":[["a", 1]]})")), "");
  EXPECT_EQ(changed(), 0u);
}

TEST_F(SyncMediaCommands, ApplyCountsEmitsAndStoresTheCursor) {
  // An empty page still moves the cursor, from 0 to 11, but announces nothing.
  EXPECT_EQ(value(apply(ipc::Json::array(), 11)), 0);
  EXPECT_EQ(cursor(), 11);
  EXPECT_EQ(changed(), 0u);

  const ipc::Json m = remote("m1", "GIF89a-1");
  EXPECT_EQ(value(apply(ipc::Json::array({m}), 12)), 1);
  EXPECT_EQ(changed(), 1u);
  EXPECT_EQ(cursor(), 12);
  // Applying the same page again still counts the known meme, but changes
  // nothing and so tells no one.
  EXPECT_EQ(value(apply(ipc::Json::array({m}), 12)), 1);
  EXPECT_EQ(changed(), 1u);
  ipc::Json renamed = m;
  renamed["title"] = "Renamed";
  EXPECT_EQ(value(apply(ipc::Json::array({renamed}), 12)), 1);
  EXPECT_EQ(changed(), 2u);

  // A meme whose file is not here is skipped; nothing to emit, and the
  // cursor stays before it.
  ipc::Json away = m;
  away["id"] = "m2";
  // No file was stored for this hash. The page is sent with cursor 13, yet 12 stays, so the meme
  // can come again in a later page.
  away["sha256"] = std::string(64, 'c');
  EXPECT_EQ(value(apply(ipc::Json::array({away}), 13)), 0);
  EXPECT_EQ(changed(), 2u);
  EXPECT_EQ(cursor(), 12);
}

TEST_F(SyncMediaCommands, RemoteDeleteRemovesTheFileAfterTheLock) {
  const ipc::Json m = remote("m1", "GIF89a-1");
  value(apply(ipc::Json::array({m})));
  // Found from the hash and extension, the same two values store_blob was given.
  const fs::path file =
      util::media_file_path(paths_.media_dir, m["sha256"].get<std::string>(), "gif");
  ASSERT_TRUE(fs::exists(file));
  ipc::Json gone = m;
  gone["deleted"] = true;
  EXPECT_EQ(value(apply(ipc::Json::array({gone}))), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
}

TEST_F(SyncMediaCommands, DecodingFailuresChangeNothing) {
  const ipc::Json m = remote("m1", "GIF89a-1");
  // The broken meme comes second, after a good one. That no row is stored shows that the whole
  // list is decoded before anything is written.
  ipc::Json bad = m;
  bad.erase("deleted");
  const std::string text = error(apply({m, bad}, 77));
  EXPECT_EQ(text, "invalid args `memes` for command `sync_apply`: missing field `deleted`");
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(changed(), 0u);
}

TEST_F(SyncMediaCommands, AStatementFailureKeepsTheCursor) {
  const ipc::Json m = remote("m1", "GIF89a-1");
  // No binder has the id "nope", so the database refuses the row that refers to it. The file is
  // already stored, so the meme is not just skipped.
  const ipc::Json args = {
      {"binderId", "nope"}, {"me", "me"}, {"memes", ipc::Json::array({m})}, {"cursor", 3}};
  EXPECT_EQ(error(json("sync_apply", args.dump())), "FOREIGN KEY constraint failed");
  EXPECT_EQ(changed(), 0u);
}

}  // namespace
}  // namespace ql::app_media
