/*
 * Checks the store for unsaved work, which is kept per window. hold replaces a window's list and
 * returns an empty string, or a non-empty one when it refuses the input; held gives the list back,
 * names and empty sum up what is stored, and quit_question words the warning from such names.
 */
#include "shell/core/kept_work.hpp"

#include <gtest/gtest.h>

namespace ql::shell {

namespace {

// Builds what hold expects: an object with a work array, where doc is JSON as text and not a
// nested object.
util::Json work(std::initializer_list<std::pair<const char*, const char*>> items) {
  util::Json list = util::Json::array();
  for (const auto& [id, name] : items)
    list.push_back({{"id", id}, {"name", name}, {"doc", std::string("{\"id\":\"") + id + "\"}"}});
  return {{"work", list}};
}

}  // namespace

TEST(KeptWork, GivesBackWhatTheWindowHandedLast) {
  KeptWork kept;
  EXPECT_EQ(kept.held("main"), util::Json::array());
  EXPECT_TRUE(kept.empty());
  ASSERT_EQ(kept.hold("main", work({{"p1", "Cat"}, {"p2", "Dog"}})), "");
  ASSERT_EQ(kept.hold("main", work({{"p2", "Dog"}})), "");
  const util::Json held = kept.held("main");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["id"], "p2");
  EXPECT_EQ(held[0]["doc"], "{\"id\":\"p2\"}");
  EXPECT_EQ(kept.held("picker"), util::Json::array());
  EXPECT_EQ(kept.names(), std::vector<std::string>{"Dog"});
  // Stored meanwhile: nothing is left to name.
  ASSERT_EQ(kept.hold("main", work({})), "");
  EXPECT_TRUE(kept.empty());
}

// Input is checked as a whole before it replaces anything: in the last case the first item is
// fine, yet its neighbour's null name keeps both out and Cat stays.
TEST(KeptWork, RefusesWhatIsNotWorkAndKeepsWhatItHad) {
  KeptWork kept;
  ASSERT_EQ(kept.hold("main", work({{"p1", "Cat"}})), "");
  for (const char* bad :
       {R"(null)", R"([])", R"({})", R"({"work":{}})", R"({"work":[1]})",
        R"({"work":[{"id":"p","name":"n"}]})", R"({"work":[{"id":"","name":"n","doc":"{}"}]})",
        R"({"work":[{"id":7,"name":"n","doc":"{}"}]})",
        R"({"work":[{"id":"p","name":"n","doc":"{}"},{"id":"q","name":null,"doc":"{}"}]})"}) {
    EXPECT_NE(kept.hold("main", util::Json::parse(bad)), "") << bad;
    EXPECT_EQ(kept.names(), std::vector<std::string>{"Cat"}) << bad;
  }
}

// Four names are still listed in full; with five, three are named and the rest counted, 5 - 3 = 2
// more. An empty name reads Untitled.
TEST(KeptWork, TheQuitQuestionNamesWhatWouldBeLost) {
  struct Case {
    std::vector<std::string> names;
    const char* named;
  };
  for (const Case& c : {
           Case{{"Cat"}, "to \u201cCat\u201d in"},
           Case{{""}, "to \u201cUntitled\u201d in"},
           Case{{"Cat", "Dog"}, "to \u201cCat\u201d and \u201cDog\u201d in"},
           Case{{"A", "B", "C", "D"},
                "to \u201cA\u201d, \u201cB\u201d, \u201cC\u201d and \u201cD\u201d in"},
           Case{{"A", "B", "C", "D", "E"},
                "to \u201cA\u201d, \u201cB\u201d, \u201cC\u201d and 2 more in"},
       }) {
    const QuitQuestion q = quit_question(c.names);
    EXPECT_EQ(q.title, "Quit and lose work that isn't saved?");
    EXPECT_NE(q.detail.find(c.named), std::string::npos) << q.detail;
    EXPECT_NE(q.detail.find(c.names.size() == 1 ? "save it " : "save them "), std::string::npos)
        << q.detail;
  }
}

}  // namespace ql::shell
