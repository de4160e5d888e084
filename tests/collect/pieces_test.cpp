// The pure pieces of collection: media addresses, content types, status
// texts, meta tags and the walk through a Reddit post.
#include <gtest/gtest.h>

#include <array>

#include "collect/collect.hpp"
#include "collect/http.hpp"
#include "collect/media_link.hpp"
#include "collect/meta.hpp"
#include "collect/reddit.hpp"

namespace ql::collect {
namespace {

// The query and fragment are cut off before the ending is compared, without regard to case. So
// "b.GIF?x=1" counts, while "watch?v=x.mp4" does not, its ending being in the query. "/a/gif"
// lacks the dot, and a "gif" in the host name is ignored.
TEST(IsMediaUrl, LooksAtTheEndOfThePathOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://e.com/a/b.GIF?x=1", true},   {"https://e.com/a.jpg#frag", true},
      {"https://e.com/a.gifv", true},        {"https://e.com/clip.webm", true},
      {"https://e.com/a/gif", false},        {"https://e.com/watch?v=x.mp4", false},
      {"https://media.gif.example/", false}, {"", false},
  };
  for (const auto& [address, media] : cases) EXPECT_EQ(is_media_url(address), media) << address;
}

// Header names are compared without case and the first match wins, so "image/png" beats the later
// "text/html". Parameters such as the charset stay in the result.
TEST(ContentTypeOf, LowerCaseOrEmpty) {
  auto head_with = [](std::vector<std::pair<std::string, std::string>> headers) {
    http::Head h;
    h.headers = std::move(headers);
    return h;
  };
  EXPECT_EQ(content_type_of(head_with({{"Content-Type", "Text/HTML; charset=UTF-8"}})),
            "text/html; charset=utf-8");
  EXPECT_EQ(content_type_of(head_with({})), "");
  // The two bytes after "png" are not ASCII. The whole value is then dropped, rather than just
  // those bytes.
  EXPECT_EQ(content_type_of(head_with({{"content-type", "image/png\xC3\xA9"}})), "");
  EXPECT_EQ(
      content_type_of(head_with({{"content-type", "image/png"}, {"Content-Type", "text/html"}})),
      "image/png");
}

TEST(StatusText, CodeAndReasonPhrase) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http::status_text(400), "400 Bad Request");
  // A code without a known reason phrase still gives a readable text.
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

// collect_request already carries one agent header. A size of one afterwards shows that it was
// replaced, as a second User-Agent would otherwise be sent alongside it.
TEST(RedditAgent, ReplacesTheBrowserAgent) {
  const auto r = with_reddit_agent(collect_request("https://www.reddit.com/x"));
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].second, kRedditAgent);
  // The lengths pin the fixed texts, so an accidental edit of one that changes its length fails
  // here.
  EXPECT_EQ(kBrowserAgent.size(), 122u);
  EXPECT_EQ(kRedditAgent.size(), 50u);
  EXPECT_EQ(kRedditRefusal.size(), 155u);
}

// The part after the last hyphen is taken as the id, however short, and the other hyphens become
// spaces. A slug without a hyphen is all id and gives an empty title.
TEST(GiphyTitle, WordsBeforeTheId) {
  EXPECT_EQ(giphy_title("funny-cat-dance-abc123"), "funny cat dance");
  EXPECT_EQ(giphy_title("abc123"), "");
  EXPECT_EQ(giphy_title("cat-x"), "cat");
}

// ---- meta tags ----

constexpr std::array<std::string_view, 4> kPictures = {"og:image:secure_url", "og:image",
                                                       "twitter:image", "twitter:image:src"};

TEST(MetaContent, FindsTagsInEitherOrderAndCase) {
  // The order of kPictures decides, not the order in the page: in the fourth case twitter:image
  // stands first, yet og:image is returned. The last case shows repeated decoding: "&amp;lt;"
  // becomes "&lt;" and then "<".
  const std::pair<const char*, const char*> cases[] = {
      {R"(<meta property="og:image" content="https://e.com/a.png">)", "https://e.com/a.png"},
      {R"(<META CONTENT='https://e.com/b.png' NAME='OG:IMAGE'>)", "https://e.com/b.png"},
      {R"(<meta name="twitter:image:src" content="c.png">)", "c.png"},
      {R"(<meta name="twitter:image" content="t.png"><meta property="og:image" content="o.png">)",
       "o.png"},
      {R"(<meta property="og:image" content="https://e.com/a.png?x=1&amp;y=2">)",
       "https://e.com/a.png?x=1&y=2"},
      {R"(<meta property="og:image" content="&amp;lt;">)", "<"},
  };
  // A missing tag turns into "-", which no case expects, so it shows up as a mismatch and the loop
  // goes on.
  for (const auto& [page, content] : cases)
    EXPECT_EQ(meta_content(page, kPictures).value_or("-"), content) << page;
  EXPECT_FALSE(meta_content("<p>nothing</p>", kPictures));
}

// A video address counts when it looks like a media file, so "/player" gives way to the picture
// while "v.mp4?x" wins over "p.png". A GIF picture beats even an mp4. Relative addresses resolve
// against the page: "p.png" lands under /page/, "/images/a.png" at the root.
TEST(ReadPageMeta, ChoosesAndResolvesTheMedia) {
  // The two nulls differ: without a url no link at all is expected, whereas a null title stands
  // for a link that has no title. Site names are cut from titles, so "GIPHY" alone leaves none.
  struct Case {
    const char* page;
    const char* url;  // nullptr: nothing
    const char* title;
  } cases[] = {
      {R"(<meta property="og:title" content="Funny Cat GIF - Find &amp; Share on GIPHY">
          <meta property="og:image" content="/images/a.png">)",
       "https://site.example.com/images/a.png", "Funny Cat"},
      {R"(<meta property="og:video" content="https://e.com/player"><meta property="og:image" content="p.png">)",
       "https://site.example.com/page/p.png", nullptr},
      {R"(<meta property="og:video" content="https://e.com/v.mp4?x"><meta property="og:image" content="p.png">)",
       "https://e.com/v.mp4?x", nullptr},
      {R"(<meta property="og:video" content="https://e.com/v.mp4"><meta property="og:image" content="p.GIF?x=1">)",
       "https://site.example.com/page/p.GIF?x=1", nullptr},
      {R"(<meta property="og:title" content="Don't stop"><meta property="og:image" content="a.png">)",
       "https://site.example.com/page/a.png", "Don"},
      {R"(<meta property="og:title" content="Cute dog | Tenor"><meta name="og:video:url" content="x/v.mp4">)",
       "https://site.example.com/page/x/v.mp4", "Cute dog"},
      {R"(<meta property="og:title" content="GIPHY"><meta property="og:image" content="a.png">)",
       "https://site.example.com/page/a.png", nullptr},
      {R"(<meta property="og:title" content="Only a title">)", nullptr, nullptr},
      {"<html></html>", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto link = read_page_meta(c.page, "https://site.example.com/page/index.html");
    if (c.url == nullptr) {
      EXPECT_FALSE(link) << c.page;
      continue;
    }
    // The link is dereferenced below, so a missing one has to stop the test here.
    ASSERT_TRUE(link) << c.page;
    EXPECT_EQ(link->url, c.url) << c.page;
    EXPECT_EQ(link->title.value_or("<none>"), c.title ? c.title : "<none>") << c.page;
  }
}

// A title of 100 characters is cut to its first 80, with nothing added to mark the cut.
TEST(ReadPageMeta, KeepsEightyCharactersOfTitle) {
  const std::string page = "<meta property=\"og:title\" content=\"" + std::string(100, 'a') +
                           "\"><meta property=\"og:image\" content=\"a.png\">";
  EXPECT_EQ(read_page_meta(page, "https://e.com/")->title, std::string(80, 'a'));
}

// ---- Reddit walk ----

std::vector<MediaLink> walk(const std::string& post, const std::string& outer = "") {
  // Wraps the post in the shape the walk expects: an array whose first listing holds the post as
  // the data of its first child.
  return walk_reddit_post(R"([{"data":{"children":[{"data":)" + post + "}]}}" + outer + "]");
}

// The post also carries a complete gallery, so the single result shows that the video is chosen
// instead of being added to it. Its "?source=fallback" is removed.
TEST(RedditWalk, VideoWinsAndLosesItsQuery) {
  const auto links = walk(
      R"({"title":"T","secure_media":{"reddit_video":{"fallback_url":"https://v.redd.it/x/DASH_720.mp4?source=fallback"}},
      "gallery_data":{"items":[{"media_id":"a"}]},"media_metadata":{"a":{"s":{"u":"https://i.redd.it/a.png"}}}})");
  EXPECT_EQ(links, (std::vector<MediaLink>{{"https://v.redd.it/x/DASH_720.mp4", "T"}}));
}

// The order comes from gallery_data, b before a, although the metadata lists a first. For b the
// gif is preferred to the mp4. Entries c and d have no usable address and the last id is a number;
// these three are skipped without failing the rest.
TEST(RedditWalk, GalleryInItemOrder) {
  const auto links = walk(
      R"({"title":"G","gallery_data":{"items":[{"media_id":"b"},{"media_id":"a"},{"media_id":"c"},{"media_id":"d"},{"media_id":5}]},
      "media_metadata":{"a":{"s":{"u":"https://i.redd.it/a.png?w=1&amp;s=2"}},"b":{"s":{"gif":"https://i.redd.it/b.gif","mp4":"https://i.redd.it/b.mp4"}},
      "c":{"s":{"x":1}},"d":{}}})");
  EXPECT_EQ(links, (std::vector<MediaLink>{{"https://i.redd.it/b.gif", "G"},
                                           {"https://i.redd.it/a.png?w=1&s=2", "G"}}));
}

// Both the address and the title come from the parent, not the child. The imgur .gifv address is
// turned into the .mp4 one.
TEST(RedditWalk, CrosspostShowsTheParent) {
  const auto links = walk(R"({"title":"child","url":"https://e.com/article",
      "crosspost_parent_list":[{"title":"parent","url":"https://i.imgur.com/abc.gifv"}]})");
  EXPECT_EQ(links, (std::vector<MediaLink>{{"https://i.imgur.com/abc.mp4", "parent"}}));
}

// A direct media address keeps its query, unlike the Reddit video. When the post's address is an
// article, the preview is used: mp4 first, then gif, then the source picture with its "&amp;"
// decoded.
TEST(RedditWalk, DirectAndPreviewAddresses) {
  EXPECT_EQ(walk(R"({"title":"","url_overridden_by_dest":"https://e.com/p.JPG?x=1"})"),
            (std::vector<MediaLink>{{"https://e.com/p.JPG?x=1", ""}}));
  const std::string preview =
      R"({"url":"https://e.com/article","preview":{"images":[{"source":{"url":"https://p/s.jpg?a=1&amp;b=2"},
      "variants":{VARIANTS}}]}})";
  auto with = [&](const std::string& variants) {
    std::string p = preview;
    // The 10 characters replaced include the braces of the placeholder, so each variants text
    // brings its own pair.
    p.replace(p.find("{VARIANTS}"), 10, variants);
    return walk(p).at(0).url;
  };
  EXPECT_EQ(
      with(
          R"({"mp4":{"source":{"url":"https://p/m.mp4"}},"gif":{"source":{"url":"https://p/g.gif"}}})"),
      "https://p/m.mp4");
  EXPECT_EQ(with(R"({"gif":{"source":{"url":"https://p/g.gif"}}})"), "https://p/g.gif");
  EXPECT_EQ(with("{}"), "https://p/s.jpg?a=1&b=2");
}

TEST(RedditWalk, NothingToShow) {
  // Three shapes end in the same message: a post without media, an object where an array is
  // expected, and an empty array. None may surface as a JSON error.
  for (const std::string& body :
       {std::string(R"([{"data":{"children":[{"data":{"title":"text only","selftext":"hi"}}]}}])"),
        std::string(R"({"data":{}})"), std::string("[]")}) {
    try {
      walk_reddit_post(body);
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << body;
    } catch (const CollectError& e) {
      EXPECT_STREQ(e.what(), "That Reddit post doesn't have a picture or video.");
    }
  }
}

// The old host becomes www, the query and fragment go, and the trailing slash is removed before
// ".json" is added; "t/.json" would be a different path.
TEST(RedditAddress, CanonicalHostAndJsonPath) {
  EXPECT_EQ(reddit_json_address(*parse_url("https://old.reddit.com/r/m/comments/abc/t/?utm=1#x")),
            "https://www.reddit.com/r/m/comments/abc/t.json");
}

}  // namespace
}  // namespace ql::collect
