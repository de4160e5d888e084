/*
 * Exercises the binder rows of a library: upserting, listing, membership and deletion. Each test
 * starts from an empty database, changes it through the db functions, and reads back either
 * through load_binders or with plain SQL where the state is not part of a Binder. Two pieces of
 * state tie the tests together: the synced flag on a membership, and the removals table, which
 * holds what was taken out of shared binders. Memes and binders must exist before a membership can
 * join them.
 */
#include "db/binders.hpp"

#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace ql::db {
namespace {

using Json = nlohmann::json;

class BinderTest : public testing::DbTest {
 protected:
  // Scans the full list, so it also covers load_binders. A missing id marks the test failed but
  // returns an empty Binder, and the test runs on.
  Binder binder(const std::string& id) {
    for (Binder& b : load_binders(db_)) {
      if (b.id == id) return b;
    }
    ADD_FAILURE() << "no binder " << id;
    return {};
  }
  // The ids are pasted into the SQL text, so they must not contain a single quote.
  std::int64_t synced(const std::string& b, const std::string& m) {
    return count("SELECT synced FROM binder_memes WHERE binder_id = '" + b + "' AND meme_id = '" +
                 m + "'");
  }
};

TEST_F(BinderTest, PositionsGrowAndStay) {
  upsert_binder_row(db_, {"a", "A"});
  upsert_binder_row(db_, {"b", "B"});
  // The second upsert of "a" replaces the name but keeps position 1; it does not move behind "b".
  upsert_binder_row(db_, {"a", "A again"});
  EXPECT_EQ(binder("a").position, 1);
  EXPECT_EQ(binder("b").position, 2);
  EXPECT_EQ(binder("a").name, "A again");
}

TEST_F(BinderTest, LocalBindersListBeforeShared) {
  upsert_binder_row(db_, {"s", "Shared", "", true});
  upsert_binder_row(db_, {"l2", "Local 2"});
  upsert_binder_row(db_, {"l1", "Local 1"});
  // Positions were handed out as s, l2, l1. Moving l1 to 0 shows that local binders follow
  // position, while "s" still comes last although its position is lower than that of l2.
  Statement(db_, "UPDATE binders SET position = 0 WHERE id = 'l1'").run();
  const auto list = load_binders(db_);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "l1");
  EXPECT_EQ(list[1].id, "l2");
  EXPECT_EQ(list[2].id, "s");
}

TEST_F(BinderTest, UpsertKeepsValuesThatAreNotGiven) {
  BinderUpsert full{
      "b", "  Cats  ", " 🐱 ", true, "owner", "code", Json::array({{{"z", 1}, {"a", 2}}})};
  upsert_binder_row(db_, full);
  Binder b = binder("b");
  // The name is trimmed, the emoji is stored exactly as given.
  EXPECT_EQ(b.name, "Cats");
  EXPECT_EQ(b.emoji, " 🐱 ");
  EXPECT_EQ(b.owner_id, "owner");
  EXPECT_EQ(b.invite_code, "code");
  // Object keys come out sorted, "a" before "z", whatever order they were given in.
  EXPECT_EQ(binder_list_json({b}).find(R"("members":[{"a":2,"z":1}])") != std::string::npos, true);

  upsert_binder_row(db_, {"b", "Cats"});  // no emoji, not shared, nothing optional
  b = binder("b");
  // Emoji and shared are plain fields, so their defaults overwrite the row. The optional fields
  // left unset keep the stored values.
  EXPECT_EQ(b.emoji, "");
  EXPECT_FALSE(b.shared);
  EXPECT_EQ(b.owner_id, "owner");
  EXPECT_EQ(b.invite_code, "code");
  EXPECT_EQ(b.members.size(), 1u);

  // An empty array is a given value and replaces the members, unlike an unset field.
  BinderUpsert empty_members{"b", "Cats"};
  empty_members.members = Json::array();
  upsert_binder_row(db_, empty_members);
  EXPECT_EQ(binder("b").members, Json::array());
}

TEST_F(BinderTest, TurningSharedMarksMembershipsOnce) {
  insert("m1");
  insert("m2");
  upsert_binder_row(db_, {"b", "B"});
  set_membership_row(db_, "b", "m1", true);
  set_membership_row(db_, "b", "m2", true);
  // In a local binder a membership starts as synced; sharing the binder below resets it to 0.
  EXPECT_EQ(synced("b", "m1"), 1);
  upsert_binder_row(db_, {"b", "B", "", true});
  EXPECT_EQ(synced("b", "m1"), 0);
  EXPECT_EQ(synced("b", "m2"), 0);
  // Setting m1 back to 1 makes a second, unwanted reset visible in the next upsert.
  Statement(db_, "UPDATE binder_memes SET synced = 1 WHERE meme_id = 'm1'").run();
  upsert_binder_row(db_, {"b", "B", "", true});  // already shared: nothing more
  EXPECT_EQ(synced("b", "m1"), 1);
  upsert_binder_row(db_, {"b", "B"});  // back to local: flags stay
  EXPECT_EQ(synced("b", "m2"), 0);
}

TEST_F(BinderTest, MembershipOnSharedBinderRecordsRemovals) {
  insert("m");
  upsert_binder_row(db_, {"s", "S", "", true});
  set_membership_row(db_, "s", "m", true);
  EXPECT_EQ(synced("s", "m"), 0);
  set_membership_row(db_, "s", "m", false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 1);
  set_membership_row(db_, "s", "m", false);  // nothing left to remove
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 1);
  // Adding the meme back cancels its recorded removal, and the new membership starts unsynced
  // again.
  set_membership_row(db_, "s", "m", true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);
  EXPECT_EQ(synced("s", "m"), 0);
}

TEST_F(BinderTest, MembershipOnLocalBinderRecordsNoRemoval) {
  insert("m");
  upsert_binder_row(db_, {"l", "L"});
  set_membership_row(db_, "l", "m", true);
  set_membership_row(db_, "l", "m", false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);
  EXPECT_EQ(binder("l").count, 0);
}

TEST_F(BinderTest, MembershipForMissingRowsFails) {
  upsert_binder_row(db_, {"l", "L"});
  EXPECT_THROW(set_membership_row(db_, "l", "nope", true), DbError);
  // With the meme present, the binder is the one missing row in the second call.
  insert("m");
  EXPECT_THROW(set_membership_row(db_, "nope", "m", true), DbError);
}

TEST_F(BinderTest, UnreadableMembersListAsEmptyArray) {
  upsert_binder_row(db_, {"b", "B"});
  Statement(db_, "UPDATE binders SET members = '[1,' WHERE id = 'b'").run();
  EXPECT_EQ(binder("b").members, Json::array());
  // Valid JSON followed by other text counts as unreadable too. The case after it shows that any
  // complete JSON value is passed on, even a number instead of an array.
  Statement(db_, "UPDATE binders SET members = '{\"x\":1} tail' WHERE id = 'b'").run();
  EXPECT_EQ(binder("b").members, Json::array());
  Statement(db_, "UPDATE binders SET members = ' 7 ' WHERE id = 'b'").run();
  EXPECT_EQ(binder("b").members, Json(7));
}

// Dropping takes memes that have an owner and sit in no other binder. Of the four in "b",
// theirs-only and theirs-dup go; theirs-both is also in "o" and mine has no owner. A file is
// reported only when no row with its hash is left, so theirs-dup yields none: other-copy still
// uses that hash.
TEST_F(BinderTest, DeleteWithDropOthers) {
  const std::string sha_only(64, '1'), sha_shared(64, '2');
  insert("theirs-only", sha_only, 1, "owner");
  insert("theirs-both", std::string(64, '3'), 1, "owner");
  insert("mine", std::string(64, '4'), 1);
  insert("theirs-dup", sha_shared, 1, "owner");
  insert("other-copy", sha_shared, 1);
  upsert_binder_row(db_, {"b", "B", "", true});
  upsert_binder_row(db_, {"o", "O"});
  for (const char* m : {"theirs-only", "theirs-both", "mine", "theirs-dup"}) {
    set_membership_row(db_, "b", m, true);
  }
  set_membership_row(db_, "o", "theirs-both", true);
  // A removal that was pending before the delete, for a meme that has no row.
  Statement(db_, "INSERT INTO removals VALUES ('b', 'gone')").run();

  const auto files = delete_binder_rows(db_, "b", true);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, sha_only);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 3);  // theirs-both, mine, other-copy
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes WHERE id = 'theirs-both'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes WHERE id = 'mine'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM binders"), 1);
  // The binder's own pending removals go; none is recorded for a deleted binder.
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 0);
}

TEST_F(BinderTest, DeleteWithoutDropOthersKeepsEveryMeme) {
  insert("theirs", "", 1, "owner");
  upsert_binder_row(db_, {"b", "B"});
  set_membership_row(db_, "b", "theirs", true);
  // With the flag off, an owned meme survives even though this was its one binder; just the
  // membership row goes.
  EXPECT_TRUE(delete_binder_rows(db_, "b", false).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM binder_memes"), 0);
}

}  // namespace
}  // namespace ql::db
