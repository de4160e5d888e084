/*
 * Checks how files with names that aren't valid UTF-8 are shown and found again. show_chosen turns
 * real paths into distinct readable ones and returns a map from shown to real paths; has_extension
 * filters names by their bytes, without needing valid text.
 */
#include "shell/core/chosen.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ql::shell {

namespace {

const std::string kBad = "/m/caf\xE9.png";    // Latin-1 "café.png"
const std::string kOther = "/m/caf\xE8.png";  // Latin-1 "cafè.png"
// U+FFFD stands in for the bad byte. kBad and kOther differ in that byte alone, so both repair to
// this path and collide.
const std::string kRepaired = "/m/caf\xEF\xBF\xBD.png";

}  // namespace

// Names that collide get a number before the extension, starting at (2) and skipping names in use:
// with the repair and its (2) both on disk, the result is (3).
TEST(ChosenPaths, EachFileIsShownUnderAPathOfItsOwnThatLeadsBackToIt) {
  struct Case {
    const char* what;
    std::vector<std::string> real;
    std::set<std::string> on_disk;  // besides the chosen files
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"UTF-8 names as they are", {"/m/a.png", "/m/café.png"}, {}, {"/m/a.png", "/m/café.png"}},
      {"one bad name repaired", {kBad}, {}, {kRepaired}},
      {"two that repair alike are numbered",
       {kBad, kOther},
       {},
       {kRepaired, "/m/caf\xEF\xBF\xBD (2).png"}},
      {"a chosen file already named as the repair keeps its name, whatever the order",
       {kBad, kRepaired},
       {},
       {"/m/caf\xEF\xBF\xBD (2).png", kRepaired}},
      {"nor does a repair take an unchosen file's name",
       {kBad},
       {kRepaired, "/m/caf\xEF\xBF\xBD (2).png"},
       {"/m/caf\xEF\xBF\xBD (3).png"}},
      {"no extension, and a dot that starts the name",
       {"/m/\xFF", "/m/\xFE", "/m/.\xFF", "/m/.\xFE"},
       {},
       {"/m/\xEF\xBF\xBD", "/m/\xEF\xBF\xBD (2)", "/m/.\xEF\xBF\xBD", "/m/.\xEF\xBF\xBD (2)"}},
      {"a bad folder name",
       {"/\xE9/a.png", "/\xE9/b.png"},
       {},
       {"/\xEF\xBF\xBD/a.png", "/\xEF\xBF\xBD/b.png"}},
      {"nothing chosen", {}, {}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> disk = c.on_disk;
    disk.insert(c.real.begin(), c.real.end());
    const ShownPaths got =
        show_chosen(c.real, [&](const std::string& p) { return disk.count(p) > 0; });
    EXPECT_EQ(got.shown, c.shown) << c.what;
    // Each shown path leads back to its own file.
    ASSERT_EQ(got.shown.size(), c.real.size()) << c.what;
    for (std::size_t i = 0; i < c.real.size(); ++i) {
      // A shown path missing from the map is itself the real path.
      const auto found = got.real_by_shown.find(got.shown[i]);
      EXPECT_EQ(found == got.real_by_shown.end() ? got.shown[i] : found->second, c.real[i])
          << c.what;
    }
    EXPECT_EQ(std::set<std::string>(got.shown.begin(), got.shown.end()).size(), got.shown.size())
        << c.what;
  }
}

// What follows the last dot counts, in upper or lower case: x.png.txt is a txt file, and png alone
// has no extension.
TEST(ChosenPaths, TheFilterReadsTheExtensionFromTheNamesBytes) {
  const std::vector<std::string> memes = {"png", "jpg", "webm"};
  struct Case {
    std::string name;
    bool shown;
  };
  const Case cases[] = {
      {"caf\xE9.png", true}, {"A.PNG", true}, {"clip.WebM", true}, {"x.png.txt", false},
      {"png", false},        {"x.", false},   {"x.pn", false},     {"x.pngx", false},
      {"", false},           {".jpg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(has_extension(c.name, memes), c.shown) << c.name;
  EXPECT_FALSE(has_extension("x.png", {}));
  // A name ending in a dot has no extension, so even an empty entry in the list doesn't match it.
  EXPECT_FALSE(has_extension("x.", {""}));
}

}  // namespace ql::shell
