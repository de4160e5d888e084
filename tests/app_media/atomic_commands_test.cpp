// A command that fails part of the way, at a later statement or at its
// commit, leaves every row, tag, membership, dirty mark and media file
// exactly as it was, answers the error, and a second try stores all of it.
#include <gtest/gtest.h>

#include "app_media/fixture.hpp"
#include "db/snapshot.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"

namespace ql::app_media {
namespace {

using testimg::Rgba;
using testlib::files_under;

// numbered("a", 3) gives a0,a1,a2, the comma-separated form of the x-tags header.
std::string numbered(const std::string& prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + prefix + std::to_string(i);
  return out;
}

// The same names as JSON array text, to be pasted into the patch of update_meme.
std::string tag_array(const std::string& prefix, int n) {
  ipc::Json tags = ipc::Json::array();
  for (int i = 0; i < n; ++i) tags.push_back(prefix + std::to_string(i));
  return tags.dump();
}

// A statement after the first ones fails.
std::string abort_before(const std::string& event) {
  // The event text stands right before BEGIN, so it may carry a WHEN clause that picks one row.
  // RAISE(ABORT) takes back only the failing statement and leaves the transaction open with the
  // earlier ones in it, so the command itself has to roll back.
  return "CREATE TRIGGER inject BEFORE " + event + " BEGIN SELECT RAISE(ABORT, 'injected'); END;";
}

// Every statement succeeds; the deferred foreign key fails the COMMIT.
std::string fail_commit_after(const std::string& event) {
  // No meme has the id nobody, but a deferred key is checked only at COMMIT, so every statement
  // before it succeeds. The row in later belongs to the command's own transaction and goes away
  // when that is rolled back.
  return "CREATE TABLE later (ref TEXT REFERENCES memes(id) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER inject AFTER " +
         event + " BEGIN INSERT INTO later VALUES ('nobody'); END;";
}

// The text SQLite gives for the failed COMMIT, which the command passes on as its answer.
constexpr const char* kCommitFailed = "FOREIGN KEY constraint failed";

// One way to make one command fail: the SQL that sets the trap, the call to make, and the error it
// must answer.
struct Case {
  const char* name;
  std::string inject;
  std::string command;
  std::string args;  // JSON arguments; empty for a raw call
  std::string bytes;
  Headers headers;
  const char* error;
  std::size_t tags_on_retry = 0;  // an ingest's new meme, when tried again
};

// Gives each case a library where a failed command has much to lose. Meme a_ has five tags, a
// thumbnail and a place in both binders; meme b_ belongs to a peer and is only in the shared
// binder.
class AtomicCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The binders go in first, as the ingests below name one of them in x-binder.
    exec(
        "INSERT INTO binders (id, name, shared, created_at) VALUES ('local', 'Local', 0, 1), "
        "('shared', 'Shared', 1, 2)");
    a_ = add(a_bytes_, {{"x-tags", numbered("a", 5)}, {"x-binder", "shared"}})["id"]
             .get<std::string>();
    ASSERT_TRUE(value(json("set_membership",
                           R"({"binderId":"local","memeId":")" + a_ + R"(","member":true})"))
                    .is_null());
    // A meme from a peer, only in the shared binder.
    b_ = add(testimg::png(Rgba(3, 5)), {{"x-binder", "shared"}})["id"].get<std::string>();
    // Ingest makes the meme the user's own, so the owner is changed afterwards. The delete_binder
    // case with dropOthers needs a peer's meme to drop.
    exec("UPDATE memes SET owner_id = 'peer' WHERE id = '" + b_ + "'");
    // A thumbnail named by the hash of a_'s bytes. If delete_meme removed files before its commit
    // went through, the file list would show it.
    const std::string sha = media::sha256_hex(a_bytes_);
    testlib::write_file(paths_.data_dir / "thumbs" / (sha + ".webp"), "thumb");
  }

  std::string snapshot() {
    auto conn = app_->state().conn();
    return testlib::snapshot(conn.db());
  }
  // Lists the whole data folder, so thumbnails are compared as well as media.
  std::vector<std::string> files() { return files_under(paths_.data_dir); }
  std::vector<Case> cases();
  ipc::Answer run(const Case& c) {
    return c.args.empty() ? raw(c.command, c.bytes, c.headers) : json(c.command, c.args);
  }

  // Kept because one case ingests the same bytes again, to meet the file that a_ already uses.
  const std::string a_bytes_ = testimg::png(Rgba(4, 4));
  std::string a_, b_;
};

// The cases, made for the library as SetUp leaves it.
std::vector<Case> AtomicCommands::cases() {
  // The two new pictures differ in size from those of SetUp, so their bytes are new to the
  // library. The file for ingest_paths lies outside the data folder and does not count in files().
  const std::string new_png = testimg::png(Rgba(6, 2));
  const auto new_file = root_ / "New_One.png";
  testlib::write_file(new_file, testimg::png(Rgba(2, 6)));
  const std::string update =
      R"({"id":")" + a_ + R"(","patch":{"title":"New","tags":)" + tag_array("t", 30) + "}}";
  const Headers ingest_headers = {{"x-tags", numbered("t", 40)}, {"x-binder", "local"}};
  // In the update cases the tags run from t0, so the 21st is t20. The case with x-parent ingests
  // a_'s own bytes as a render: the new row would share a_'s file, so cleaning up after the
  // failure must not delete it. Cases that leave out tags_on_retry are checked on retry only for
  // success.
  return {
      {"update_meme, the 21st tag fails",
       abort_before("INSERT ON tags WHEN NEW.tag = 't20'"),
       "update_meme",
       update,
       "",
       {},
       "injected"},
      {"update_meme, the commit fails",
       fail_commit_after("UPDATE OF dirty ON memes"),
       "update_meme",
       update,
       "",
       {},
       kCommitFailed},
      {"set_membership out of a shared binder, the removal fails",
       abort_before("INSERT ON removals"),
       "set_membership",
       R"({"binderId":"shared","memeId":")" + a_ + R"(","member":false})",
       "",
       {},
       "injected"},
      {"set_membership, the commit fails",
       fail_commit_after("INSERT ON binder_memes"),
       "set_membership",
       R"({"binderId":"local","memeId":")" + b_ + R"(","member":true})",
       "",
       {},
       kCommitFailed},
      {"upsert_binder turned shared, marking its memes fails",
       abort_before("UPDATE ON binder_memes"),
       "upsert_binder",
       R"({"binder":{"id":"local","name":"Renamed","shared":true}})",
       "",
       {},
       "injected"},
      {"delete_meme, the removal for its shared binder fails",
       abort_before("INSERT ON removals"),
       "delete_meme",
       R"({"id":")" + a_ + R"("})",
       "",
       {},
       "injected"},
      {"delete_meme, the commit fails",
       fail_commit_after("DELETE ON memes"),
       "delete_meme",
       R"({"id":")" + a_ + R"("})",
       "",
       {},
       kCommitFailed},
      {"delete_binder dropping its peers' memes, the commit fails",
       fail_commit_after("DELETE ON memes"),
       "delete_binder",
       R"({"id":"shared","dropOthers":true})",
       "",
       {},
       kCommitFailed},
      {"ingest_bytes of new bytes, the membership fails", abort_before("INSERT ON binder_memes"),
       "ingest_bytes", "", new_png, ingest_headers, "injected", 40},
      {"ingest_bytes of new bytes, the commit fails", fail_commit_after("INSERT ON tags"),
       "ingest_bytes", "", new_png, ingest_headers, kCommitFailed, 40},
      {"ingest_bytes of a render of a meme, whose file another row uses",
       abort_before("INSERT ON binder_memes"), "ingest_bytes", "", a_bytes_,
       Headers{{"x-parent", "p"}, {"x-tags", "x"}, {"x-binder", "local"}}, "injected", 1},
      {"ingest_paths of a new file, the membership fails",
       abort_before("INSERT ON binder_memes"),
       "ingest_paths",
       R"({"paths":[")" + new_file.string() + R"("],"binderId":"local"})",
       "",
       {},
       "injected"},
  };
}

// Sets the trap, runs the command and compares rows, files and events with those from just before,
// then removes the trap and runs the same call again.
TEST_F(AtomicCommands, AFailurePartOfTheWayChangesNothing) {
  const std::size_t n = cases().size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      // Each case starts from the same library.
      TearDown();
      // The retry at the end of a pass changes the library, so it has to be built anew.
      SetUp();
    }
    // Made again after SetUp, because the arguments contain the ids of the memes just ingested.
    const Case c = cases()[i];
    SCOPED_TRACE(c.name);
    // The trap goes in before the snapshot, so that whatever it adds to the database is on both
    // sides of the comparison.
    exec(c.inject);
    const std::string rows = snapshot();
    const auto on_disk = files();
    // SetUp's own ingests are already counted, and the count runs on from case to case, so it is
    // compared with itself and not with zero.
    const std::size_t events = changed();
    EXPECT_EQ(error(run(c)), c.error);
    EXPECT_EQ(snapshot(), rows);
    EXPECT_EQ(files(), on_disk);
    EXPECT_EQ(changed(), events);  // a failure announces nothing
    // Only the commit cases create the table later, hence IF EXISTS.
    exec("DROP TRIGGER inject; DROP TABLE IF EXISTS later;");
    // Nothing half-done is in the way: the same call now stores all of it.
    const ipc::Answer again = run(c);
    EXPECT_TRUE(again.ok()) << again.body;
    // Only the ingest_bytes cases set this, as their answer is the new meme itself. The render
    // case expects 1, its single tag x.
    if (c.tags_on_retry > 0 && again.ok()) {
      const ipc::Json meme = value(again);
      EXPECT_EQ(meme["tags"].size(), c.tags_on_retry);
      EXPECT_EQ(meme["binders"], ipc::Json({"local"}));
    }
  }
}

// With every mark cleared first, a mark left by the failed update would show. The trap is on t29,
// the last of the 30 tags, so the rest of the tags have been written by then.
TEST_F(AtomicCommands, AFailedUpdateKeepsTheDirtyMarkAsItWas) {
  exec("UPDATE memes SET dirty = 0");
  exec(abort_before("INSERT ON tags WHEN NEW.tag = 't29'"));
  EXPECT_EQ(error(json("update_meme", R"({"id":")" + a_ + R"(","patch":{"title":"New","tags":)" +
                                          tag_array("t", 30) + "}}")),
            "injected");
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes WHERE dirty = 1 OR title = 'New'"), 0);
  // The update replaces the tag set, so the old tags a0 to a4 must be back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE tag LIKE 'a%'"), 5);
}

}  // namespace
}  // namespace ql::app_media
