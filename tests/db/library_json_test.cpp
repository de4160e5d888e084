// The whole-library answer must not change with how it is read: its bytes
// for a seeded library are compared with a copy recorded from the earlier
// reader, and with the record-by-record path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "db/binders.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using testing::DbTest;

// Small deterministic pseudo-random numbers.
struct Lcg {
  // The fixed start value makes each run seed the same library, which the recorded copy depends
  // on.
  std::uint32_t state = 12345;
  std::uint32_t next(std::uint32_t bound) {
    // Unsigned arithmetic wraps at 32 bits, which is the modulus of the generator.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so they are shifted out. The result lies in
    // 0 to bound - 1, and bound must not be 0.
    return (state >> 8) % bound;
  }
};

// Holds 12 entries, the bound passed to rng.next where a word is picked. Quotes, a tab, a
// backslash and multi-byte letters make the writer escape or pass through text.
const char* const kWords[] = {"cat",   "Dog",     "é-accent",    "zebra", "Ünïcode", "\"quoted\"",
                              "tab\t", "emoji 😂", "back\\slash", "a",     "A",       "ß"};

// All rows come from one generator, so adding, dropping or reordering a call to rng.next changes
// every later row, and the recorded copy no longer matches.
void seed(Database& db) {
  db.exec_batch("BEGIN");  // only to seed quickly
  Lcg rng;
  for (int b = 0; b < 5; ++b) {
    Statement s(db, "INSERT INTO binders (id, name, position, created_at) VALUES (?1, ?2, ?3, 1)");
    // Ids run against positions: binder-4 gets position 0 and binder-0 gets position 4, so sorting
    // by the wrong one shows.
    s.bind(1, "binder-" + std::to_string(4 - b)).bind(2, "B").bind(3, b).run();
  }
  for (int i = 0; i < 300; ++i) {
    NewMeme m;
    // Ids not in insertion order, creation times with many ties.
    m.id = "meme-" + std::to_string(rng.next(100000)) + "-" + std::to_string(i);
    // Gives 16 different hashes for 300 memes, so many rows share one.
    m.sha256 = std::string(63, "0123456789abcdef"[i % 16]) + "f";
    m.kind = i % 4 == 0 ? "gif" : "image";
    m.mime = "image/png";
    m.ext = i % 4 == 0 ? "gif" : "png";
    m.bytes = 100 + i;
    if (i % 3 != 0) {
      m.width = 10 + i;
      m.height = 20 + i;
    }
    m.title = std::string(kWords[rng.next(12)]) + " " + std::to_string(i);
    m.slug = "slug-" + std::to_string(i);
    if (i % 5 == 0) m.source_url = "https://example.com/" + std::to_string(i);
    if (i % 7 == 0) m.template_json = R"({"layers":[{"text":"top"}]})";
    if (i % 11 == 0) m.parent_id = "meme-parent";
    if (i % 6 == 0) {
      m.owner_id = "member-1";
      m.owner_name = "Sam \"S\" O'Neil";
    }
    // 40 possible times for 300 memes force ties, so the order among equal times matters too.
    m.created_at = 1000 + rng.next(40);
    insert_meme(db, m);
    std::vector<std::string> tags;
    // Draws up to four tags and may pick the same word twice.
    for (std::uint32_t t = rng.next(5); t > 0; --t) tags.emplace_back(kWords[rng.next(12)]);
    set_tags(db, m.id, tags);
    for (int b = 0; b < 5; ++b) {
      if (rng.next(4) == 0) set_membership_row(db, "binder-" + std::to_string(b), m.id, true);
    }
    if (i % 9 == 0) {
      Statement s(db,
                  "UPDATE memes SET favorite = 1, use_count = ?2, last_used_at = ?3, "
                  "thumb = ?4, dirty = 1 WHERE id = ?1");
      s.bind(1, m.id).bind(2, i).bind(3, 5000 + i).bind(4, "/thumbs/x.webp").run();
    }
  }
  // A title that is not valid UTF-8 comes out with U+FFFD.
  Statement s(db, "UPDATE memes SET title = CAST(X'41FF42' AS TEXT) WHERE rowid = 7");
  s.run();
  db.exec_batch("COMMIT");
}

// Where `got` first parts from `want`: the line, the meme and both texts
// from the start of the field there.
std::string first_difference(std::string_view got, std::string_view want) {
  // Stops at the end of the shorter text when one is a prefix of the other.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::string_view before = got.substr(0, at);
  const std::size_t line_start =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  // The later of the two openers wins, but not one before the line start. The + 1 skips the comma
  // or brace, so the excerpt begins at the opening quote.
  std::size_t field = line_start;
  for (std::string_view opener : {",\"", "{\""}) {
    const std::size_t found = before.rfind(opener);
    if (found != std::string_view::npos && found + 1 > field) field = found + 1;
  }
  std::string meme = "none";
  if (const std::size_t id = before.rfind("{\"id\":\""); id != std::string_view::npos) {
    // 7 is the length of the opener {"id":" that was just found. The id is cut from got, not
    // before, so it is whole even if the texts part inside it.
    const std::size_t from = id + 7;
    meme = std::string(got.substr(from, got.find('"', from) - from));
  }
  // Both texts agree up to the difference and field lies at or before it, so one offset serves
  // both.
  auto excerpt = [field](std::string_view text) {
    return field < text.size() ? std::string(text.substr(field, 80)) : std::string("(ends here)");
  };
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return "first difference at byte " + std::to_string(at) + " (line " + std::to_string(line) +
         ", meme " + meme + ")\n  got:  " + excerpt(got) + "\n  want: " + excerpt(want) +
         "\n  sizes: got " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
}

std::string golden_path() {
  const char* dir = std::getenv("QL_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/tests/db/data/library_memes.json";
}

TEST_F(DbTest, WholeLibraryAnswerKeepsItsBytes) {
  seed(db_);
  std::string out;
  append_memes_json(db_, "/media", out);

  // Records the present output as the new copy. The temporary stream closes at the end of the
  // statement, so the file is complete when it is read below.
  if (std::getenv("QL_RECORD_GOLDEN") != nullptr) {
    std::ofstream(golden_path(), std::ios::binary) << out;
  }
  std::ifstream in(golden_path(), std::ios::binary);
  ASSERT_TRUE(in) << golden_path();
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Compares with == so that a failure prints the first difference instead of two whole libraries.
  EXPECT_TRUE(out == golden) << first_difference(out, golden);

  // Still a real check while recording, when the comparison above has just been given its own
  // output.
  EXPECT_EQ(out, meme_list_json(load_memes(db_, "/media")));
}

}  // namespace
}  // namespace ql::db
