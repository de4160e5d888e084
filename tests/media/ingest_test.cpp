#include "media/ingest.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/fixtures.hpp"
#include "db/binders.hpp"
#include "media/cut_pictures.hpp"
#include "media/fixture.hpp"
#include "media/images.hpp"

namespace ql::media {
namespace {

namespace fs = std::filesystem;
using testimg::Rgba;
using testlib::files_under;

// An ingest's steps that run the test's own actions.
struct Staged : IngestSteps {
  std::function<void()> rows, again;
  void before_rows() override {
    if (rows) rows();
  }
  void placing_again() override {
    if (again) again();
  }
};

class Ingest : public testlib::LibraryTest {
 protected:
  void add_binder(const std::string& id, bool shared = false) {
    auto conn = state().conn();
    db::upsert_binder_row(conn.db(), fixtures::binder_row(id, shared));
  }
  std::string media_dir() const { return paths_.media_dir.string(); }
};

TEST_F(Ingest, NewRowHasDetectedTypeHashSizeTitleAndSlug) {
  const std::string png = testimg::png(Rgba(7, 3));
  IngestMeta meta;
  meta.title = "  Hello, World!  ";
  meta.tags = {"Cats", " funny", "", "#Dogs"};
  meta.source_url = "https://example.com/x";
  const db::Meme m = ingest(state(), png, meta);
  EXPECT_EQ(m.id.size(), 36u);
  EXPECT_EQ(m.id[14], '4');
  EXPECT_EQ(m.sha256, sha256_hex(png));
  EXPECT_EQ(m.kind, "image");
  EXPECT_EQ(m.mime, "image/png");
  EXPECT_EQ(m.ext, "png");
  EXPECT_EQ(m.bytes, static_cast<std::int64_t>(png.size()));
  EXPECT_EQ(m.width, 7);
  EXPECT_EQ(m.height, 3);
  EXPECT_EQ(m.title, "Hello, World!");
  EXPECT_EQ(m.slug, "hello-world");
  EXPECT_EQ(m.source_url, "https://example.com/x");
  EXPECT_FALSE(m.owner_id);
  EXPECT_EQ(m.tags, (std::vector<std::string>{"cats", "dogs", "funny"}));
  EXPECT_EQ(m.created_at, m.updated_at);
  const std::string rel = m.sha256.substr(0, 2) + "/" + m.sha256 + ".png";
  EXPECT_EQ(m.path, (paths_.media_dir / rel).string());
  EXPECT_EQ(files_under(paths_.media_dir), std::vector<std::string>{rel});
  EXPECT_EQ(testlib::read_file(m.path), png);
}

TEST_F(Ingest, WithoutTitleTheTitleAndSlugAreEmpty) {
  const db::Meme m = ingest(state(), testimg::gif_bytes(), {});
  EXPECT_EQ(m.title, "");
  EXPECT_EQ(m.slug, "");
  EXPECT_EQ(m.kind, "gif");
}

TEST_F(Ingest, SameBytesTwiceKeepOneRowOneFileFirstTagsAndAddTheBinder) {
  add_binder("b1");
  const std::string png = testimg::png(Rgba(4, 4));
  IngestMeta first;
  first.tags = {"first"};
  first.title = "First";
  const db::Meme a = ingest(state(), png, first);
  const auto written = std::filesystem::last_write_time(a.path);
  IngestMeta second;
  second.tags = {"second"};
  second.title = "Second";
  second.binder_id = "b1";
  second.kind = "sticker";
  const db::Meme b = ingest(state(), png, second);
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.title, "First");
  EXPECT_EQ(b.kind, "image");
  EXPECT_EQ(b.tags, std::vector<std::string>{"first"});
  EXPECT_EQ(b.binders, std::vector<std::string>{"b1"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  EXPECT_EQ(files_under(paths_.media_dir).size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(a.path), written);
}

TEST_F(Ingest, ParentAlwaysMakesANewRowSharingTheFile) {
  const std::string png = testimg::png(Rgba(4, 4));
  const db::Meme base = ingest(state(), png, {});
  IngestMeta render;
  render.parent_id = base.id;
  render.distinct = true;
  const db::Meme r1 = ingest(state(), png, render);
  const db::Meme r2 = ingest(state(), png, render);
  EXPECT_NE(r1.id, base.id);
  EXPECT_NE(r2.id, r1.id);
  EXPECT_EQ(r1.parent_id, base.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 3);
  EXPECT_EQ(files_under(paths_.media_dir).size(), 1u);
}

TEST_F(Ingest, DistinctComparesTheTemplateToo) {
  const std::string png = testimg::png(Rgba(4, 4));
  const db::Meme plain = ingest(state(), png, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a later created_at
  IngestMeta t1;
  t1.distinct = true;
  t1.template_json = R"({"boxes":1})";
  const db::Meme a = ingest(state(), png, t1);
  EXPECT_NE(a.id, plain.id);
  EXPECT_EQ(a.template_json, t1.template_json);
  EXPECT_EQ(ingest(state(), png, t1).id, a.id);
  IngestMeta t2 = t1;
  t2.template_json = R"({"boxes":2})";
  EXPECT_NE(ingest(state(), png, t2).id, a.id);
  // Without a template, distinct matches only the row without one.
  IngestMeta none;
  none.distinct = true;
  EXPECT_EQ(ingest(state(), png, none).id, plain.id);
  // Without distinct, the oldest row with the hash.
  IngestMeta plain_again = t2;
  plain_again.distinct = false;
  EXPECT_EQ(ingest(state(), png, plain_again).id, plain.id);
}

TEST_F(Ingest, KindGivenReplacesTheDetectedOneForANewRow) {
  IngestMeta meta;
  meta.kind = "sticker";
  EXPECT_EQ(ingest(state(), testimg::png(Rgba(4, 4)), meta).kind, "sticker");
}

TEST_F(Ingest, AMissingMediaFileIsWrittenAgain) {
  const std::string png = testimg::png(Rgba(4, 4));
  const db::Meme a = ingest(state(), png, {});
  std::filesystem::remove(a.path);
  EXPECT_EQ(ingest(state(), png, {}).id, a.id);
  EXPECT_EQ(testlib::read_file(a.path), png);
}

TEST_F(Ingest, NotMediaWritesNothing) {
  for (const std::string& bytes :
       {std::string(), std::string("PK\x03\x04 archive", 12), std::string("%PDF-1.4")}) {
    try {
      ingest(state(), bytes, {});
      FAIL() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "That isn't an image, GIF or video Quiplocker can read.");
    }
  }
  EXPECT_TRUE(files_under(paths_.media_dir).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
}

// A picture cut short is saved when the engine paints anything of it, from
// memory and from a file alike; one that paints nothing is refused with the
// type message and nothing is written.
TEST_F(Ingest, APictureCutShortIsSavedWhenItPaintsAndRefusedWhenItDoesNot) {
  const auto file = root_ / "picture";
  std::int64_t saved = 0;
  for (const testimg::CutPicture& c : testimg::measured_cuts()) {
    SCOPED_TRACE(c.label);
    testlib::write_file(file, c.bytes);
    for (bool from_file : {false, true}) {
      try {
        const db::Meme m =
            from_file ? ingest_file(state(), file, {}) : ingest(state(), c.bytes, {});
        EXPECT_TRUE(c.paints) << "saved, from a file: " << from_file;
        EXPECT_EQ(m.bytes, static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(m.sha256, sha256_hex(c.bytes));
        EXPECT_EQ(m.width, 4000);
      } catch (const std::exception& e) {
        EXPECT_FALSE(c.paints) << "refused, from a file: " << from_file;
        EXPECT_STREQ(e.what(), "That isn't an image, GIF or video Quiplocker can read.");
      }
    }
    saved += c.paints ? 1 : 0;
    EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), saved);
    EXPECT_EQ(static_cast<std::int64_t>(files_under(paths_.media_dir).size()), saved);
  }
}

// An AVIF's size comes from its container: the primary item's, turned.
TEST_F(Ingest, AnAvifIsStoredWithItsSize) {
  const db::Meme m = ingest(state(), testimg::avif(120, 80, {.quarter_turns = 1}), {});
  EXPECT_EQ(m.mime, "image/avif");
  EXPECT_EQ(m.kind, "image");
  EXPECT_EQ(m.width, 80);
  EXPECT_EQ(m.height, 120);
}

TEST_F(Ingest, VideosHaveNoDimensions) {
  const db::Meme m = ingest(state(), testimg::mp4_bytes(), {});
  EXPECT_EQ(m.kind, "video");
  EXPECT_FALSE(m.width);
  EXPECT_FALSE(m.height);
}

TEST_F(Ingest, UnknownBinderFailsWithTheDatabaseTextAndStoresNothing) {
  IngestMeta meta;
  meta.binder_id = "nope";
  meta.tags = {"a", "b"};
  try {
    ingest(state(), testimg::png(Rgba(4, 4)), meta);
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
  // The file it wrote names no row, so it went again.
  EXPECT_TRUE(files_under(paths_.media_dir).empty());
}

TEST_F(Ingest, FromAFileStreamsTheSameResult) {
  const std::string png = testimg::png(Rgba(9, 7, 0));
  const auto file = root_ / "Funny_Cat.png";
  testlib::write_file(file, png);
  IngestMeta meta;
  meta.title = "Funny Cat";
  const db::Meme m = ingest_file(state(), file, meta);
  EXPECT_EQ(m.sha256, sha256_hex(png));
  EXPECT_EQ(m.kind, "sticker");
  EXPECT_EQ(m.width, 9);
  EXPECT_EQ(m.bytes, static_cast<std::int64_t>(png.size()));
  EXPECT_EQ(testlib::read_file(m.path), png);
  EXPECT_EQ(ingest(state(), png, {}).id, m.id);
  EXPECT_EQ(files_under(paths_.media_dir).size(), 1u);
}

TEST_F(Ingest, FromAFileTellsHowFarTheCopyHasComeAndStopsWhenTold) {
  // Over 1 MiB of picture, so that the copy comes in more than one piece.
  std::string png = testimg::png(Rgba(3, 2, 0));
  png.append(std::size_t{3} << 20, '\0');
  const auto file = root_ / "big.png";
  testlib::write_file(file, png);
  std::vector<std::uint64_t> told;
  const db::Meme m = ingest_file(state(), file, {}, [&](std::uint64_t n) { told.push_back(n); });
  EXPECT_EQ(m.bytes, static_cast<std::int64_t>(png.size()));
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), png.size());

  // A report that throws ends the ingest with its sentence and keeps nothing.
  testlib::write_file(file, png + "other bytes");
  try {
    ingest_file(state(), file, {}, [](std::uint64_t n) {
      if (n > (std::uint64_t{1} << 20)) throw std::runtime_error("That file is over 1 MB.");
    });
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "That file is over 1 MB.");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  EXPECT_EQ(files_under(paths_.media_dir).size(), 1u);
}

// A file of no accepted type, a missing one, and what is no file at all:
// a folder, a pipe nothing writes to, devices, a link to a pipe. Each is
// refused at once with its sentence and nothing is written; a link to a
// picture is saved.
TEST_F(Ingest, FromAFileThatIsNotMediaOrNotAFile) {
  const auto text = root_ / "notes.txt";
  testlib::write_file(text, "just text");
  const testlib::PipeWithoutWriter pipe(root_ / "pipe.png");
  fs::create_symlink(pipe.path(), root_ / "to-pipe.png");
  const std::string folder = "That is a folder, not a file.";
  const std::string device = "That is a pipe or a device, not a file.";
  const std::pair<fs::path, std::string> cases[] = {
      {text, "That isn't an image, GIF or video Quiplocker can read."},
      {root_ / "missing.png", "No such file or directory"},
      {root_, folder},
      {pipe.path(), device},
      {root_ / "to-pipe.png", device},
      {"/dev/null", device},
      {"/dev/zero", device},
  };
  for (const auto& [file, refusal] : cases) {
    try {
      ingest_file(state(), file, {});
      ADD_FAILURE() << "accepted " << file;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), refusal) << file;
    }
  }
  EXPECT_FALSE(pipe.released());
  EXPECT_TRUE(files_under(paths_.media_dir).empty());
  const std::string png = testimg::png(Rgba(3, 2));
  testlib::write_file(root_ / "picture.png", png);
  fs::create_symlink(root_ / "picture.png", root_ / "to-picture.png");
  EXPECT_EQ(ingest_file(state(), root_ / "to-picture.png", {}).sha256, sha256_hex(png));
}

// Eight ingests of one new file start together, place the file, and wait
// for the rows' lock together (held here until all eight are there), so
// that their lookups and inserts really meet.
TEST_F(Ingest, EightParallelIngestsOfOneFileMakeOneRowAndOneFile) {
  Staged steps;
  const std::string png = testimg::png(Rgba(64, 64));
  const auto file = root_ / "same.png";
  testlib::write_file(file, png);
  std::vector<std::string> ids(8);
  std::vector<std::string> errors(8);
  std::mutex mutex;
  std::condition_variable arrived;
  int at_lock = 0, failed = 0;
  steps.rows = [&] {
    std::lock_guard lock(mutex);
    ++at_lock;
    arrived.notify_all();
  };
  std::latch start(8);
  std::vector<std::thread> threads;
  {
    auto held = state().conn();
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          ids[i] = (i % 2 == 0 ? ingest_file(state(), file, {}, {}, &steps)
                               : ingest(state(), png, {}, &steps))
                       .id;
        } catch (const std::exception& e) {
          errors[i] = e.what();
          std::lock_guard lock(mutex);
          ++failed;
          arrived.notify_all();
        }
      });
    }
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return at_lock + failed >= 8; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(at_lock, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(ids[i], ids[0]);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  // One media file and no temporary file left behind.
  EXPECT_EQ(files_under(paths_.media_dir).size(), 1u);
}

// A removal can delete the file between its write and the rows' lock (the
// hook deletes it here): the ingest finds it missing under the lock, lets
// the lock go, places the file again and then stores the rows. The copy
// runs with no transaction open, so another connection can write meanwhile.
TEST_F(Ingest, AFileRemovedBeforeTheLockIsPlacedAgainOutsideIt) {
  const std::string png = testimg::png(Rgba(5, 5));
  const std::string sha = sha256_hex(png);
  const auto path = paths_.media_dir / sha.substr(0, 2) / (sha + ".png");
  const auto file = root_ / "removed.png";
  testlib::write_file(file, png);
  db::Database other = db::Database::open(paths_.data_dir / "quiplocker.db");
  sqlite3_busy_timeout(other.handle(), 0);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from a file" : "from memory");
    int attempts = 0;
    std::vector<std::string> writes;
    Staged steps;
    steps.rows = [&] {
      if (attempts++ == 0) std::filesystem::remove(path);
    };
    steps.again = [&] {
      try {
        other.exec_batch("BEGIN IMMEDIATE; DELETE FROM settings WHERE key = 'none'; COMMIT;");
        writes.emplace_back("written");
      } catch (const std::exception& e) {
        if (sqlite3_get_autocommit(other.handle()) == 0) other.exec_batch("ROLLBACK");
        writes.emplace_back(e.what());
      }
    };
    const db::Meme m =
        from_file ? ingest_file(state(), file, {}, {}, &steps) : ingest(state(), png, {}, &steps);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(writes, std::vector<std::string>{"written"});
    EXPECT_EQ(testlib::read_file(path), png);
    EXPECT_EQ(m.path, path.string());
    EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
    std::filesystem::remove(path);
  }
}

// A file that is removed again every time it is placed ends the ingest
// after a few placings, with nothing stored.
TEST_F(Ingest, AFileThatKeepsVanishingEndsTheIngest) {
  const std::string png = testimg::png(Rgba(5, 5));
  const std::string sha = sha256_hex(png);
  const auto path = paths_.media_dir / sha.substr(0, 2) / (sha + ".png");
  int placings = 0;
  Staged steps;
  steps.rows = [&] { std::filesystem::remove(path); };
  steps.again = [&] { ++placings; };
  try {
    ingest(state(), png, {}, &steps);
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The file was removed from the library while it was being saved.");
  }
  EXPECT_EQ(placings, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
  EXPECT_TRUE(files_under(paths_.media_dir).empty());
}

// An ingest can reuse a file between the commit that deleted its last row
// and the removal: the hash is counted again under the lock before
// anything is removed.
TEST_F(Ingest, UnusedMediaCountsTheHashAgain) {
  const db::Meme m = ingest(state(), testimg::gif_bytes(), {});
  const auto thumb = paths_.thumbs_dir / (m.sha256 + ".webp");
  testlib::write_file(thumb, "t");
  const auto remove = [&] {
    auto conn = state().conn();
    remove_unused_media(state(), conn.db(), {{m.sha256, m.ext}});
  };
  remove();
  EXPECT_TRUE(std::filesystem::exists(m.path));
  EXPECT_TRUE(std::filesystem::exists(thumb));
  {
    auto conn = state().conn();
    conn.db().exec_batch("DELETE FROM memes");
  }
  remove();
  EXPECT_FALSE(std::filesystem::exists(m.path));
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

// A file goes only when no committed row names it. While another copy of
// the program is inside a transaction (here one that deletes the row and
// rolls back), the check cannot be made: the file stays and the caller,
// whose own change is already done, hears nothing.
TEST_F(Ingest, UnusedMediaStaysWhileTheCheckCannotBeMade) {
  const db::Meme m = ingest(state(), testimg::gif_bytes(), {});
  db::Database other = db::Database::open(paths_.data_dir / "quiplocker.db");
  {
    auto conn = state().conn();
    sqlite3_busy_timeout(conn.db().handle(), 50);
  }
  other.exec_batch("BEGIN IMMEDIATE; DELETE FROM memes;");
  {
    auto conn = state().conn();
    EXPECT_NO_THROW(remove_unused_media(state(), conn.db(), {{m.sha256, m.ext}}));
  }
  EXPECT_TRUE(std::filesystem::exists(m.path));
  other.exec_batch("ROLLBACK");
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  EXPECT_TRUE(std::filesystem::exists(m.path));
}

}  // namespace
}  // namespace ql::media
