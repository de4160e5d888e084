/*
 * Covers the life of a meme row: insert, tags, patches, use marks, reading, JSON text and
 * deletion. Tests write through the db functions and read back with get_meme or load_memes, which
 * take the media root used to build each path. Rows from insert have 1000 as both creation and
 * update time, so a later updated_at shows that a change was counted as an edit. Deletion is
 * checked from two sides: the file it hands back, and the removals it leaves for shared binders.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/binders.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using testing::DbTest;
using Json = nlohmann::json;

TEST(NormalizeTag, Table) {
  // For "  #Funny   Cat " the ends are trimmed, the leading # goes, letters become lower case and
  // the run of spaces turns into one hyphen. A # elsewhere stays, as in "c#", and "# #fun" keeps
  // its second one because a space parts the two. Lower case follows Unicode: the last Σ of ΣΑΣ
  // becomes ς.
  const std::pair<const char*, const char*> cases[] = {
      {"  #Funny   Cat ", "funny-cat"},
      {"##cats", "cats"},
      {"C#", "c#"},
      {"#", ""},
      {"Cats", "cats"},
      {"# #fun", "#fun"},
      {"\u00a0Straße\u3000", "straße"},
      {"ΣΑΣ", "σας"},
      {"\t\n", ""},
  };
  for (const auto& [raw, tag] : cases) EXPECT_EQ(normalize_tag(raw), tag) << raw;
}

TEST_F(DbTest, TagsAreNormalisedAndDeduplicated) {
  insert("m1");
  // "##cats" and "Cats" both become "cats" and "#" becomes nothing, so five inputs leave three
  // tags, which are read back sorted.
  set_tags(db_, "m1", {"  #Funny   Cat ", "##cats", "C#", "#", "Cats"});
  auto meme = get_meme(db_, "/media", "m1");
  ASSERT_TRUE(meme);
  EXPECT_EQ(meme->tags, (std::vector<std::string>{"c#", "cats", "funny-cat"}));
}

TEST_F(DbTest, TagsForMissingMemeFailWithForeignKey) {
  // EXPECT_THROW looks at the type alone, so the inner catch compares the text and throws on for
  // the outer check.
  EXPECT_THROW(
      {
        try {
          set_tags(db_, "nope", {"x"});
        } catch (const DbError& e) {
          EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
          throw;
        }
      },
      DbError);
  // Both tags normalise to nothing, so no row is written and the missing meme goes unnoticed.
  EXPECT_NO_THROW(set_tags(db_, "nope", {"#", "  "}));
}

TEST_F(DbTest, RecordKeyOrderAndNulls) {
  insert("m1", std::string(64, 'b'));
  auto meme = get_meme(db_, "/media", "m1");
  ASSERT_TRUE(meme);
  std::string out;
  serialize_meme(*meme, out);
  // Compares the exact text, so key order and explicit nulls are part of the contract. The path is
  // the media root, the first two characters of the hash, then the full hash with the extension.
  const std::string expected =
      R"({"id":"m1","sha256":")" + std::string(64, 'b') +
      R"(","kind":"image","mime":"image/png","ext":"png","bytes":10,"width":null,"height":null,)"
      R"("title":"t","slug":"","sourceUrl":null,"template":null,"parentId":null,"favorite":false,)"
      R"("useCount":0,"lastUsedAt":null,"ownerId":null,"ownerName":null,"thumb":null,)"
      R"("dirty":false,"createdAt":1000,"updatedAt":1000,"tags":[],"binders":[],"path":"/media/bb/)" +
      std::string(64, 'b') + R"(.png"})";
  EXPECT_EQ(out, expected);
}

TEST_F(DbTest, SerializedTextEscapesAndMatchesAJsonWriter) {
  insert("m1");
  MemePatch p;
  p.title = "quote \" back\\slash \x01 ünï 😀";
  // A raw string: the \n is a backslash and an "n". The template travels as a JSON string, not as
  // a nested object, so the backslash and quotes need escaping.
  p.template_json = std::optional<std::string>(R"({"a":"b\n"})");
  apply_meme_patch(db_, "m1", p, false);
  auto meme = get_meme(db_, "/media", "m1");
  std::string out;
  serialize_meme(*meme, out);
  const Json parsed = Json::parse(out);
  EXPECT_EQ(parsed["title"], "quote \" back\\slash \x01 ünï 😀");
  EXPECT_EQ(parsed["template"], R"({"a":"b\n"})");
}

TEST_F(DbTest, LoadMemesNewestFirstWithTagsAndBinders) {
  EXPECT_TRUE(load_memes(db_, "/media").empty());
  // Inserted as old, new, mid, so that neither insertion order nor its reverse gives the expected
  // list.
  insert("old", "", 1);
  insert("new", "", 3);
  insert("mid", "", 2);
  set_tags(db_, "mid", {"b", "a"});
  upsert_binder_row(db_, BinderUpsert{"b1", "One"});
  set_membership_row(db_, "b1", "mid", true);
  const auto memes = load_memes(db_, "/media");
  ASSERT_EQ(memes.size(), 3u);
  EXPECT_EQ(memes[0].id, "new");
  EXPECT_EQ(memes[1].id, "mid");
  EXPECT_EQ(memes[2].id, "old");
  EXPECT_EQ(memes[1].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(memes[1].binders, (std::vector<std::string>{"b1"}));
  EXPECT_TRUE(memes[0].tags.empty());
}

TEST_F(DbTest, PatchFieldsAndDirtyMark) {
  struct Case {
    const char* what;
    MemePatch patch;
    bool dirty;
  };
  MemePatch title;
  title.title = "  Hi  ";
  MemePatch fav;
  fav.favorite = true;
  MemePatch tmpl_null;
  // The outer optional is set and the inner one is empty, which means "clear the template". A
  // patch that leaves the field unset does not touch it.
  tmpl_null.template_json = std::optional<std::string>();
  MemePatch tags;
  // An empty list is a given value too, so it marks the meme dirty although there were no tags to
  // remove.
  tags.tags = std::vector<std::string>{};
  MemePatch size;
  size.width = 5;
  size.height = 7;
  const Case cases[] = {
      {"empty", MemePatch{}, false}, {"favorite", fav, false},           {"size", size, false},
      {"title", title, true},        {"template null", tmpl_null, true}, {"tags", tags, true}};
  int n = 0;
  for (const Case& c : cases) {
    // Ids follow the order of the table: m1 is the favorite case, m2 size and m3 title. The reads
    // after the loop rely on that order.
    const std::string id = "m" + std::to_string(n++);
    insert(id);
    apply_meme_patch(db_, id, c.patch, true);
    auto meme = get_meme(db_, "/media", id);
    EXPECT_EQ(meme->dirty, c.dirty) << c.what;
    // Even the empty patch moves the update time.
    EXPECT_GT(meme->updated_at, 1000) << c.what;
    EXPECT_EQ(meme->created_at, 1000) << c.what;
  }
  EXPECT_EQ(get_meme(db_, "/media", "m3")->title, "Hi");
  EXPECT_TRUE(get_meme(db_, "/media", "m1")->favorite);
  EXPECT_EQ(get_meme(db_, "/media", "m2")->width, 5);
  // Without the mark nothing becomes dirty.
  insert("x");
  apply_meme_patch(db_, "x", title, false);
  EXPECT_FALSE(get_meme(db_, "/media", "x")->dirty);
}

TEST_F(DbTest, PatchSlugTemplateAndTags) {
  insert("m");
  set_tags(db_, "m", {"a", "b"});
  MemePatch p;
  p.slug = "Hello, World!";
  // The template is stored as given; it need not be valid JSON.
  p.template_json = std::optional<std::string>("{not json}");
  p.tags = std::vector<std::string>{};
  apply_meme_patch(db_, "m", p, true);
  auto meme = get_meme(db_, "/media", "m");
  EXPECT_EQ(meme->slug, "hello-world");
  EXPECT_EQ(meme->template_json, "{not json}");
  EXPECT_TRUE(meme->tags.empty());
}

TEST_F(DbTest, GetMemeOfMissingIdIsNone) {
  EXPECT_FALSE(get_meme(db_, "/media", "nope"));
}

TEST_F(DbTest, DeleteReturnsFileOnlyForLastRowOfHash) {
  const std::string sha(64, 'c');
  insert("a", sha);
  insert("b", sha);
  // "b" still uses the file, so nothing is returned. The second delete removes the last row with
  // that hash and returns hash and extension, which tell the caller which file is now unused.
  EXPECT_FALSE(delete_meme_row(db_, "a"));
  auto last = delete_meme_row(db_, "b");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->first, sha);
  EXPECT_EQ(last->second, "png");
  EXPECT_FALSE(delete_meme_row(db_, "never"));
}

TEST_F(DbTest, DeleteRecordsRemovalsForSharedBindersOnly) {
  insert("m");
  set_tags(db_, "m", {"x"});
  upsert_binder_row(db_, BinderUpsert{"s1", "S1", "", true});
  upsert_binder_row(db_, BinderUpsert{"s2", "S2", "", true});
  upsert_binder_row(db_, BinderUpsert{"l", "L"});
  // One meme in two shared binders and a local one: the delete records two removals, one per
  // shared binder.
  for (const char* b : {"s1", "s2", "l"}) set_membership_row(db_, b, "m", true);
  delete_meme_row(db_, "m");
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM binder_memes"), 0);
}

TEST_F(DbTest, MarkUsedAndThumb) {
  insert("m");
  mark_used(db_, "m");
  mark_used(db_, "m");
  set_thumb(db_, "m", "/thumbs/x.webp");
  auto meme = get_meme(db_, "/media", "m");
  EXPECT_EQ(meme->use_count, 2);
  EXPECT_TRUE(meme->last_used_at);
  EXPECT_EQ(meme->thumb, "/thumbs/x.webp");
  // Using a meme or setting its thumb does not count as an edit, so the update time stays.
  EXPECT_EQ(meme->updated_at, 1000);
}

TEST_F(DbTest, InsertingAnExistingIdFails) {
  insert("m");
  EXPECT_THROW(insert("m"), DbError);
}

TEST_F(DbTest, WrongColumnTypeFailsTheRead) {
  insert("m");
  // SQLite accepts text in a number column, so the update succeeds and it is the reader that has
  // to refuse the row, both alone and in the full list.
  Statement(db_, "UPDATE memes SET bytes = 'many' WHERE id = 'm'").run();
  EXPECT_THROW(get_meme(db_, "/media", "m"), DbError);
  EXPECT_THROW(load_memes(db_, "/media"), DbError);
}

}  // namespace
}  // namespace ql::db
