/*
 * Checks what goes onto the clipboard and what is taken from it, using the fake clipboard. Writing
 * offers a file as two file lists, followed by picture formats when the data decodes. Reading
 * picks one kind of content, and the ingest_clipboard command turns that into memes, hands a link
 * to the collector or answers with an error text. The tests also cover the notifications after a
 * background save and the conversion between paths and file URIs. Tests that install a link
 * collector must remove it again, because it outlives the test body.
 */
#include "app/clipboard.hpp"

#include <fstream>

#include "app/background_saves.hpp"
#include "app/link_collector.hpp"
#include "db/titles.hpp"
#include "fixture.hpp"

namespace ql::app {
namespace {

using media::bmp_from_rgba;
using media::decode_png;
using media::encode_png;
using media::Rgba;

using Content = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the entries, so the tests can check which target was written first.
std::vector<std::string> targets_of(const Content& c) {
  std::vector<std::string> out;
  for (const auto& [t, d] : c) out.push_back(t);
  return out;
}

// Builds four bytes per pixel from the pixel index, so neighbouring pixels and channels differ and
// a mix-up shows in a comparison. Pixel 1, for example, is 7, 13, 29 and the alpha.
std::string png_of(std::uint32_t w, std::uint32_t h, unsigned char alpha = 255) {
  Rgba img{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i)
    img.pixels += std::string{char(i * 7), char(i * 13), char(i * 29), static_cast<char>(alpha)};
  return encode_png(img);
}

class ClipboardTest : public testing::DesktopFixture {
 protected:
  std::filesystem::path write_file(const std::string& name, const std::string& data) {
    auto p = root / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
};

TEST_F(ClipboardTest, StillPictureGivesFileListThenPictures) {
  std::string png = png_of(3, 2);
  write_clipboard_file(fake.clipboard, "/tmp/a b.png", png);
  auto c = fake.clipboard.content();
  EXPECT_EQ(targets_of(c),
            (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files", "image/png",
                                      "image/bmp"}));
  // The space becomes %20. This list ends its line with CR LF, while the GNOME one starts with the
  // word copy and has no final line break.
  EXPECT_EQ(c[0].second, "file:///tmp/a%20b.png\r\n");
  EXPECT_EQ(c[1].second, "copy\nfile:///tmp/a%20b.png");
  // The PNG is made again from the pixels; the BMP is 14 + 40 + 24 bytes.
  EXPECT_EQ(decode_png(c[2].second)->pixels, decode_png(png)->pixels);
  EXPECT_EQ(c[3].second.size(), 14u + 40u + 3u * 2u * 4u);
}

// A GIF header with no picture behind it and a file with no data at all both leave just the two
// file lists.
TEST_F(ClipboardTest, UndecodablePictureGivesFilesOnly) {
  write_clipboard_file(fake.clipboard, "/tmp/x.gif", std::string_view("GIF89a nothing"));
  EXPECT_EQ(targets_of(fake.clipboard.content()),
            (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files"}));
  write_clipboard_file(fake.clipboard, "/tmp/y.mp4", std::nullopt);
  // The count stays at two, not four, so a second write replaces the first.
  EXPECT_EQ(fake.clipboard.content().size(), 2u);
}

TEST_F(ClipboardTest, BusyClipboardFailsAndStaysUnchanged) {
  fake.clipboard.set_content({{"UTF8_STRING", "keep"}});
  fake.clipboard.busy = true;
  auto start = std::chrono::steady_clock::now();
  try {
    write_clipboard_text(fake.clipboard, "new");
    // Reached only if the write did not throw; without it, a missing error would pass unnoticed.
    FAIL();
  } catch (const ipc::CommandError& e) {
    EXPECT_STREQ(e.what(), "The clipboard is busy — try again.");
  }
  // Twenty tries have nineteen pauses between them, so 450 ms means about 24 ms for each on
  // average. The steady clock is not affected by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(fake.clipboard.opens, 20);
  EXPECT_EQ(fake.clipboard.content(), (Content{{"UTF8_STRING", "keep"}}));
}

// Targets are written one after another, so refusing image/png stops the write before image/bmp,
// and the two file lists already written stay. The clipboard is still closed exactly once.
TEST_F(ClipboardTest, RefusedTargetKeepsWhatCameBefore) {
  fake.clipboard.refuse = {"image/png"};
  try {
    write_clipboard_file(fake.clipboard, "/tmp/p.png", png_of(1, 1));
    FAIL();
  } catch (const ipc::CommandError& e) {
    EXPECT_STREQ(e.what(), "Couldn't write to the clipboard");
  }
  EXPECT_EQ(targets_of(fake.clipboard.content()),
            (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files"}));
  EXPECT_EQ(fake.clipboard.closes, 1);
}

// Empty text is still written under both text targets instead of leaving the clipboard without
// content.
TEST_F(ClipboardTest, TextGoesAsUtf8) {
  write_clipboard_text(fake.clipboard, "");
  EXPECT_EQ(fake.clipboard.content(),
            (Content{{"UTF8_STRING", ""}, {"text/plain;charset=utf-8", ""}}));
  auto answer = app->dispatcher().call(ipc::Call::with_json("copy_text", {{"text", "héllo"}}));
  EXPECT_TRUE(answer.ok());
  EXPECT_EQ(*fake.clipboard.get("UTF8_STRING"), "héllo");
}

// Walks down the order of preference: files, PNG, bitmap, text, then nothing. The NUL case passes
// the length 8 explicitly, since a string built from the bare literal would already end after hi.
TEST_F(ClipboardTest, ReadingOrder) {
  // std::get_if returns null when the variant holds another kind, so the assertion on it must come
  // before the paths are read.
  auto files = [](const ClipboardContent& c) { return std::get_if<CopiedFiles>(&c); };
  std::string png = png_of(2, 2);
  // Files win over a picture.
  fake.clipboard.set_content({{"image/png", png}, {"text/uri-list", "file:///a.png\r\n"}});
  auto c = read_clipboard_content(fake.clipboard);
  ASSERT_TRUE(files(c));
  EXPECT_EQ(files(c)->paths, std::vector<std::filesystem::path>{"/a.png"});
  // An empty file list goes on to the picture, handed over unchanged.
  fake.clipboard.set_content({{"text/uri-list", ""}, {"image/png", png}});
  c = read_clipboard_content(fake.clipboard);
  ASSERT_TRUE(std::get_if<CopiedPicture>(&c));
  EXPECT_EQ(std::get<CopiedPicture>(c).png, png);
  // Only a bitmap: it becomes a PNG of the same pixels.
  Rgba px = *decode_png(png);
  fake.clipboard.set_content({{"image/bmp", bmp_from_rgba(px)}});
  c = read_clipboard_content(fake.clipboard);
  ASSERT_TRUE(std::get_if<CopiedPicture>(&c));
  EXPECT_EQ(decode_png(std::get<CopiedPicture>(c).png)->pixels, px.pixels);
  // Text, cut at the first NUL.
  fake.clipboard.set_content({{"UTF8_STRING", std::string("hi\0there", 8)}});
  c = read_clipboard_content(fake.clipboard);
  EXPECT_EQ(std::get<CopiedText>(c).text, "hi");
  fake.clipboard.set_content({});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_clipboard_content(fake.clipboard)));
}

// The clipboard holds a good link while busy, yet the answer is the same as for an empty one: a
// failed open when reading is not reported as busy, unlike when writing.
TEST_F(ClipboardTest, BusyOrEmptyReadsAsEmpty) {
  fake.clipboard.busy = true;
  fake.clipboard.set_content({{"UTF8_STRING", "https://example.com/a.gif"}});
  auto answer = app->dispatcher().call(ipc::Call::with_json("ingest_clipboard", {}));
  EXPECT_EQ(answer.body, "The clipboard is empty.");
  fake.clipboard.busy = false;
  fake.clipboard.set_content({});
  EXPECT_EQ(app->dispatcher().call(ipc::Call::with_json("ingest_clipboard", {})).body,
            "The clipboard is empty.");
}

// White space around the link is dropped, but the rest must be a single http or https URL with a
// host. Two links, words before a link or another scheme are turned down.
TEST_F(ClipboardTest, TextMustBeOneLink) {
  std::vector<std::string> collected;
  // The lambda holds a reference to the local vector, so the collector is cleared at the end of
  // the test, before that vector goes away.
  set_link_collector([&](App&, const std::string& url, const std::optional<std::string>&) {
    collected.push_back(url);
    return std::vector<db::Meme>{};
  });
  struct Case {
    std::string text;
    bool link;
  } cases[] = {{" \n https://example.com/a.gif\t\n", true},
               {"http://x.y/z", true},
               {"https://a.com https://b.com", false},
               {"look at https://a.com", false},
               {"ftp://a.com/x.gif", false},
               {"https://", false}};
  for (const auto& c : cases) {
    fake.clipboard.set_content({{"UTF8_STRING", c.text}});
    auto answer = app->dispatcher().call(ipc::Call::with_json("ingest_clipboard", {}));
    if (c.link)
      EXPECT_TRUE(answer.ok()) << c.text;
    else
      EXPECT_EQ(answer.body, "The clipboard has text, not a meme or a link to one.") << c.text;
  }
  // Two entries for six cases: rejected text never reaches the collector, and accepted links
  // arrive trimmed.
  EXPECT_EQ(collected, (std::vector<std::string>{"https://example.com/a.gif", "http://x.y/z"}));
  set_link_collector(nullptr);
}

// Four files are listed; the text file and the missing one are skipped without failing the rest.
// The two pictures share a single library-changed event.
TEST_F(ClipboardTest, CopiedFilesSkipWhatIsNotAMeme) {
  auto a = write_file("first one.png", png_of(4, 4));
  auto b = write_file("notes.txt", "just words");
  auto c = write_file("second.png", png_of(5, 5));
  fake.clipboard.set_content(
      {{"text/uri-list", file_uri(a) + "\r\n" + file_uri(b) + "\r\n" + file_uri(c) + "\r\n" +
                             file_uri(root / "missing.png") + "\r\n"}});
  auto memes = read_clipboard(*app, std::nullopt);
  ASSERT_EQ(memes.size(), 2u);
  EXPECT_EQ(memes[0].title, db::title_from_name(a.string()));
  EXPECT_EQ(events.count("library-changed"), 1u);

  fake.clipboard.set_content({{"text/uri-list", file_uri(b) + "\r\n"}});
  // The inner handler checks the message and throws again, because EXPECT_THROW needs to see the
  // exception itself.
  EXPECT_THROW(
      {
        try {
          read_clipboard(*app, std::nullopt);
        } catch (const ipc::CommandError& e) {
          EXPECT_STREQ(e.what(), "None of the copied files are images, GIFs or videos.");
          throw;
        }
      },
      ipc::CommandError);
  // The count runs on from the first read, so the failed read sent one event as well.
  EXPECT_EQ(events.count("library-changed"), 2u);
}

TEST_F(ClipboardTest, ClipboardSaveOfAPictureNotifiesAndCollects) {
  fake.clipboard.set_content({{"image/bmp", bmp_from_rgba(*decode_png(png_of(6, 6)))}});
  save_clipboard_in_background(*app);
  ASSERT_EQ(fake.notifier.notes.size(), 1u);
  EXPECT_EQ(fake.notifier.notes[0].title, "Quiplocker");
  EXPECT_EQ(fake.notifier.notes[0].body, "Saved a picture");
  EXPECT_EQ(events.count("collected"), 1u);

  fake.clipboard.set_content({});
  save_clipboard_in_background(*app);
  EXPECT_EQ(fake.notifier.notes[1].title, "Quiplocker couldn't save that");
  EXPECT_EQ(fake.notifier.notes[1].body, "The clipboard is empty.");
  // Still one: a failed save notifies but sends no collected event.
  EXPECT_EQ(events.count("collected"), 1u);
}

// A single meme is named by its title, or by its kind when the title is empty. Any other number,
// zero included, gives just the count, whatever the titles are.
TEST(NotificationTexts, Bodies) {
  auto meme = [](std::string title, std::string kind) {
    db::Meme m;
    m.title = std::move(title);
    m.kind = std::move(kind);
    return m;
  };
  EXPECT_EQ(clipboard_saved_body({}), "Saved 0 memes");
  EXPECT_EQ(clipboard_saved_body({meme("a", "image"), meme("", "gif"), meme("", "gif")}),
            "Saved 3 memes");
  EXPECT_EQ(clipboard_saved_body({meme("Cat", "gif")}), "Saved \u201cCat\u201d");
  EXPECT_EQ(clipboard_saved_body({meme("", "gif")}), "Saved a GIF");
  EXPECT_EQ(clipboard_saved_body({meme("", "video")}), "Saved a video");
  EXPECT_EQ(clipboard_saved_body({meme("", "sticker")}), "Saved a sticker");
  EXPECT_EQ(clipboard_saved_body({meme("", "image")}), "Saved a picture");
  EXPECT_EQ(link_saved_body(1), "Saved a meme from the web");
  EXPECT_EQ(link_saved_body(4), "Saved 4 memes from the web");
}

// The percent sign must itself become %25, or reading back would take it for the start of an
// escape. The letter ü is two bytes in UTF-8 and so gives two escapes.
TEST(FileUri, PercentEncodesAndReadsBack) {
  std::filesystem::path p = "/tmp/quip locker/a%b#c ü.png";
  std::string uri = file_uri(p);
  EXPECT_EQ(uri, "file:///tmp/quip%20locker/a%25b%23c%20%C3%BC.png");
  auto back = paths_from_uri_list(uri + "\r\n");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], p);
  // The leading copy line is not a file URI and is passed over, and a bare line feed separates
  // entries as well as CR LF does.
  auto gnome = paths_from_uri_list("copy\n" + uri + "\nfile:///x/y.gif");
  ASSERT_EQ(gnome.size(), 2u);
  EXPECT_EQ(gnome[1], "/x/y.gif");
  // Comment lines, other schemes and file URIs that name another host yield no path.
  EXPECT_TRUE(
      paths_from_uri_list("# comment\r\nhttp://example.com/x\r\nfile://otherhost/x").empty());
}

}  // namespace
}  // namespace ql::app
