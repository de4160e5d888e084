// Every route of collect_url against fake sites: the real addresses are
// built and sent; the client's connections go to 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "collect/collect.hpp"
#include "collect/reddit.hpp"
#include "fake_web.hpp"
#include "ipc/call.hpp"

namespace ql::collect {
namespace {

using httplib::Request;
using httplib::Response;

// Runs collect_url with a recording ingest in place of the library. Requests go through the real
// client to FakeWeb, and each test then compares what was fetched, what reached ingest and how
// often library_changed was called.
class CollectRoutes : public ::testing::Test {
 protected:
  struct Saved {
    std::string bytes;
    media::IngestMeta meta;
  };

  CollectRoutes() {
    // A body starting with "BAD" plays a file that ingest rejects. The throw comes before anything
    // is recorded, so saved and sizes hold accepted files alone. The view is copied into saved
    // because the tests read it after the download's buffer may be gone.
    env.ingest = [this](std::string_view bytes, const media::IngestMeta& meta) {
      if (bytes.substr(0, 3) == "BAD") throw ipc::CommandError("That file type isn't supported.");
      // Large bodies are only measured, not kept.
      saved.push_back({bytes.size() > (1u << 20) ? std::string() : std::string(bytes), meta});
      // Keeps the length even for large bodies, whose bytes are left out of saved.
      sizes.push_back(bytes.size());
      db::Meme m;
      m.id = "m" + std::to_string(saved.size());
      m.title = meta.title;
      m.source_url = meta.source_url;
      m.bytes = static_cast<std::int64_t>(bytes.size());
      return m;
    };
    env.library_changed = [this] { ++changed; };
  }

  std::vector<db::Meme> collect(std::string_view link,
                                std::optional<std::string> binder = std::nullopt) {
    return collect_url(env, link, binder);
  }
  // Returns the message of the failure. A call that succeeds yields "<no error>", so a failure
  // that does not happen shows up as a mismatch.
  std::string error_of(std::string_view link) {
    try {
      collect(link);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }
  static ::ql::testing::FakeWeb::Handler body(std::string content, std::string type,
                                              int status = 200) {
    // Captures by value, because the handler is stored in FakeWeb and runs after this function has
    // returned. The type is passed through unchanged, so tests can send odd ones.
    return [=](const Request&, Response& res) {
      res.status = status;
      res.set_content(content, type.c_str());
    };
  }
  static ::ql::testing::FakeWeb::Handler redirect(std::string to, int status = 302) {
    // The target goes out as written, so a relative Location reaches the client unresolved.
    return [=](const Request&, Response& res) {
      res.status = status;
      res.set_header("Location", to);
    };
  }

  ::ql::testing::FakeWeb web;
  CollectEnv env;
  std::vector<Saved> saved;
  std::vector<std::size_t> sizes;
  int changed = 0;
};

const char* kVideoPost =
    R"([{"data":{"children":[{"data":{"title":"Cat","secure_media":{"reddit_video":{"fallback_url":"https://v.redd.it/abc/DASH_720.mp4?source=fallback"}}}}]}}])";

TEST_F(CollectRoutes, RedditPostReadsTheJsonFormWithTheRedditAgent) {
  web.on("www.reddit.com", "/r/memes/comments/abc/cat.json",
         body(kVideoPost, "application/json; charset=UTF-8"));
  web.on("v.redd.it", "/abc/DASH_720.mp4", body("VIDEO", "video/mp4"));
  const auto memes = collect("  https://old.reddit.com/r/memes/comments/abc/cat/?utm=x#y ", "b1");
  ASSERT_EQ(memes.size(), 1u);
  const auto* post = web.last("www.reddit.com", "/r/memes/comments/abc/cat.json");
  // last returns null for a page that was not requested, so this guards the uses of post below.
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->get_header_value("User-Agent"), kRedditAgent);
  // A count of one shows that the browser agent was replaced and not sent as well.
  EXPECT_EQ(post->get_header_value_count("User-Agent"), 1u);
  EXPECT_TRUE(post->params.empty());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].bytes, "VIDEO");
  EXPECT_EQ(saved[0].meta.title, "Cat");
  // The source address is stored as it was entered, blanks, query and fragment included, even
  // though a different one was fetched.
  EXPECT_EQ(saved[0].meta.source_url,
            "  https://old.reddit.com/r/memes/comments/abc/cat/?utm=x#y ");
  EXPECT_EQ(saved[0].meta.binder_id, "b1");
  EXPECT_TRUE(saved[0].meta.tags.empty());
  EXPECT_FALSE(saved[0].meta.distinct);
  // The video host holds the short-link host's name: the Reddit agent goes along.
  EXPECT_EQ(web.last("v.redd.it", "/abc/DASH_720.mp4")->get_header_value("User-Agent"),
            kRedditAgent);
  EXPECT_EQ(changed, 1);
}

// The items name z before a while the metadata lists a first, so the saved order tells which of
// the two is followed.
TEST_F(CollectRoutes, RedditGalleryDownloadsInItemOrder) {
  web.on(
      "www.reddit.com", "/r/m/comments/g.json",
      body(
          R"([{"data":{"children":[{"data":{"title":"","gallery_data":{"items":[{"media_id":"z"},{"media_id":"a"}]},
             "media_metadata":{"a":{"s":{"u":"https://i.redd.it/a.png?x=1&amp;y=2"}},"z":{"s":{"u":"https://i.redd.it/z.png"}}}}}]}}])",
          "application/json"));
  web.on("i.redd.it", "/a.png", body("A", "image/png"));
  web.on("i.redd.it", "/z.png", body("Z", "image/png"));
  const auto memes = collect("https://www.reddit.com/r/m/comments/g");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].bytes, "Z");
  EXPECT_EQ(saved[1].bytes, "A");
  // An empty post title: the title comes from the file's address.
  EXPECT_EQ(saved[0].meta.title, "z");
  // Had "&amp;" stayed undecoded, the query would hold a parameter named "amp;y" and y would be
  // empty.
  EXPECT_EQ(web.last("i.redd.it", "/a.png")->get_param_value("y"), "2");
  // i.redd.it holds "redd.it": the Reddit agent goes along.
  EXPECT_EQ(web.last("i.redd.it", "/a.png")->get_header_value("User-Agent"), kRedditAgent);
}

TEST_F(CollectRoutes, RedditRefusalsGiveTheBookmarkMessage) {
  // The third reply has status 200 and a body that is valid JSON, so its text/html type alone must
  // cause the refusal.
  const std::pair<int, const char*> replies[] = {
      {403, "application/json"}, {429, "application/json"}, {200, "text/html"}};
  for (const auto& [status, type] : replies) {
    web.on("www.reddit.com", "/r/m/comments/x.json", body("[]", type, status));
    EXPECT_EQ(error_of("https://reddit.com/r/m/comments/x"), kRedditRefusal) << status;
  }
  // Broken JSON under the right status and type gives the same message, not the parser's own text.
  web.on("www.reddit.com", "/r/m/comments/x.json", body("{not json", "application/json"));
  EXPECT_EQ(error_of("https://reddit.com/r/m/comments/x"), kRedditRefusal);
  EXPECT_EQ(changed, 0);  // route errors emit nothing
}

TEST_F(CollectRoutes, ShareLinkFollowsRedirectsToThePost) {
  // The target, /r/m/comments/abc/cat/, has no handler here and would answer 404. That does not
  // matter: its address is what the route needs, to build the .json one from.
  web.on("www.reddit.com", "/r/m/s/Code1",
         redirect("https://www.reddit.com/r/m/comments/abc/cat/?share_id=1"));
  web.on("www.reddit.com", "/r/m/comments/abc/cat.json", body(kVideoPost, "application/json"));
  web.on("v.redd.it", "/abc/DASH_720.mp4", body("VIDEO", "video/mp4"));
  ASSERT_EQ(collect("https://www.reddit.com/r/m/s/Code1").size(), 1u);
  EXPECT_EQ(web.last("www.reddit.com", "/r/m/s/Code1")->get_header_value("User-Agent"),
            kRedditAgent);
}

// redd.it/xyz answers with a page instead of a redirect, so resolving it does not lead to a post.
// The link is then handled like an ordinary page, whose og:image is downloaded.
TEST_F(CollectRoutes, ShareLinkWithoutPostFallsBackToThePageRoute) {
  int calls = 0;
  web.on("redd.it", "/xyz", [&](const Request&, Response& res) {
    ++calls;
    res.set_content(R"(<meta property="og:image" content="https://i.redd.it/p.png">)", "text/html");
  });
  web.on("i.redd.it", "/p.png", body("P", "image/png"));
  ASSERT_EQ(collect("https://redd.it/xyz").size(), 1u);
  EXPECT_EQ(calls, 2);  // resolution, then the page itself
  // The page has no og:title, so the title comes from p.png.
  EXPECT_EQ(saved[0].meta.title, "p");
}

// The post id is found after "statuses" as well as "status", and "?s=20" is ignored. Of the four
// media entries the last has no url and is skipped, which leaves three files.
TEST_F(CollectRoutes, XPostThroughTheEmbeddingService) {
  web.on("api.fxtwitter.com", "/status/12345",
         body(R"({"tweet":{"text":"So true https://t.co/x","media":{"all":[
             {"type":"photo","url":"https://pbs.twimg.com/media/a.jpg"},
             {"type":"photo","url":"https://pbs.twimg.com/media/b.jpg?format=jpg&name=small"},
             {"type":"video","url":"https://video.twimg.com/v.mp4"},
             {"type":"photo"}]}}})",
              "application/json"));
  web.on("pbs.twimg.com", "/media/a.jpg", body("A", "image/jpeg"));
  web.on("pbs.twimg.com", "/media/b.jpg", body("B", "image/jpeg"));
  web.on("video.twimg.com", "/v.mp4", body("V", "video/mp4"));
  ASSERT_EQ(collect("https://x.com/someone/statuses/12345?s=20").size(), 3u);
  // A photo address without a size gets name=orig to ask for the full picture. One that already
  // names a size, as b.jpg does, is left alone.
  EXPECT_EQ(web.last("pbs.twimg.com", "/media/a.jpg")->get_param_value("name"), "orig");
  EXPECT_EQ(web.last("pbs.twimg.com", "/media/b.jpg")->get_param_value("name"), "small");
  // The t.co link and the blank before it are cut from the post's text, and the files of one post
  // share the title.
  EXPECT_EQ(saved[0].meta.title, "So true");
  EXPECT_EQ(saved[2].meta.title, "So true");
}

TEST_F(CollectRoutes, XPostFailures) {
  web.on("api.fxtwitter.com", "/status/1", body("gone", "text/plain", 404));
  EXPECT_EQ(error_of("https://twitter.com/a/status/1"),
            "Couldn't read that post (X said 404 Not Found).");
  web.on("api.fxtwitter.com", "/status/2", body("<html>", "text/html"));
  // Compares the beginning alone, because the rest is the JSON parser's wording. rfind with
  // position 0 matches nowhere but at the start.
  EXPECT_EQ(error_of("https://twitter.com/a/status/2").rfind("Couldn't reach that link: ", 0), 0u);
  web.on("api.fxtwitter.com", "/status/3",
         body(R"({"tweet":{"text":"https://t.co/only"}})", "application/json"));
  // A post whose text is just a link has no media entry either. The address also shows that
  // fxtwitter.com links take the same route as x.com.
  EXPECT_EQ(error_of("https://fxtwitter.com/a/status/3"),
            "That post doesn't have a picture or video.");
  // The media list is not empty here, but its one entry has no url, which counts as no media.
  web.on("api.fxtwitter.com", "/status/4",
         body(R"({"tweet":{"media":{"all":[{"type":"photo"}]}}})", "application/json"));
  EXPECT_EQ(error_of("https://x.com/a/status/4"), "That post doesn't have a picture or video.");
  EXPECT_EQ(changed, 0);
}

// Replies nested 100,000 deep are refused as unreadable, never built.
TEST_F(CollectRoutes, RepliesNestedTooDeeplyAreRefused) {
  // The text is 200,000 characters of correctly paired brackets, so nothing but the depth can be
  // wrong with it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  web.on("www.reddit.com", "/r/m/comments/deep.json", body(deep, "application/json"));
  EXPECT_EQ(error_of("https://reddit.com/r/m/comments/deep"), kRedditRefusal);
  // The deep part sits inside an otherwise normal reply. Unlike the Reddit route, this one passes
  // the parser's reason on to the user.
  web.on("api.fxtwitter.com", "/status/5",
         body(R"({"tweet":{"text":"t","media":)" + deep + "}}", "application/json"));
  EXPECT_EQ(error_of("https://x.com/a/status/5"),
            "Couldn't reach that link: nested more than 256 levels deep");
  EXPECT_EQ(changed, 0);
  // The sentinel: the same routes still read a good reply.
  web.on("api.fxtwitter.com", "/status/3",
         body(R"({"tweet":{"text":"https://t.co/only"}})", "application/json"));
  EXPECT_EQ(error_of("https://x.com/a/status/3"), "That post doesn't have a picture or video.");
}

// Without a status id there is no post to ask the embedding service for, so the profile is fetched
// as a page and judged by its content type.
TEST_F(CollectRoutes, XProfileGoesToThePageRoute) {
  web.on("x.com", "/someone", body("%PDF", "application/pdf"));
  EXPECT_EQ(error_of("https://x.com/someone"), "That link is application/pdf, not a meme.");
}

// The last part of the Giphy slug, abc123, is the id placed in the i.giphy.com address; the words
// before it become the title. The i.imgur.com .gifv address is fetched as /k.mp4, and its title
// comes from the file name.
TEST_F(CollectRoutes, GiphyAndImgurBuildTheMediaAddress) {
  web.on("i.giphy.com", "/media/abc123/giphy.gif", body("GIF", "image/gif"));
  ASSERT_EQ(collect("https://giphy.com/gifs/funny-cat-dance-abc123/").size(), 1u);
  EXPECT_EQ(saved[0].meta.title, "funny cat dance");
  web.on("i.giphy.com", "/media/abc123/giphy.gif", body("GIF", "image/gif"));
  collect("https://media.giphy.com/gifs/abc123");
  EXPECT_EQ(saved[1].meta.title, "");  // no words, and "giphy.gif" names nothing
  web.on("i.imgur.com", "/k.mp4", body("MP4", "video/mp4"));
  collect("https://i.imgur.com/k.gifv");
  EXPECT_EQ(saved[2].bytes, "MP4");
  EXPECT_EQ(saved[2].meta.title, "k");
}

TEST_F(CollectRoutes, PageMetaTagsResolveAgainstTheFinalAddress) {
  web.on("www.example.com", "/p", redirect("https://cdn.example.com/gallery/index.html"));
  web.on(
      "cdn.example.com", "/gallery/index.html",
      body(
          R"(<html><meta content="/img/a.png?x=1&amp;y=2" property="og:image"><meta property="og:title" content="Nice one - Imgur"></html>)",
          "Text/HTML; charset=utf-8", 404));
  web.on("cdn.example.com", "/img/a.png", body("PNG", "image/png"));
  ASSERT_EQ(collect("http://www.example.com/p").size(), 1u);
  EXPECT_EQ(web.last("cdn.example.com", "/img/a.png")->get_param_value("y"), "2");
  EXPECT_EQ(saved[0].meta.title, "Nice one");
}

TEST_F(CollectRoutes, PageRouteAnswers) {
  web.on("www.example.com", "/nothing", body("<html><p>hi</p></html>", "text/html"));
  EXPECT_EQ(error_of("https://www.example.com/nothing"),
            "Couldn't find a picture or video on that page.");
  web.on("www.example.com", "/raw", [](const Request&, Response& res) {
    res.set_content("bytes", "image/png\xC3\xA9");  // not visible ASCII: no content type
  });
  // The unusable type is treated as empty, which leaves the gap before the comma in the message.
  EXPECT_EQ(error_of("https://www.example.com/raw"), "That link is , not a meme.");
  // A direct file: fetched again by the download step.
  web.on("www.example.com", "/cat.png", body("PNG", "image/png"));
  collect("https://www.example.com/cat.png");
  EXPECT_EQ(web.hits("www.example.com", "/cat.png"), 2);
  EXPECT_EQ(saved.back().meta.title, "cat");
}

// Page /rN redirects to /rN+1, alternating 307 for even and 301 for odd numbers, up to the picture
// at /r9. Starting at /r1 takes 8 redirects, the last number allowed; starting at /r0 takes 9.
TEST_F(CollectRoutes, RedirectChainsOfEightPassAndNineFail) {
  for (int i = 0; i < 9; ++i) {
    web.on("www.example.com", "/r" + std::to_string(i),
           redirect("/r" + std::to_string(i + 1), i % 2 ? 301 : 307));
  }
  web.on("www.example.com", "/r9", body("PNG", "image/png"));
  ASSERT_EQ(collect("https://www.example.com/r1").size(), 1u);  // 8 redirects
  EXPECT_EQ(error_of("https://www.example.com/r0"),
            "Couldn't reach that link: Maximum (8) redirects followed");
}

// The same kind of address is stopped at two places. A redirect to ftp fails while the page is
// fetched; a file address found in a meta tag gets through page reading and is refused when the
// download is attempted.
TEST_F(CollectRoutes, RedirectsToOtherSchemesAreRefused) {
  web.on("www.example.com", "/to-ftp", redirect("ftp://www.example.com/x"));
  EXPECT_EQ(error_of("https://www.example.com/to-ftp"),
            "Couldn't reach that link: redirect to an address that is not http or https refused");
  web.on("www.example.com", "/to-file",
         body(R"(<meta property="og:image" content="file:///etc/passwd">)", "text/html"));
  EXPECT_EQ(error_of("https://www.example.com/to-file"),
            "Couldn't reach that link: only http and https addresses are fetched");
  EXPECT_EQ(changed, 1);  // that one failed in the download step
}

// An error is reported when no file at all could be saved, and it is then the last one met. In the
// first run b fails with 410, but a and c are saved, so the call succeeds with two memes.
TEST_F(CollectRoutes, DownloadStepRecordsTheLastError) {
  const std::string gallery =
      R"([{"data":{"children":[{"data":{"title":"t","gallery_data":{"items":[{"media_id":"a"},{"media_id":"b"},{"media_id":"c"}]},
      "media_metadata":{"a":{"s":{"u":"https://i.redd.it/a.png"}},"b":{"s":{"u":"https://i.redd.it/b.png"}},"c":{"s":{"u":"https://i.redd.it/c.png"}}}}}]}}])";
  web.on("www.reddit.com", "/r/m/comments/three.json", body(gallery, "application/json"));
  web.on("i.redd.it", "/a.png", body("A", "image/png"));
  web.on("i.redd.it", "/b.png", body("gone", "text/plain", 410));
  web.on("i.redd.it", "/c.png", body("C", "image/png"));
  EXPECT_EQ(collect("https://reddit.com/r/m/comments/three").size(), 2u);
  // Now a is rejected by ingest, b is still 410 and c answers 999, so the message is the one for
  // c.
  web.on("i.redd.it", "/a.png", body("BAD", "image/png"));
  web.on("i.redd.it", "/c.png", body("x", "text/plain", 999));
  EXPECT_EQ(error_of("https://reddit.com/r/m/comments/three"),
            "The file wasn't there (999 <unknown status code>).");
  // With c rejected by ingest as well, the last error is ingest's own text, passed on unchanged.
  web.on("i.redd.it", "/c.png", body("BAD", "image/png"));
  EXPECT_EQ(error_of("https://reddit.com/r/m/comments/three"), "That file type isn't supported.");
  EXPECT_EQ(changed, 3);  // also after the runs where every file failed
}

TEST_F(CollectRoutes, AtMostTenFiles) {
  std::string items, meta;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "i" + std::to_string(i);
    // Builds the two halves of the gallery together, with a comma before each entry except the
    // first. Every id has its own address and a registered file, so the cut at ten cannot come
    // from missing files.
    items += std::string(i ? "," : "") + R"({"media_id":")" + id + "\"}";
    meta += std::string(i ? "," : "") + "\"" + id + R"(":{"s":{"u":"https://i.redd.it/)" + id +
            ".png\"}}";
    web.on("i.redd.it", "/" + id + ".png", body(id, "image/png"));
  }
  web.on("www.reddit.com", "/r/m/comments/twelve.json",
         body(R"([{"data":{"children":[{"data":{"gallery_data":{"items":[)" + items +
                  R"(]},"media_metadata":{)" + meta + "}}}]}}]",
              "application/json"));
  EXPECT_EQ(collect("https://reddit.com/r/m/comments/twelve").size(), 10u);
  // i10 is the eleventh item. No hits means that the list is cut before downloading, not after.
  EXPECT_EQ(web.hits("i.redd.it", "/i10.png"), 0);
}

// The post lists one address twice. Repeats are not dropped on the way: both downloads reach
// ingest and become separate memes.
TEST_F(CollectRoutes, SameBytesTwiceGiveTwoEntries) {
  web.on(
      "api.fxtwitter.com", "/status/7",
      body(
          R"({"tweet":{"media":{"all":[{"url":"https://video.twimg.com/a.mp4"},{"url":"https://video.twimg.com/a.mp4"}]}}})",
          "application/json"));
  web.on("video.twimg.com", "/a.mp4", body("SAME", "video/mp4"));
  EXPECT_EQ(collect("https://x.com/u/status/7").size(), 2u);
}

TEST_F(CollectRoutes, NotALink) {
  // In turn: a scheme other than http or https, a blank inside the address, no scheme, and a line
  // break inside. Blanks at the ends are trimmed, but those inside are not repaired.
  for (const char* text : {" ftp://x ", "https://a.example.com/x y", "www.example.com/a.png",
                           "https://a.example.com/\nb"}) {
    EXPECT_EQ(error_of(text), "That doesn't look like a link.") << text;
  }
  EXPECT_EQ(changed, 0);
}

// /r/memes names a subreddit and not a post, so no .json form is requested and the page's og:image
// is used. On i.imgur.com just .gifv addresses are rewritten; pic.jpg is fetched as it stands.
TEST_F(CollectRoutes, OtherRedditAndImgurAddressesGoToThePageRoute) {
  web.on("www.reddit.com", "/r/memes", [](const Request&, Response& res) {
    res.set_content(R"(<meta property="og:image" content="https://i.redd.it/top.png">)",
                    "text/html");
  });
  web.on("i.redd.it", "/top.png", body("TOP", "image/png"));
  ASSERT_EQ(collect("https://www.reddit.com/r/memes").size(), 1u);
  EXPECT_EQ(web.hits("www.reddit.com", "/r/memes.json"), 0);
  web.on("i.imgur.com", "/pic.jpg", body("JPG", "image/jpeg"));
  ASSERT_EQ(collect("https://i.imgur.com/pic.jpg").size(), 1u);
  EXPECT_EQ(web.hits("i.imgur.com", "/pic.jpg"), 2);  // the page route, then the download
}

// ---- the 200 MiB limit ----

void reset_peak_rss() {
  // On Linux, writing 5 to this file resets the recorded peak to the current memory use. Where it
  // cannot be opened, nothing happens and the earlier peak remains.
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

long peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of "VmHWM:"; atol passes over the blanks and stops at the unit. The
    // figure is in KiB, so 204800 gives 200.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  // Without such a line, or without the file, the peak reads as 0.
  return 0;
}

TEST_F(CollectRoutes, AnnouncedLengthAtTheLimitPassesAndOneMoreIsRefusedUnread) {
  // Atomic because the server's thread adds to it while the test's thread reads it. It adds up
  // over the requests made for the file.
  std::atomic<std::size_t> sent{0};
  auto sized = [&](std::size_t length) {
    return [&sent, length](const Request&, Response& res) {
      // The length goes out in the headers before any of the body, so the client can refuse on
      // that alone. The inner function is then called with a growing offset until the length is
      // reached.
      res.set_content_provider(length, "image/png",
                               [&sent, length](size_t offset, size_t, httplib::DataSink& sink) {
                                 static const std::string chunk(1 << 20, 'x');
                                 // The last piece may be shorter than 1 MiB, so exactly the
                                 // announced number of bytes is sent.
                                 const std::size_t n = std::min(chunk.size(), length - offset);
                                 sent += n;
                                 return sink.write(chunk.data(), n);
                               });
    };
  };
  web.on("files.example.com", "/over.png", sized(kMaxMediaBytes + 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of("http://files.example.com/over.png"), "That file is over 200 MB.");
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ measure  ] announced length over the limit refused after %lld ms, %zu bytes sent\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
      sent.load());
  // The count need not be zero: the server can write into the socket buffers before it notices
  // that the client has gone. 64 MiB leaves room for that and is still far below the limit.
  EXPECT_LT(sent.load(), std::size_t{64} << 20);  // the server was cut off long before the end
  web.on("files.example.com", "/exact.png", sized(kMaxMediaBytes));
  ASSERT_EQ(collect("http://files.example.com/exact.png").size(), 1u);
  // The limit itself is allowed. The length is read from sizes because the recorder does not keep
  // bodies this large.
  EXPECT_EQ(sizes.back(), kMaxMediaBytes);
}

TEST_F(CollectRoutes, ChunkedBodyOverTheLimitStopsWhileStreaming) {
  web.on("files.example.com", "/endless.mp4", [](const Request&, Response& res) {
    // A chunked reply announces no length, so the limit has to be enforced by counting the bytes
    // as they arrive.
    res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(1 << 20, 'v');
      // write returns false once the client has closed the connection, and that ends the reply.
      return sink.write(chunk.data(), chunk.size());  // never ends by itself
    });
  });
  // Must come before the first reading. Otherwise a higher peak left by an earlier test in this
  // process would hide the growth measured here.
  reset_peak_rss();
  const long rss_before = peak_rss_mib();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of("http://files.example.com/endless.mp4"), "That file is over 200 MB.");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const long rss_after = peak_rss_mib();
  std::printf(
      "[ measure  ] chunked body over the limit refused after %lld ms; peak RSS %ld MiB -> %ld "
      "MiB\n",
      static_cast<long long>(ms.count()), rss_before, rss_after);
#ifndef __SANITIZE_ADDRESS__
  // One body, at most the limit, never copied (the sanitizer's own
  // bookkeeping would swamp this figure).
  EXPECT_LT(rss_after - rss_before, 300);
#endif
  // The file is refused in the download step, after the route has succeeded, so the windows are
  // still told once.
  EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace ql::collect
