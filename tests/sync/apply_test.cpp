/*
 * Drives apply_page against a library database and media folder: the fixture's tests build
 * RemoteMeme values, apply them as one page and read back rows, files and the binder's cursor. A
 * page that throws must leave the tables as they were, while a meme whose file is absent is merely
 * skipped and holds the cursor back, so blobs are stored before the page is applied. Deleting
 * files that lost their last row is a separate step after the page. The last test needs no library
 * and checks how JSON is decoded into a RemoteMeme.
 */
#include "sync/apply.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "common/fixtures.hpp"
#include "db/binders.hpp"
#include "db/memes.hpp"
#include "ipc/args.hpp"
#include "media/fixture.hpp"
#include "media/ingest.hpp"
#include "sync/blobs.hpp"
#include "util/media_names.hpp"

namespace ql::sync {
namespace {

// A whole 1 x 1 GIF, for what goes through ingest: it refuses a picture cut short.
std::string whole_gif() {
  // The length is passed because the bytes hold NULs: without it the string would end at the first
  // one, after 7 of the 35 bytes. The literal is split before the D because a hex escape takes
  // every hex digit that follows, so \x02D would be read as one escape.
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01"
      "\x00\x00\x02\x02"
      "D\x01\x00;",
      35);
}

namespace fs = std::filesystem;

// Starts each test with one shared binder, "shared", whose cursor is 0, which is why tests expect
// 0 wherever a page was held back or rolled back.
class Apply : public testlib::LibraryTest {
 protected:
  // The base class goes first, since binder() takes its connection from the library's state.
  void SetUp() override {
    LibraryTest::SetUp();
    binder("shared", true);
  }
  // Writes the row directly. The flag decides whether the binder is a shared one or a private one,
  // which matters to the tests on deletion.
  void binder(const std::string& id, bool shared) {
    auto conn = state().conn();
    db::upsert_binder_row(conn.db(), fixtures::binder_row(id, shared));
  }
  // A remote meme whose media file is stored here.
  RemoteMeme remote(const std::string& id, const std::string& body = "GIF89a remote") {
    // The id is hashed together with the body, so different ids get different files, and a second
    // call with the same arguments gives the same hash and writes the same file again. Tests rely
    // on that when they build a deletion of a meme they applied earlier.
    RemoteMeme m;
    m.id = id;
    m.sha256 = media::sha256_hex(body + id);
    store_blob(paths_.media_dir, body + id, m.sha256, "gif");
    m.kind = "gif";
    m.mime = "image/gif";
    m.ext = "gif";
    // A fixed number, not the size of the stored body, which is 15 bytes for "m1". The page
    // applies all the same.
    m.bytes = 10;
    m.title = "Remote " + id;
    m.slug = "remote-" + id;
    m.tags = {"far", "away"};
    m.owner_id = "peer";
    m.owner_name = "Peer";
    m.created_at = 1000;
    return m;
  }
  // Applies one page as the local user "me". The default cursor 7 differs from the starting 0, so
  // a test can tell a stored cursor from one that was held back.
  PageResult apply(const std::vector<RemoteMeme>& memes, std::int64_t cursor = 7,
                   const std::string& binder_id = "shared") {
    PageResult r;
    {
      auto conn = state().conn();
      r = apply_page(conn.db(), paths_.media_dir, binder_id, "me", memes, cursor);
      // The page only names the files it may have left without a row; they are deleted here, once
      // apply_page has returned. A page that throws does not get this far, so its files stay.
      media::remove_unused_media(state(), conn.db(), r.unused_files);
    }
    return r;
  }
  // Reads the meme afresh from the database, and gives nullopt when there is no such row, which is
  // how tests check that a meme is gone or was not inserted.
  std::optional<db::Meme> meme(const std::string& id) {
    auto conn = state().conn();
    return db::get_meme(conn.db(), paths_.media_dir, id);
  }
  // The id is pasted into the SQL as it stands, so it must not contain a quote.
  std::int64_t cursor(const std::string& binder_id = "shared") {
    return count("SELECT cursor FROM binders WHERE id = '" + binder_id + "'");
  }
  // Changes a membership the way a local user would. Taking a meme out of a shared binder leaves a
  // row in removals that is still to be pushed.
  void member(const std::string& binder_id, const std::string& meme_id, bool in) {
    auto conn = state().conn();
    db::set_membership_row(conn.db(), binder_id, meme_id, in);
  }
};

// A page without memes still moves the binder forward: the count is 0, but the cursor goes from 0
// to 42.
TEST_F(Apply, EmptyPageStoresTheCursor) {
  EXPECT_EQ(apply({}, 42).count, 0);
  EXPECT_EQ(cursor(), 42);
}

TEST_F(Apply, InsertsAMemeWhoseFileIsHereAndSkipsOneWithout) {
  RemoteMeme here = remote("m1");
  RemoteMeme away = remote("m2");
  // remote() has just stored this file, so it is taken away again to stand for a blob that has not
  // been fetched.
  fs::remove(util::media_file_path(paths_.media_dir, away.sha256, "gif"));
  EXPECT_EQ(apply({here, away}).count, 1);
  const auto m = meme("m1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Remote m1");
  EXPECT_EQ(m->owner_id, "peer");
  EXPECT_EQ(m->owner_name, "Peer");
  EXPECT_EQ(m->created_at, 1000);
  // A new row takes the remote creation time for updated_at too, not the local clock.
  EXPECT_EQ(m->updated_at, 1000);
  // Sent as far, away and read back in sorted order.
  EXPECT_EQ(m->tags, (std::vector<std::string>{"away", "far"}));
  EXPECT_EQ(m->binders, std::vector<std::string>{"shared"});
  EXPECT_FALSE(meme("m2"));
  // The membership came from the other side, so it is already settled and there is nothing to
  // push.
  EXPECT_EQ(count("SELECT synced FROM binder_memes WHERE meme_id = 'm1'"), 1);
  EXPECT_EQ(count("SELECT added_at FROM binder_memes WHERE meme_id = 'm1'"), 1000);
  // The page is asked for again once m2's file is here.
  EXPECT_EQ(cursor(), 0);
}

// The file of a page is stored without the write lock; a delete of another
// meme with the same picture may take it away before the page is applied.
TEST_F(Apply, AFileGoneBeforeThePageHoldsTheCursorUntilItIsBack) {
  const std::string picture = whole_gif();
  const db::Meme other = media::ingest(state(), picture, {});
  RemoteMeme m = remote("m1");
  // From here m1 and the ingested meme name the same file. The file that remote() stored for m1
  // under its own hash plays no further part.
  m.sha256 = other.sha256;
  ASSERT_EQ(other.ext, "gif");
  store_blob(paths_.media_dir, picture, m.sha256, m.ext);
  const std::vector<std::pair<std::string, std::string>> pair = {{m.sha256, m.ext}};
  ASSERT_TRUE(missing_shas(paths_.media_dir, pair).empty());
  {
    auto conn = state().conn();
    const auto file = db::delete_meme_row(conn.db(), other.id);
    ASSERT_TRUE(file);
    // m1 has no row yet, so nothing in the database holds on to the picture once the other meme's
    // row is deleted, and the file goes although a page is about to need it.
    media::remove_unused_media(state(), conn.db(), {*file});
  }

  // "after" has its file and can be applied, but one skipped meme is enough to keep the cursor at
  // 0. Storing 7 here would mean that m1 is not asked for again.
  const PageResult first = apply({m, remote("after")}, 7);
  EXPECT_EQ(first.skipped, std::vector<std::string>{"m1"});
  EXPECT_FALSE(meme("m1"));
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(missing_shas(paths_.media_dir, pair), std::vector<std::string>{m.sha256});

  // The next round fetches the file again and the page completes.
  store_blob(paths_.media_dir, picture, m.sha256, m.ext);
  const PageResult second = apply({m, remote("after")}, 7);
  EXPECT_TRUE(second.skipped.empty());
  // Both memes are counted, although "after" was already inserted by the first round: the count
  // covers known memes too.
  EXPECT_EQ(second.count, 2);
  ASSERT_TRUE(meme("m1"));
  EXPECT_EQ(meme("m1")->binders, std::vector<std::string>{"shared"});
  EXPECT_EQ(cursor(), 7);
}

TEST_F(Apply, UnsafeNamesAreSkippedEvenWhenAFileIsThere) {
  RemoteMeme dot = remote("m1");
  dot.ext = "g.if";
  // The file lies under the lowercase hash, so a name that differs from it only in case must be
  // refused, not folded.
  RemoteMeme upper = remote("m2");
  std::string sha = upper.sha256;
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.sha256 = sha;
  RemoteMeme blank = remote("m3");
  blank.ext = "g if";
  // Puts a file at the very path the bad extension leads to. Without it the meme would be skipped
  // as missing, and the check of the name itself would go untested.
  testlib::write_file(util::media_file_path(paths_.media_dir, remote("m3").sha256, "g if"), "x");
  RemoteMeme escape = remote("m4");
  // A backslash path step, which counts as a separator on Windows.
  escape.ext = "..\\x";
  RemoteMeme none = remote("m5");
  none.ext = "";
  EXPECT_EQ(apply({dot, upper, blank, escape, none}).count, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
}

// Another member's program may name a file with an extension ours never
// gives; the meme arrives all the same, and so does the next one.
TEST_F(Apply, AnyPlainExtensionArrives) {
  std::vector<RemoteMeme> page;
  for (const char* ext : {"jpeg", "JPG", "heic", "m4v2"}) {
    RemoteMeme m = remote(std::string("m-") + ext);
    m.ext = ext;
    // Must repeat the body that remote() hashed, "GIF89a remote" plus the id, or store_blob would
    // refuse it for its checksum. remote() itself stored the file as .gif only, so this adds the
    // one with the tested extension.
    const std::string body = "GIF89a remote" + m.id;
    ASSERT_NO_THROW(store_blob(paths_.media_dir, body, m.sha256, m.ext)) << ext;
    page.push_back(m);
  }
  page.push_back(remote("after"));
  // The four extensions and "after" make five, and with nothing skipped the cursor is stored.
  EXPECT_EQ(apply(page, 9).count, 5);
  EXPECT_EQ(cursor(), 9);
  for (const RemoteMeme& r : page) {
    const auto m = meme(r.id);
    ASSERT_TRUE(m) << r.ext;
    EXPECT_EQ(m->ext, r.ext);
    // Spelled out by hand instead of asking util::media_file_path, so the test pins the layout: a
    // folder named by the first two hash characters, then hash and extension with its case kept,
    // so JPG stays JPG.
    const fs::path file = paths_.media_dir / r.sha256.substr(0, 2) / (r.sha256 + "." + r.ext);
    EXPECT_EQ(m->path, file.string());
    EXPECT_TRUE(fs::exists(file)) << file;
  }
}

// A meme whose owner is the id passed to apply_page is the user's own. Both owner fields are then
// left unset, even though the page carries the name "Peer".
TEST_F(Apply, OwnMemesComeBackWithoutOwner) {
  RemoteMeme mine = remote("m1");
  mine.owner_id = "me";
  apply({mine});
  const auto m = meme("m1");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->owner_id);
  EXPECT_FALSE(m->owner_name);
}

TEST_F(Apply, KnownMemeTakesRemoteFieldsUnlessDirty) {
  RemoteMeme m = remote("m1");
  m.template_json = R"({"t":1})";
  apply({m});
  {
    auto conn = state().conn();
    db::MemePatch fav;
    fav.favorite = true;
    fav.width = 5;
    // The last argument leaves the row clean, so the next page may still overwrite it. With true,
    // as further down, the row would be dirty and keep its title.
    db::apply_meme_patch(conn.db(), "m1", fav, false);
  }
  m.title = "Renamed";
  m.tags = {"new"};
  // An absent template clears the stored one. An absent width does not: the local 5 set above
  // survives the page.
  m.template_json = std::nullopt;
  EXPECT_EQ(apply({m}).count, 1);
  auto now = meme("m1");
  EXPECT_EQ(now->title, "Renamed");
  EXPECT_EQ(now->tags, std::vector<std::string>{"new"});
  EXPECT_FALSE(now->template_json);
  EXPECT_TRUE(now->favorite);
  EXPECT_EQ(now->width, 5);

  // A local edit waiting to be pushed wins; the membership still settles.
  {
    auto conn = state().conn();
    db::MemePatch edit;
    edit.title = "Mine";
    db::apply_meme_patch(conn.db(), "m1", edit, true);
    // Puts the membership back to unsettled, so that the check of synced below can show that the
    // page settled it even while it leaves the dirty fields alone.
    conn->exec_batch("UPDATE binder_memes SET synced = 0");
  }
  m.title = "Theirs";
  EXPECT_EQ(apply({m}).count, 1);
  now = meme("m1");
  EXPECT_EQ(now->title, "Mine");
  EXPECT_TRUE(now->dirty);
  EXPECT_EQ(count("SELECT synced FROM binder_memes WHERE meme_id = 'm1'"), 1);
}

// A page that comes again (held back for a file, applied every round) must
// not tell the windows that the library changed: they would reload, and ask
// for another round, without end. It still counts its known memes.
TEST_F(Apply, ChangedOnlyWhenThePageChangesSomething) {
  binder("other", true);
  const RemoteMeme base = remote("m1");
  const PageResult first = apply({base});
  EXPECT_TRUE(first.changed);
  // The stamp to compare with later. The two cases that change nothing come first in the list,
  // while the row still carries it.
  const std::int64_t updated = meme("m1")->updated_at;

  struct Case {
    const char* what;
    std::function<void(RemoteMeme&)> edit;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"the same meme again", [](RemoteMeme&) {}, false},
      {"the same values as they would be stored",
       [](RemoteMeme& m) {
         // These come down to what is stored already: the title is trimmed to "Remote m1", the
         // slug becomes "remote-m1", and of the tags Away turns into away, #far into far, the
         // second away is a repeat and the blank one is dropped, leaving away and far. Comparing
         // the raw values would report a change on every round.
         m.title = "  Remote m1\t";
         m.slug = "Remote M1";
         m.tags = {"Away", "#far", "away", " "};
       },
       false},
      {"a new title", [](RemoteMeme& m) { m.title = "Renamed"; }, true},
      {"a new slug", [](RemoteMeme& m) { m.slug = "renamed"; }, true},
      {"a new tag", [](RemoteMeme& m) { m.tags.push_back("near"); }, true},
      {"a tag less", [](RemoteMeme& m) { m.tags = {"far"}; }, true},
      {"a template", [](RemoteMeme& m) { m.template_json = R"({"t":1})"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteMeme m = base;
    c.edit(m);
    const PageResult r = apply({m});
    // The meme is counted whether or not anything changed, so count cannot stand in for changed.
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.changed, c.changed);
    if (!c.changed) {
      EXPECT_EQ(meme("m1")->updated_at, updated);
    }
    apply({base});  // back as it was
  }

  // A local edit waiting to be pushed keeps its fields: nothing changes.
  {
    auto conn = state().conn();
    db::MemePatch edit;
    edit.title = "Mine";
    db::apply_meme_patch(conn.db(), "m1", edit, true);
  }
  RemoteMeme theirs = base;
  theirs.title = "Theirs";
  // The row is dirty and its membership in "shared" is settled, so the page has nothing left to
  // write for it.
  EXPECT_FALSE(apply({theirs}).changed);
  // The same meme arriving in another binder is a new membership.
  EXPECT_TRUE(apply({theirs}, 7, "other").changed);
  // The membership exists by now, so the same page is a repeat.
  EXPECT_FALSE(apply({theirs}, 7, "other").changed);

  // A meme whose file is not here changes nothing; a removal does, once.
  RemoteMeme away = remote("m2");
  fs::remove(util::media_file_path(paths_.media_dir, away.sha256, "gif"));
  EXPECT_FALSE(apply({away}).changed);
  RemoteMeme gone = base;
  gone.deleted = true;
  // Here the change is the lost membership in "shared"; the second removal finds none to take
  // away.
  EXPECT_TRUE(apply({gone}).changed);
  EXPECT_FALSE(apply({gone}).changed);
  EXPECT_FALSE(apply({}).changed);
}

// Memes of a page are applied one after the other, so the second entry is an update of the row
// that the first one inserted. The count is of entries, not rows, hence 2.
TEST_F(Apply, SameIdTwiceSeesTheFirst) {
  RemoteMeme m = remote("m1");
  RemoteMeme again = m;
  again.title = "Second";
  EXPECT_EQ(apply({m, again}).count, 2);
  EXPECT_EQ(meme("m1")->title, "Second");
}

TEST_F(Apply, DeletedMemeRules) {
  binder("private", false);
  binder("other", true);
  apply({remote("only"), remote("both"), remote("kept-file")});
  // "both" is in a private binder too.
  member("private", "both", true);
  // The user's own meme in the shared binder.
  const db::Meme own = media::ingest(state(), whole_gif(), {});
  // An ingested meme has no remote owner. Adding it to "shared" lets the page try to delete
  // something that belongs to the user.
  member("shared", own.id, true);

  // Builds a deletion that matches an earlier remote(id). It also writes the file again, so the
  // check that the file is gone depends on the removal after the page.
  auto gone = [&](const std::string& id) {
    RemoteMeme m = remote(id);
    m.deleted = true;
    return m;
  };
  RemoteMeme own_gone = gone("x");
  own_gone.id = own.id;
  const fs::path only_file = util::media_file_path(paths_.media_dir, gone("only").sha256, "gif");
  const PageResult r = apply({gone("only"), gone("both"), own_gone, gone("never-here")});
  // "only", "both" and the user's own meme each lose a membership in "shared". "never-here" had
  // none, so it is not counted, and it does no harm either.
  EXPECT_EQ(r.count, 3);
  EXPECT_FALSE(meme("only"));
  EXPECT_FALSE(fs::exists(only_file));
  ASSERT_TRUE(meme("both"));
  // The private binder still holds the meme, so just the shared membership goes and the row stays.
  EXPECT_EQ(meme("both")->binders, std::vector<std::string>{"private"});
  ASSERT_TRUE(meme(own.id));
  // The user's own meme outlives its last binder, unlike "only", which came from a peer and is
  // deleted with its file.
  EXPECT_TRUE(meme(own.id)->binders.empty());
  // A second time: no membership left, nothing counted.
  EXPECT_EQ(apply({gone("only"), gone("both")}).count, 0);
}

TEST_F(Apply, RemoteDeleteKeepsTheUsersRemovalsFromOtherBinders) {
  binder("other", true);
  apply({remote("m1")});
  member("other", "m1", true);
  member("other", "m1", false);  // the user took it out: a pending removal
  // A removal that was pending in the same binder is settled by the remote deletion, so this row
  // has to go.
  exec("INSERT INTO removals (binder_id, meme_id) VALUES ('shared', 'm1')");
  RemoteMeme m = remote("m1");
  m.deleted = true;
  EXPECT_EQ(apply({m}).count, 1);
  EXPECT_FALSE(meme("m1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals WHERE binder_id = 'shared'"), 0);
  // Kept although the meme's row is gone: the removal from "other" has not been pushed yet, and
  // deleting it along with the meme would lose the user's change.
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals WHERE binder_id = 'other' AND meme_id = 'm1'"), 1);
}

TEST_F(Apply, FileSharedWithAnotherRowStays) {
  RemoteMeme a = remote("a", "GIF89a same");
  RemoteMeme b = a;
  // Only the id differs, so two rows share one hash and one file. Deleting "a" must leave the file
  // for "b".
  b.id = "b";  // another row with the same file
  apply({a, b});
  RemoteMeme gone_a = a;
  gone_a.deleted = true;
  apply({gone_a});
  EXPECT_TRUE(fs::exists(util::media_file_path(paths_.media_dir, a.sha256, "gif")));
}

// Every row of every table the page can touch, as text.
std::string library_dump(db::Database& db) {
  // The ORDER BY clauses make two dumps comparable, since SQLite promises no row order without
  // them. The marks after each column, row and table keep shifted values from looking alike.
  std::string out;
  for (const char* sql :
       {"SELECT * FROM memes ORDER BY id", "SELECT * FROM tags ORDER BY meme_id, tag",
        "SELECT * FROM binder_memes ORDER BY binder_id, meme_id",
        "SELECT * FROM removals ORDER BY binder_id, meme_id",
        "SELECT * FROM binders ORDER BY id"}) {
    sqlite3_stmt* stmt = nullptr;
    // If this fails, stmt stays null: the loop then sees no row, and finalizing null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        // A NULL column has no text, and writing it as a word keeps it apart from an empty string.
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
    out += "--\n";
  }
  return out;
}

TEST_F(Apply, AFailureInThePageChangesNothing) {
  // A library with a known meme the page patches, one it deletes (with a
  // pending removal), and a membership it settles.
  apply({remote("known"), remote("leaving")});
  exec("UPDATE binder_memes SET synced = 0 WHERE meme_id = 'known'");
  exec("INSERT INTO removals (binder_id, meme_id) VALUES ('shared', 'leaving')");
  const std::string leaving_file = meme("leaving")->path;
  // Refuses the fourth of the five memes, so that by then a patch, a deletion and an insert have
  // been made and have to be undone.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON memes WHEN NEW.id = 'boom' BEGIN SELECT "
      "RAISE(ABORT, 'refused by test'); END;");
  std::string before;
  {
    auto conn = state().conn();
    before = library_dump(conn.db());
  }

  RemoteMeme known = remote("known");
  known.title = "Changed far away";
  known.tags = {"new"};
  RemoteMeme leaving = remote("leaving");
  leaving.deleted = true;
  {
    auto conn = state().conn();
    try {
      // Called directly and not through apply(), so that the exception is caught while this
      // connection is still held and its state can be examined.
      apply_page(conn.db(), paths_.media_dir, "shared", "me",
                 {known, leaving, remote("fresh"), remote("boom"), remote("after")}, 99);
      FAIL();
    } catch (const db::DbError& e) {
      EXPECT_STREQ(e.what(), "refused by test");
    }
    EXPECT_EQ(library_dump(conn.db()), before);
    // The connection is usable again: nothing was left open.
    EXPECT_NE(sqlite3_get_autocommit(conn.db().handle()), 0);
  }
  // Still the 7 of the first page, not 99.
  EXPECT_EQ(cursor(), 7);
  EXPECT_TRUE(fs::exists(leaving_file));

  // The same page applies in full once the fault is gone.
  exec("DROP TRIGGER refuse");
  const PageResult r =
      apply({known, leaving, remote("fresh"), remote("boom"), remote("after")}, 99);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(cursor(), 99);
  EXPECT_EQ(meme("known")->title, "Changed far away");
  EXPECT_FALSE(meme("leaving"));
  EXPECT_FALSE(fs::exists(leaving_file));
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);
}

TEST_F(Apply, AFailedCommitIsRolledBack) {
  // A deferred foreign key is checked only at COMMIT.
  exec(
      "CREATE TABLE notes (meme_id TEXT REFERENCES memes(id) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TRIGGER note AFTER INSERT ON memes WHEN NEW.id = 'late' BEGIN "
      "INSERT INTO notes VALUES ('nobody'); END;");
  {
    auto conn = state().conn();
    // The trigger's row names a meme that does not exist, but the insert passes because the check
    // is deferred, and the COMMIT itself fails. SQLite leaves the transaction open in that case,
    // so it has to be rolled back explicitly.
    EXPECT_THROW(apply_page(conn.db(), paths_.media_dir, "shared", "me", {remote("late")}, 5),
                 db::DbError);
    // Nonzero means that no transaction is open.
    EXPECT_NE(sqlite3_get_autocommit(conn.db().handle()), 0);
  }
  EXPECT_FALSE(meme("late"));
  EXPECT_EQ(cursor(), 0);
}

TEST(RemoteMemeDecoding, StrictTypes) {
  // The smallest set that decodes, plus one unknown key, which is ignored. Width and template are
  // left out and come back unset.
  const ipc::Json good = {{"id", "m"},           {"sha256", "s"},    {"kind", "gif"},
                          {"mime", "image/gif"}, {"ext", "gif"},     {"bytes", 3},
                          {"title", "t"},        {"slug", "t"},      {"tags", {"a"}},
                          {"ownerId", "o"},      {"ownerName", "O"}, {"createdAt", 5},
                          {"deleted", false},    {"unknown", 1}};
  const RemoteMeme m = decode_remote_meme(good);
  EXPECT_FALSE(m.width);
  EXPECT_FALSE(m.template_json);
  EXPECT_EQ(m.tags, std::vector<std::string>{"a"});
  struct Case {
    const char* key;
    ipc::Json value;  // null json with `drop` removes the key
    bool drop;
    const char* reason;
  };
  // Each entry spoils one field of the good object. A whole number written as 2.0 is refused like
  // 1.5, because the type counts and not the value, and 18446744073709551615 is an integer but
  // lies above the signed 64-bit limit of 9223372036854775807.
  const Case cases[] = {
      {"deleted", nullptr, true, "missing field `deleted`"},
      {"tags", nullptr, true, "missing field `tags`"},
      {"bytes", 1.5, false, "invalid type: floating point `1.5`, expected i64"},
      {"bytes", 2.0, false, "invalid type: floating point `2.0`, expected i64"},
      {"title", nullptr, false, "invalid type: null, expected a string"},
      {"width", "3", false, "invalid type: string \"3\", expected i64"},
      {"createdAt", 18446744073709551615ull, false,
       "invalid value: integer `18446744073709551615`, expected i64"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so one case's fault cannot show up in the next.
    ipc::Json v = good;
    if (c.drop) {
      v.erase(c.key);
    } else {
      v[c.key] = c.value;
    }
    try {
      decode_remote_meme(v);
      ADD_FAILURE() << c.key;
    } catch (const ipc::DecodeReason& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

}  // namespace
}  // namespace ql::sync
