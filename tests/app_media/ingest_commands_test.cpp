/*
 * Saves media through each command that takes it in (raw bytes, paths, clipboard) and through a
 * held file, then compares the answer with what was stored. Tests put pictures under root_, send
 * them with add(), raw() or json(), and unpack the answer with value() or error(). Rows in memes,
 * files under media_dir and changed(), a running count of announcements, show the effects. Many
 * tests save the same bytes more than once, so whether a save reuses a row or makes a new one
 * decides the expected counts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/clipboard.hpp"
#include "app/held_files.hpp"
#include "app_media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "util/file.hpp"
#include "util/media_names.hpp"

namespace ql::app_media {
namespace {

using testimg::Rgba;

class IngestCommands : public CommandTest {};

TEST_F(IngestCommands, HeadersFillTheMeta) {
  exec("INSERT INTO binders (id, name, created_at) VALUES ('b1', 'B', 1)");
  const std::string png = testimg::png(Rgba(4, 4));
  // Header names match in either case. The tag list is split at commas, trimmed, stripped of empty
  // entries and the leading #, lower-cased and sorted: "cats, funny,,#Dogs" becomes cats, dogs,
  // funny.
  const ipc::Json m = add(png, {{"X-Tags", "cats, funny,,#Dogs"},
                                {"x-name", "IMG_0815_edit.jpg"},
                                {"x-source", "https%3A%2F%2Fexample.com%2Fa"},
                                {"x-binder", "b1"},
                                {"x-kind", "sticker"}});
  // Without x-title the title comes from the file name: the extension goes and underscores become
  // spaces. The slug is the same text in lower case with hyphens.
  EXPECT_EQ(m["title"], "IMG 0815 edit");
  EXPECT_EQ(m["slug"], "img-0815-edit");
  EXPECT_EQ(m["tags"], ipc::Json({"cats", "dogs", "funny"}));
  // Header values arrive percent-encoded: %3A is a colon and %2F a slash.
  EXPECT_EQ(m["sourceUrl"], "https://example.com/a");
  EXPECT_EQ(m["binders"], ipc::Json({"b1"}));
  EXPECT_EQ(m["kind"], "sticker");
  EXPECT_EQ(m["sha256"], media::sha256_hex(png));
  // The row, its tags and its binder are announced together, once.
  EXPECT_EQ(changed(), 1u);
  // x-title wins over x-name.
  const ipc::Json t = add(testimg::gif_bytes(), {{"x-title", "Given"}, {"x-name", "other.gif"}});
  EXPECT_EQ(t["title"], "Given");
}

TEST_F(IngestCommands, SameBytesAgainKeepTheFirstRow) {
  const std::string png = testimg::png(Rgba(4, 4));
  const ipc::Json a = add(png, {{"x-tags", "one"}});
  // Known bytes answer with the row already there, and the new tags and title are dropped, not
  // merged.
  const ipc::Json b = add(png, {{"x-tags", "two"}, {"x-title", "Other"}});
  EXPECT_EQ(a["id"], b["id"]);
  EXPECT_EQ(b["tags"], ipc::Json({"one"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
}

TEST_F(IngestCommands, DistinctWithAnyValueAndParent) {
  const std::string png = testimg::png(Rgba(4, 4));
  const ipc::Json base = add(png);
  // The value "0" does not switch x-distinct off: these bytes are known, yet a new row comes back.
  // %7B%7D decodes to {}.
  const ipc::Json t = add(png, {{"x-distinct", "0"}, {"x-template", "%7B%7D"}});
  EXPECT_NE(t["id"], base["id"]);
  EXPECT_EQ(t["template"], "{}");
  // A parent is enough for a row of its own, with no x-distinct beside it.
  const ipc::Json r = add(png, {{"x-parent", base["id"].get<std::string>()}});
  EXPECT_NE(r["id"], base["id"]);
  EXPECT_EQ(r["parentId"], base["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 3);
}

TEST_F(IngestCommands, FailuresEmitNothing) {
  EXPECT_EQ(error(json("ingest_bytes", "{}")), "Expected raw bytes");
  // These bytes do arrive raw, so this refusal comes from their content, not from the form of the
  // call.
  EXPECT_EQ(error(raw("ingest_bytes", "%PDF-1.4")),
            "That isn't an image, GIF or video Quiplocker can read.");
  EXPECT_EQ(changed(), 0u);
}

// Every way in from this side refuses a picture cut short before anything
// of it paints (the first 3 KB of a PNG 4000 pixels wide, less than its
// first row) and stores nothing; the whole picture is saved.
TEST_F(IngestCommands, APictureThatPaintsNothingIsRefusedOnEveryWayIn) {
  // Noise hardly compresses, so one row of 4000 pixels stays far longer than the 3072 bytes kept
  // below. A flat picture this size could fit into them whole.
  const std::string whole = testimg::png(testimg::noise(4000, 48));
  const std::string refused = "That isn't an image, GIF or video Quiplocker can read.";
  const fs::path file = root_ / "picture.png";
  // Each way answers the error text, or "" when the file was saved.
  struct Way {
    const char* label;
    std::function<std::string()> save;
    std::string refusal;
  };
  // Success becomes "", so both loops can compare every way in with one string.
  auto answer = [](const ipc::Answer& a) { return a.ok() ? std::string() : a.body; };
  // Each save reads the file when it is called, not when the table is built. The same five entries
  // therefore serve for the cut picture and then for the whole one.
  const Way ways[] = {
      {"ingest_bytes", [&] { return answer(raw("ingest_bytes", testlib::read_file(file))); },
       refused},
      {"ingest_paths",
       [&] {
         return answer(json("ingest_paths", ipc::Json{{"paths", {file.string()}}}.dump()));
       },
       refused},
      {"a held file",
       [&] {
         // ingest_held_file is called directly, not as a command, and reports failure by throwing;
         // the catch brings that into the same form as an error answer.
         try {
           util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
           app::ingest_held_file(*app_, fd.get(), "picture.png", std::nullopt,
                                 [](std::uint64_t) {});
           return std::string();
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
       },
       refused},
      {"a copied file",
       [&] {
         fake_.clipboard.set_content({{"text/uri-list", "file://" + file.string() + "\r\n"}});
         return answer(json("ingest_clipboard"));
       },
       "None of the copied files are images, GIFs or videos."},
      {"a copied picture",
       [&] {
         // Here the clipboard carries the bytes themselves and no file name, so the refusal is the
         // one for a picture, not the one for a list of copied files.
         fake_.clipboard.set_content({{"image/png", testlib::read_file(file)}});
         return answer(json("ingest_clipboard"));
       },
       refused},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    testlib::write_file(file, whole.substr(0, 3072));
    EXPECT_EQ(way.save(), way.refusal);
    EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 0);
    // The row count alone would miss a file that was copied in before the refusal and left behind.
    EXPECT_TRUE(testlib::files_under(paths_.media_dir).empty());
  }
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    testlib::write_file(file, whole);
    EXPECT_EQ(way.save(), "");
    // The count stays at 1 through all five ways, since each brings the same bytes and gets the
    // row the first one made.
    EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  }
}

// Paths a dialog can name that are no file: each is refused at once with
// its sentence, in path order; a link to a picture is saved.
TEST_F(IngestCommands, PathsThatAreNoFileAreRefusedAtOnce) {
  // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so a save
  // that treated either as a file would not come back.
  const testlib::PipeWithoutWriter pipe(root_ / "pipe.gif");
  fs::create_directory(root_ / "folder.png");
  const ipc::Json none = {
      {"paths", {pipe.path().string(), "/dev/zero", (root_ / "folder.png").string()}}};
  EXPECT_EQ(error(json("ingest_paths", none.dump())),
            "That is a pipe or a device, not a file.\nThat is a pipe or a device, not a "
            "file.\nThat is a folder, not a file.");
  const std::string gif = testimg::gif_bytes();
  testlib::write_file(root_ / "cat.gif", gif);
  fs::create_symlink(root_ / "cat.gif", root_ / "link.gif");
  // One saved path makes the whole call succeed; the refusal of the pipe does not show in the
  // answer.
  const ipc::Json some = {{"paths", {pipe.path().string(), (root_ / "link.gif").string()}}};
  const ipc::Json memes = value(json("ingest_paths", some.dump()));
  ASSERT_EQ(memes.size(), 1u);
  EXPECT_EQ(memes[0]["sha256"], media::sha256_hex(gif));
  EXPECT_FALSE(pipe.released());
}

// Copied files are read with the same check and the 200 MB bound: a pipe,
// a device, a folder and a file over 200 MB (a whole GIF, then nothing)
// are left out without a word; the picture beside them is saved.
TEST_F(IngestCommands, CopiedFilesThatAreNoFileOrTooLargeAreLeftOut) {
  const testlib::PipeWithoutWriter pipe(root_ / "pipe.gif");
  fs::create_directory(root_ / "folder.gif");
  const fs::path big = root_ / "big.gif";
  testlib::write_file(big, testimg::gif_bytes());
  // One byte over the bound, so size alone can rule it out: the start is still a complete GIF.
  // Growing the file this way avoids building 200 MB in memory.
  fs::resize_file(big, util::kMaxMediaBytes + 1);
  std::string list;
  for (const fs::path& p : {pipe.path(), fs::path("/dev/zero"), root_ / "folder.gif", big}) {
    list += app::file_uri(p) + "\r\n";
  }
  fake_.clipboard.set_content({{"text/uri-list", list}});
  EXPECT_EQ(error(json("ingest_clipboard")),
            "None of the copied files are images, GIFs or videos.");
  const fs::path cat = root_ / "cat.png";
  testlib::write_file(cat, testimg::png(Rgba(4, 4)));
  // The picture comes last, after the four entries that are left out, so giving up at the first
  // bad one would lose it.
  fake_.clipboard.set_content({{"text/uri-list", list + app::file_uri(cat) + "\r\n"}});
  const ipc::Json memes = value(json("ingest_clipboard"));
  ASSERT_EQ(memes.size(), 1u);
  EXPECT_EQ(memes[0]["title"], "cat");
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
  // A single file shows that no part of big.gif was left in the media folder.
  EXPECT_EQ(testlib::files_under(paths_.media_dir).size(), 1u);
  EXPECT_FALSE(pipe.released());
}

TEST_F(IngestCommands, PathsInOrderWithErrorsOnlyWhenNothingWorked) {
  const fs::path pic = root_ / "My_Cat.png";
  testlib::write_file(pic, testimg::png(Rgba(4, 4)));
  const std::string missing = (root_ / "missing.png").string();

  // Only what saves a meme is announced: every window reloads on it.
  EXPECT_EQ(value(json("ingest_paths", R"({"paths":[]})")), ipc::Json::array());
  EXPECT_EQ(changed(), 0u);

  // When nothing is saved, the error has one line for each path, in the order given.
  const ipc::Json args = {{"paths", {missing, (root_ / "gone.gif").string()}}};
  EXPECT_EQ(error(json("ingest_paths", args.dump())),
            "No such file or directory\nNo such file or directory");
  EXPECT_EQ(changed(), 0u);
  const ipc::Json refused = {{"paths", {(root_ / "gone.gif").string(), (root_ / "x").string()}}};
  // The name x has no extension, so the refusal rests on the bytes. The missing file before it
  // still gets its own line.
  testlib::write_file(root_ / "x", "%PDF-1.4");
  EXPECT_EQ(error(json("ingest_paths", refused.dump())),
            "No such file or directory\nThat isn't an image, GIF or video Quiplocker can read.");
  EXPECT_EQ(changed(), 0u);

  // The picture named twice is answered twice with the same row and announced once. The missing
  // path between them neither stops the second nor leaves a gap in the answer.
  const ipc::Json mixed = {{"paths", {pic.string(), missing, pic.string()}}};
  const ipc::Json memes = value(json("ingest_paths", mixed.dump()));
  ASSERT_EQ(memes.size(), 2u);
  EXPECT_EQ(memes[0]["title"], "My Cat");
  EXPECT_EQ(memes[0], memes[1]);
  EXPECT_EQ(changed(), 1u);
}

// A file dialog tells the page a name that isn't UTF-8 repaired; saving
// that path reads the file the user chose, and only the last dialog's.
TEST_F(IngestCommands, PathsFromADialogReadTheFileChosen) {
  // A lone E9 byte is not valid UTF-8, so JSON cannot carry this name. The page sees EF BF BD in
  // its place, the replacement character, and no file has that name.
  const fs::path real = root_ / std::string("caf\xE9.png");
  testlib::write_file(real, testimg::png(Rgba(4, 4)));
  const std::string shown = (root_ / "caf\xEF\xBF\xBD.png").string();
  const ipc::Json args = {{"paths", {shown}}};
  EXPECT_EQ(error(json("ingest_paths", args.dump())), "No such file or directory");

  // The pair leads from the path shown to the path on disk. The title still comes out in the
  // repaired form, which is valid text for the answer.
  app_->set_chosen_paths({{shown, real.string()}});
  const ipc::Json memes = value(json("ingest_paths", args.dump()));
  ASSERT_EQ(memes.size(), 1u);
  EXPECT_EQ(memes[0]["title"], "caf\xEF\xBF\xBD");

  // Setting an empty list drops the earlier pair, so the same request fails again.
  app_->set_chosen_paths({});
  EXPECT_EQ(error(json("ingest_paths", args.dump())), "No such file or directory");
}

TEST_F(IngestCommands, PathsIntoABinder) {
  exec("INSERT INTO binders (id, name, created_at) VALUES ('b1', 'B', 1)");
  // A name made of digits alone, like this one, gives an empty title.
  const fs::path pic = root_ / "123456789012.gif";
  testlib::write_file(pic, testimg::gif_bytes());
  const ipc::Json args = {{"paths", {pic.string()}}, {"binderId", "b1"}};
  const ipc::Json memes = value(json("ingest_paths", args.dump()));
  ASSERT_EQ(memes.size(), 1u);
  EXPECT_EQ(memes[0]["title"], "");
  EXPECT_EQ(memes[0]["binders"], ipc::Json({"b1"}));
}

TEST_F(IngestCommands, DeletingTheLastRowRemovesTheFileAndThumbnail) {
  const std::string png = testimg::png(Rgba(4, 4));
  const ipc::Json a = add(png);
  // The parent header makes a second row for the same bytes, so both rows share one media file and
  // one thumbnail named by the hash.
  const ipc::Json b = add(png, {{"x-parent", a["id"].get<std::string>()}});
  const fs::path file = a["path"].get<std::string>();
  const fs::path thumb = paths_.thumbs_dir / (a["sha256"].get<std::string>() + ".webp");
  // The thumbnail is planted by hand; its content does not matter, only whether it is still there
  // at the end.
  testlib::write_file(thumb, "t");
  value(json("delete_meme", ipc::Json({{"id", a["id"]}}).dump()));
  // The second row still needs the file, so deleting the first must leave it.
  EXPECT_TRUE(fs::exists(file));
  value(json("delete_meme", ipc::Json({{"id", b["id"]}}).dump()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(thumb));
}

}  // namespace
}  // namespace ql::app_media
