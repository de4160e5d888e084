/*
 * Calls the commands that move files in and out of the library: thumbnails, copies for dragging,
 * saved copies, raw reads and reveal. Most tests ingest a small picture or video, call a command
 * with the meme's id and then look at the file on disk as well as the answer. Some change the row
 * with SQL between the two steps, to stand for a slug or an extension that the app would not write
 * itself. The errors are compared word for word, because they are the answer the caller gets.
 */
#include <gtest/gtest.h>

#include "app_media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "media/paths.hpp"

namespace ql::app_media {
namespace {

using testimg::Rgba;

class FileCommands : public CommandTest {
 protected:
  std::string id_arg(const std::string& id) { return ipc::Json({{"id", id}}).dump(); }
  // Reads width, height and thumb straight from the row, as an array with null for an unset
  // column. An unknown id gives a plain null instead of an array.
  ipc::Json meme(const std::string& id) {
    auto conn = app_->state().conn();
    db::Statement s(conn.db(), "SELECT width, height, thumb FROM memes WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return nullptr;
    return {s.optional_int64(0) ? ipc::Json(*s.optional_int64(0)) : ipc::Json(),
            s.optional_int64(1) ? ipc::Json(*s.optional_int64(1)) : ipc::Json(),
            s.optional_text(2) ? ipc::Json(*s.optional_text(2)) : ipc::Json()};
  }
};

TEST_F(FileCommands, UnknownIdsAnswerNoSuchMeme) {
  for (const char* name : {"drag_path", "reveal_meme", "read_media"}) {
    EXPECT_EQ(error(json(name, id_arg("nope"))), "No such meme") << name;
  }
  EXPECT_EQ(error(json("save_meme_as", R"({"id":"nope","dest":"/tmp/x"})")), "No such meme");
  EXPECT_EQ(error(raw("save_thumb", "t", {{"x-id", "nope"}})), "No such meme");
  // The id has to be looked up before the thumbnail is written, or a stray file would stay behind.
  EXPECT_FALSE(fs::exists(paths_.thumbs_dir / "nope.webp"));
}

TEST_F(FileCommands, SaveThumbStoresSizeOnlyWhenUnknown) {
  // Video rows have no width; set the sizes through the thumbnail.
  struct Case {
    Headers headers;
    ipc::Json width, height;
  };
  // Both headers must be there for either size to be stored: a width alone leaves both unset. When
  // both are there each is read by itself, so wide becomes null while 480 is kept. Headers are
  // percent-decoded first, so %2B12 is +12 and gives 12. A minus sign is taken, but 1e3 and +-3
  // are not whole numbers and give null.
  const Case cases[] = {
      {{{"x-width", "640"}, {"x-height", "480"}}, 640, 480},
      {{{"x-width", "640"}}, nullptr, nullptr},
      {{{"x-width", "wide"}, {"x-height", "480"}}, nullptr, 480},
      {{{"x-width", "%2B12"}, {"x-height", "-3"}}, 12, -3},
      {{{"x-width", "1e3"}, {"x-height", "+-3"}}, nullptr, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number at the end makes each video's bytes, and so its hash, different. Otherwise the
    // cases would share one hash and one thumbnail file.
    const std::string video = testimg::mp4_bytes() + std::to_string(n++);
    const ipc::Json m = add(video);
    const std::string id = m["id"];
    Headers h = c.headers;
    h.emplace_back("x-id", id);
    const ipc::Json path = value(raw("save_thumb", "THUMB", h));
    // The thumbnail is named by the hash of the media, not by the id of the meme.
    const fs::path want = paths_.thumbs_dir / (m["sha256"].get<std::string>() + ".webp");
    EXPECT_EQ(path, want.string());
    EXPECT_EQ(testlib::read_file(want), "THUMB");
    EXPECT_EQ(meme(id), ipc::Json({c.width, c.height, want.string()})) << n;
  }
  // A meme that has a width keeps it; the same file is written again.
  const ipc::Json pic = add(testimg::png(Rgba(7, 3)));
  const std::string id = pic["id"];
  const Headers h = {{"x-id", id}, {"x-width", "640"}, {"x-height", "480"}};
  const ipc::Json first = value(raw("save_thumb", "A", h));
  // The second call answers the same path but replaces the content, while the row keeps the
  // picture's own 7 by 3 against the 640 by 480 in the headers.
  EXPECT_EQ(value(raw("save_thumb", "B", h)), first);
  EXPECT_EQ(testlib::read_file(first.get<std::string>()), "B");
  EXPECT_EQ(meme(id)[0], 7);
  EXPECT_EQ(meme(id)[1], 3);
  EXPECT_EQ(error(raw("save_thumb", "A")), "missing id");
  EXPECT_EQ(error(json("save_thumb", id_arg(id))), "Expected raw bytes");
}

// The copy goes into a folder named by the first 12 characters of the hash, under a name made from
// the title. Two memes with the same title but different bytes therefore do not overwrite each
// other's copy.
TEST_F(FileCommands, DragPathCopiesOnce) {
  const ipc::Json m = add(testimg::gif_bytes(), {{"x-title", "Surprised cat"}});
  const ipc::Json a = value(json("drag_path", id_arg(m["id"])));
  const ipc::Json b = value(json("drag_path", id_arg(m["id"])));
  EXPECT_EQ(a, b);
  const fs::path want =
      paths_.temp_dir / m["sha256"].get<std::string>().substr(0, 12) / "surprised-cat.gif";
  EXPECT_EQ(a, want.string());
  EXPECT_EQ(testlib::read_file(want), testimg::gif_bytes());
}

TEST_F(FileCommands, RemoteSlugStaysInsideTheTempFolder) {
  const ipc::Json m = add(testimg::gif_bytes());
  // Joined as it stands, this slug would climb from the hash folder past the temp folder. It has
  // to be cut down to a plain file name, here x, before it becomes part of a path.
  exec("UPDATE memes SET slug = '../../x' WHERE id = '" + m["id"].get<std::string>() + "'");
  const fs::path copy = value(json("drag_path", id_arg(m["id"]))).get<std::string>();
  EXPECT_EQ(copy.filename(), "x.gif");
  EXPECT_TRUE(media::is_inside(paths_.temp_dir, copy));
  EXPECT_FALSE(fs::exists(root_ / "x.gif"));
  EXPECT_FALSE(fs::exists(paths_.temp_dir.parent_path().parent_path() / "x.gif"));
}

TEST_F(FileCommands, RowsNamingFilesOutsideTheMediaFolderAreRefused) {
  const ipc::Json m = add(testimg::gif_bytes());
  const std::string id = m["id"];
  // The extension is the end of the media file's name, so this one turns the path into one that
  // leaves the media folder. Each command that opens or shows the file must refuse it.
  exec("UPDATE memes SET ext = '/../../../quiplocker.db' WHERE id = '" + id + "'");
  for (const char* name : {"read_media", "reveal_meme", "drag_path"}) {
    EXPECT_EQ(error(json(name, id_arg(id))), "Invalid media file name") << name;
  }
  const ipc::Json args = {{"id", id}, {"dest", (root_ / "out").string()}};
  EXPECT_EQ(error(json("save_meme_as", args.dump())), "Invalid media file name");
  // The refusal came before the desktop was asked to show anything.
  EXPECT_TRUE(fake_.reveal.revealed.empty());
}

// The folder comes from the hash of the bytes and the extension from their content. Without x-name
// the file is called meme; with it, the decoded name becomes a slug, where a run of other
// characters turns into one hyphen.
TEST_F(FileCommands, RenderPathNamesTheFile) {
  const std::string png = testimg::png(Rgba(3, 3));
  const fs::path sub = paths_.temp_dir / media::sha256_hex(png).substr(0, 12);
  EXPECT_EQ(value(raw("render_path", png)), (sub / "meme.png").string());
  EXPECT_EQ(value(raw("render_path", png, {{"x-name", "Drake%3A+yes%2Fno"}})),
            (sub / "drake-yes-no.png").string());
  EXPECT_EQ(error(raw("render_path", "text")), "Unrecognised render output");
  EXPECT_EQ(error(json("render_path")), "Expected raw bytes");
}

TEST_F(FileCommands, SaveBytesAndSaveMemeAs) {
  const fs::path dest = root_ / "out.bin";
  // A missing x-path is an error of its own, and nothing is written.
  EXPECT_EQ(error(raw("save_bytes", "abc")), "missing path");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(value(raw("save_bytes", "abc", {{"x-path", dest.string()}})), nullptr);
  EXPECT_EQ(testlib::read_file(dest), "abc");
  EXPECT_EQ(error(raw("save_bytes", "abc", {{"x-path", (root_ / "no/such/x").string()}})),
            "No such file or directory");

  const ipc::Json m = add(testimg::gif_bytes());
  // The target still holds abc from save_bytes, so this also shows that an existing file is
  // replaced.
  const ipc::Json args = {{"id", m["id"]}, {"dest", dest.string()}};
  EXPECT_EQ(value(json("save_meme_as", args.dump())), nullptr);
  EXPECT_EQ(testlib::read_file(dest), testimg::gif_bytes());
  // Missing folders are not created; the system's own message is the answer.
  const ipc::Json bad = {{"id", m["id"]}, {"dest", (root_ / "no/such/x").string()}};
  EXPECT_EQ(error(json("save_meme_as", bad.dump())), "No such file or directory");
}

TEST_F(FileCommands, ReadMediaAnswersTheBytes) {
  const std::string png = testimg::png(Rgba(5, 5));
  const ipc::Json m = add(png);
  const ipc::Answer a = json("read_media", id_arg(m["id"]));
  // The answer is checked directly because value() gives null for anything but a JSON answer.
  ASSERT_EQ(a.kind, ipc::Answer::Kind::Bytes);
  EXPECT_EQ(a.body, png);
  // Removes the file but leaves its row, so the command finds the meme and then fails on the read.
  fs::remove(m["path"].get<std::string>());
  EXPECT_EQ(error(json("read_media", id_arg(m["id"]))), "No such file or directory");
}

TEST_F(FileCommands, RevealGoesThroughTheDesktop) {
  const ipc::Json m = add(testimg::gif_bytes());
  EXPECT_EQ(value(json("reveal_meme", id_arg(m["id"]))), nullptr);
  ASSERT_EQ(fake_.reveal.revealed.size(), 1u);
  EXPECT_EQ(fake_.reveal.revealed[0], m["path"].get<std::string>());
  EXPECT_EQ(changed(), 1u);  // only the ingest
}

// Does without the fixture, which always hands the app a fake desktop. Here the desktop is empty,
// so reveal has nothing to call and must say so.
TEST(RevealWithoutDesktop, AnswersThatItIsUnavailable) {
  const fs::path root = testlib::make_temp_root();
  ipc::RecordingEventSink events;
  {
    // The inner block ends the app before its folder is deleted.
    app::App app(app::Paths::under(root / "data", root / "temp"), events, desktop::Desktop{});
    const ipc::Answer added =
        app.dispatcher().call(ipc::Call::with_raw("ingest_bytes", testimg::gif_bytes()));
    ASSERT_TRUE(added.ok());
    const std::string id = ipc::Json::parse(added.body)["id"];
    const ipc::Answer a =
        app.dispatcher().call(ipc::Call::with_json("reveal_meme", ipc::Json({{"id", id}})));
    EXPECT_EQ(a.body, "Revealing files isn't available here.");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace ql::app_media
