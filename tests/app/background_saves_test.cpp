// The link save's touches to what it collected (source page, title) land
// together or not at all, and never fail the save.
#include "app/background_saves.hpp"

#include <gtest/gtest.h>

#include "app/link_collector.hpp"
#include "app_fixture.hpp"

namespace ql::app {
namespace {

using testing::AppTest;

// Swaps the step that fetches a link for one that hands back two rows already in the library, so
// the tests see only what save_from_link does afterwards.
class LinkSave : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    insert("a", std::string(64, 'a'));
    insert("b", std::string(64, 'b'));
    // With both titles blank, a title seen later in rows() can only come from the save.
    exec("UPDATE memes SET title = ''");
    // Reads the rows at the time of the call, so the save gets them as they are in the database
    // then.
    set_link_collector([this](App&, const std::string&, const std::optional<std::string>&) {
      std::vector<db::Meme> kept;
      auto conn = app_->state().conn();
      for (const char* id : {"a", "b"}) kept.push_back(*db::get_meme(conn.db(), "/m", id));
      return kept;
    });
  }
  void TearDown() override {
    // The collector is set outside the fixture and captures this, so it must be cleared before the
    // App it uses is gone.
    set_link_collector(nullptr);
    AppTest::TearDown();
  }
  // One line per meme in id order; a missing source page prints as NULL, which keeps it apart from
  // an empty one.
  std::string rows() {
    std::string out;
    auto conn = app_->state().conn();
    db::Statement s(conn.db(), "SELECT id, title, slug, source_url FROM memes ORDER BY id");
    while (s.step()) {
      out += s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" +
             s.optional_text(3).value_or("NULL") + "\n";
    }
    return out;
  }
};

TEST_F(LinkSave, PageAndTitleReachEveryKeptMeme) {
  // The title's outer spaces are trimmed, and the slug follows from the new title.
  save_from_link(*app_, "https://i.example.com/x.gif", "https://example.com/p", "  A Title ");
  EXPECT_EQ(rows(),
            "a|A Title|a-title|https://example.com/p\n"
            "b|A Title|a-title|https://example.com/p\n");
  ASSERT_EQ(fake_.notifier.notes.size(), 1u);
  EXPECT_EQ(fake_.notifier.notes[0].body, "Saved 2 memes from the web");
}

TEST_F(LinkSave, AFailedTouchLeavesEveryMemeAsCollectedAndTheSaveStands) {
  const std::string before = rows();
  // The second meme's title fails after the first meme was touched.
  exec(
      "CREATE TRIGGER inject BEFORE UPDATE OF title ON memes WHEN OLD.id = 'b' BEGIN SELECT "
      "RAISE(ABORT, 'injected'); END");
  save_from_link(*app_, "https://i.example.com/x.gif", "https://example.com/p", "A Title");
  // Meme a must be back to its old state as well, which shows that the touches to both share one
  // transaction.
  EXPECT_EQ(rows(), before);
  ASSERT_EQ(fake_.notifier.notes.size(), 1u);
  EXPECT_EQ(fake_.notifier.notes[0].title, kSavedTitle);
  EXPECT_EQ(events_.count("collected"), 1u);
}

}  // namespace
}  // namespace ql::app
