/*
 * Checks how pictures leave the library as temporary files, and how a meme's stored files are
 * removed. Renders arrive as bytes and copies start from an ingested meme, but both end at the
 * same shape of path: the temp folder, a sub-folder of the first 12 hex digits of the content's
 * SHA-256, then a slug with an extension. The tests compare returned paths with what is on disk,
 * and several also list the folder to catch stray files. The rest cover the temp folder's rights,
 * planted links and sources that are gone.
 */
#include "media/render_outputs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "media/temp_dir.hpp"

namespace ql::media {
namespace {

namespace fs = std::filesystem;
using testimg::Rgba;

class RenderOutputs : public testlib::LibraryTest {
 protected:
  // Not created by the fixture: some tests rely on its absence, and others put a folder or a link
  // there first.
  fs::path temp() const { return paths_.temp_dir; }
  // Slug and title are changed only in the returned record, after ingest, so hash and path still
  // belong to a real stored GIF. Every call ingests the same bytes, so the copies share one
  // sub-folder.
  db::Meme meme_with(const std::string& slug, const std::string& title) {
    db::Meme m = ingest(state(), testimg::gif_bytes(), {});
    m.slug = slug;
    m.title = title;
    return m;
  }
};

TEST_F(RenderOutputs, RenderIsNamedBySlugInTheFolderOfItsHash) {
  const std::string png = testimg::png(Rgba(3, 3));
  const fs::path sub = temp() / sha256_hex(png).substr(0, 12);
  EXPECT_EQ(write_render_output(temp(), png, "Drake: yes/no"), sub / "drake-yes-no.png");
  EXPECT_EQ(write_render_output(temp(), png, "meme"), sub / "meme.png");
  // Nothing of this title survives as a slug, so the name falls back to "meme" and lands on the
  // file written just before.
  EXPECT_EQ(write_render_output(temp(), png, "?!..."), sub / "meme.png");
  EXPECT_EQ(testlib::read_file(sub / "drake-yes-no.png"), png);
  // The same render again rewrites the same file.
  EXPECT_EQ(write_render_output(temp(), png, "Drake: yes/no"), sub / "drake-yes-no.png");
  // Four writes leave two files, so no partial or temporary file stays behind.
  EXPECT_EQ(testlib::files_under(temp()),
            (std::vector<std::string>{sha256_hex(png).substr(0, 12) + "/drake-yes-no.png",
                                      sha256_hex(png).substr(0, 12) + "/meme.png"}));
  // The extension follows from the bytes, as the caller passes none.
  EXPECT_EQ(write_render_output(temp(), testimg::gif_bytes(), "x").extension(), ".gif");
}

TEST_F(RenderOutputs, UnrecognisedRenderWritesNothing) {
  try {
    write_render_output(temp(), "not a picture", "x");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unrecognised render output");
  }
  // The bytes are recognised before the temp folder is made, so a refusal leaves no trace.
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(RenderOutputs, TempFolderIsCreatedPrivate) {
  write_render_output(temp(), testimg::gif_bytes(), "x");
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(temp().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(RenderOutputs, TempFolderWithWiderRightsIsNarrowed) {
  fs::create_directories(temp());
  fs::permissions(temp(), fs::perms::all);
  write_render_output(temp(), testimg::gif_bytes(), "x");
  EXPECT_EQ(fs::status(temp()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RenderOutputs, PlantedLinksAreRefused) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, temp());
  EXPECT_THROW(write_render_output(temp(), testimg::gif_bytes(), "x"), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link planted for a sub-folder or a file inside is not followed either.
  fs::remove(temp());
  const std::string gif = testimg::gif_bytes();
  const std::string sub = sha256_hex(gif).substr(0, 12);
  // With a real temp folder in place, the refusal must now come from the linked sub-folder.
  fs::create_directories(temp());
  fs::create_directory_symlink(elsewhere, temp() / sub);
  EXPECT_THROW(write_render_output(temp(), gif, "x"), std::system_error);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(RenderOutputs, CopyIsMadeOnceUnderTheSlug) {
  const db::Meme m = meme_with("surprised-cat", "Surprised cat");
  const fs::path want = temp() / m.sha256.substr(0, 12) / "surprised-cat.gif";
  EXPECT_EQ(export_meme_copy(temp(), m), want);
  EXPECT_EQ(testlib::read_file(want), testimg::gif_bytes());
  // Different contents act as a marker: a second export that copied again would overwrite them.
  testlib::write_file(want, "kept");
  EXPECT_EQ(export_meme_copy(temp(), m), want);
  EXPECT_EQ(testlib::read_file(want), "kept");
}

TEST_F(RenderOutputs, CopyStemFallsBackToTitleThenMeme) {
  struct Case {
    const char* slug;
    const char* title;
    const char* file;
  };
  // Slug first, then title, then "meme": ".." slugifies to nothing, so "Dots" names the file.
  const Case cases[] = {
      {"", "Top Text", "top-text.gif"},
      {"", "", "meme.gif"},
      {"", "\xF0\x9F\x98\x82\xF0\x9F\x98\x82", "meme.gif"},
      // A slug cut right after "-" keeps it.
      {"abc-", "", "abc-.gif"},
      // Slugs from peers become file names only through slugify.
      {"../../x", "", "x.gif"},
      {"..", "Dots", "dots.gif"},
      {"a/b\\c", "", "a-b-c.gif"},
  };
  for (const Case& c : cases) {
    const db::Meme m = meme_with(c.slug, c.title);
    const fs::path copy = export_meme_copy(temp(), m);
    EXPECT_EQ(copy.filename(), c.file) << c.slug;
    EXPECT_EQ(copy.parent_path(), temp() / m.sha256.substr(0, 12)) << c.slug;
  }
  // Seven cases give six files, because two of them end as meme.gif.
  EXPECT_EQ(testlib::files_under(temp()).size(), 6u);
  for (const std::string& f : testlib::files_under(root_)) {
    EXPECT_TRUE(f.starts_with("data/") || f.starts_with("temp/")) << f;
  }
}

TEST_F(RenderOutputs, CopyOfAMissingMediaFileFails) {
  db::Meme m = meme_with("gone", "");
  fs::remove(m.path);
  try {
    export_meme_copy(temp(), m);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  // The failed copy must not leave an empty or partial file under the meme's name.
  EXPECT_TRUE(testlib::files_under(temp()).empty());
}

TEST_F(RenderOutputs, RemoveMediaFilesIgnoresWhatIsGone) {
  const db::Meme m = ingest(state(), testimg::gif_bytes(), {});
  const fs::path thumb = paths_.thumbs_dir / (m.sha256 + ".webp");
  testlib::write_file(thumb, "thumb");
  remove_media_files(state(), m.sha256, m.ext);
  EXPECT_FALSE(fs::exists(m.path));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_NO_THROW(remove_media_files(state(), m.sha256, m.ext));
  // The thumbnail goes even when the media file cannot be removed.
  testlib::write_file(thumb, "thumb");
  // The media file went in the first call, so only the new thumbnail is left to remove.
  remove_media_files(state(), m.sha256, "gif");
  EXPECT_FALSE(fs::exists(thumb));
  // Names that do not form a media path remove nothing.
  const fs::path outside = root_ / "data" / "quiplocker.db";
  // Seen from a folder directly under data, this name and extension would spell the path of the
  // database.
  remove_media_files(state(), "../quiplocker", "db");
  remove_media_files(state(), m.sha256, "../../x");
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace ql::media
