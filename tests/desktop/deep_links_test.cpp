#include "app/deep_links.hpp"

#include "app/link_collector.hpp"
#include "fixture.hpp"

namespace ql::app {
namespace {

using Kind = DeepLinkAction::Kind;

// Covers the finer rules of reading: the scheme matches in either case but the host save does not,
// the first of two equal parameters wins, and a plus sign becomes a space. An empty page is kept
// as an empty string, apart from a missing one. A join code loses its outer slashes but keeps its
// percent escapes.
TEST(DeepLinks, ReadsSaveJoinAndOtherLinks) {
  struct Case {
    std::string link;
    Kind kind;
    std::string value;  // url or code
    std::optional<std::string> page = std::nullopt, title = std::nullopt;
  } cases[] = {
      {"quiplocker://save?url=https%3A%2F%2Fi.example.com%2Fa.gif&page=https://example.com/p",
       Kind::Save, "https://i.example.com/a.gif", "https://example.com/p"},
      {"quiplocker://save?url=x&url=y&title=Two+words&page=", Kind::Save, "x", "", "Two words"},
      {"QuipLocker://save?url=", Kind::Save, ""},
      {"quiplocker://save?page=https://example.com", Kind::Ignore, ""},
      {"quiplocker://SAVE?url=x", Kind::ShowMain, ""},
      {"quiplocker://join/AbC%20d/", Kind::Join, "AbC%20d"},
      {"quiplocker://join", Kind::Join, ""},
      {"quiplocker://join//x//", Kind::Join, "x"},
      {"quiplocker://elsewhere/x", Kind::ShowMain, ""},
      {"quiplocker:save?url=x", Kind::ShowMain, ""},
      {"https://save?url=x", Kind::Ignore, ""},
      {"not a link", Kind::Ignore, ""},
      {"quiplocker://bad host?url=x", Kind::Ignore, ""},
  };
  for (const auto& c : cases) {
    auto a = read_deep_link(c.link);
    EXPECT_EQ(a.kind, c.kind) << c.link;
    // The url, page and title are compared for Save links only, and the code for Join links only.
    if (c.kind == Kind::Save) {
      EXPECT_EQ(a.url, c.value) << c.link;
      EXPECT_EQ(a.page, c.page) << c.link;
      EXPECT_EQ(a.title, c.title) << c.link;
    }
    if (c.kind == Kind::Join) {
      EXPECT_EQ(a.code, c.value) << c.link;
    }
  }
}

TEST(DeepLinks, SecondLaunchTakesTheFirstLinkOnly) {
  EXPECT_EQ(second_launch_link({"/usr/bin/quiplocker"}), std::nullopt);
  EXPECT_EQ(second_launch_link(
                {"/usr/bin/quiplocker", "quiplocker:/", "quiplocker://a", "quiplocker://b"}),
            "quiplocker://a");
  EXPECT_EQ(second_launch_link({"quiplocker://"}), "quiplocker://");
  EXPECT_EQ(second_launch_link({"x", "QUIPLOCKER://a"}), std::nullopt);
}

class DeepLinkApp : public testing::DesktopFixture {};

TEST_F(DeepLinkApp, JoinShowsMainAndReachesMainOnly) {
  handle_deep_link(*app, "quiplocker://join/abc/");
  auto ev = events.take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "join-binder");
  // The payload is JSON text, hence the quotes around the code.
  EXPECT_EQ(ev[0].payload, "\"abc\"");
  EXPECT_EQ(ev[0].audience, ipc::Audience::Main);
  EXPECT_EQ(fake.windows.calls,
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(DeepLinkApp, SaveLinkOfASecondLaunchNotifiesOnceAndCollects) {
  std::vector<std::string> asked;
  set_link_collector([&](App&, const std::string& url, const std::optional<std::string>&) {
    asked.push_back(url);
    // Failing on the first address makes the save go on to the page address, which succeeds.
    if (url == "https://bad.example/x") throw ipc::CommandError("That link has no meme");
    return std::vector<db::Meme>{};
  });
  on_second_instance(
      *app, {"/usr/bin/quiplocker",
             "quiplocker://save?url=https%3A%2F%2Fbad.example%2Fx&page=https%3A%2F%2Fok.example%2F",
             "quiplocker://save?url=https://other"});
  app->runtime().wait_idle();
  EXPECT_EQ(asked, (std::vector<std::string>{"https://bad.example/x", "https://ok.example/"}));
  // One note for the whole attempt: the failure of the first address is not reported once the page
  // has worked.
  ASSERT_EQ(fake.notifier.notes.size(), 1u);
  EXPECT_EQ(fake.notifier.notes[0].body, "Saved 0 memes from the web");
  EXPECT_EQ(events.count("collected"), 1u);
  EXPECT_TRUE(fake.windows.calls.empty());

  // This link has no page to fall back on, so the collector's error text reaches the user.
  handle_deep_link(*app, "quiplocker://save?url=https://bad.example/x");
  app->runtime().wait_idle();
  EXPECT_EQ(fake.notifier.notes[1].title, "Quiplocker couldn't save that");
  EXPECT_EQ(fake.notifier.notes[1].body, "That link has no meme");
  set_link_collector(nullptr);
}

}  // namespace
}  // namespace ql::app
