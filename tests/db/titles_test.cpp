/*
 * Checks how names and free text are cleaned up. title_from_name turns a file name, path or URL
 * into a readable title, and slugify makes lower-case words joined by dashes. Both give an empty
 * string when nothing usable is left.
 */
#include "db/titles.hpp"

#include <gtest/gtest.h>

namespace ql::db {
namespace {

// Both abcdefg123 and abc1234567 have ten characters, but only the one with seven digits gives no
// title.
TEST(TitleFromName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"IMG_0815_edit.jpg", "IMG 0815 edit"},
      {"20240101123456.png", ""},
      {"1234567890", ""},
      {"Image.PNG", ""},
      {"GIPHY.gif", ""},
      {"my-cat_photo.jpeg", "my cat photo"},
      {"media/clip.mp4?x=1#t", "clip"},
      {"C:\\Users\\me\\funny  dog.webp", "funny dog"},
      {"abcdefg123", "abcdefg123"},
      {"abc1234567", ""},
      {"clip.jpeg", "clip"},
      {"archive.tar.gz", "archive.tar"},
      {".hidden", ".hidden"},
      {"notes.backup", "notes.backup"},
      {"https://example.com/a/", ""},
      {"", ""},
      {"  spaced\tout  .png", "spaced out"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(title_from_name(name), title) << name;
}

TEST(TitleFromName, KeepsEightyCharacters) {
  std::string name;
  for (int i = 0; i < 90; ++i) name += "é";
  const std::string title = title_from_name(name);
  // Counting bytes instead of characters would leave 80 here.
  EXPECT_EQ(title.size(), 160u);  // 80 two-byte characters
}

// The capital sigma that ends the Greek word becomes U+03C2, the word-final form, not U+03C3.
TEST(Slugify, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Hello, World!  ", "hello-world"},
      {"Ça va?", "ça-va"},
      {"😀🎉!!", ""},
      {"--Lead", "lead"},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"x² ½ Ⅻ", "x²-½-ⅻ"},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(Slugify, CutsAfterTrimmingDashes) {
  const std::string letters(47, 'a');
  // The slug is 47 letters, a dash and b, 49 characters; cutting to 48 after the trim leaves the
  // dash at the end.
  EXPECT_EQ(slugify(letters + " b"), letters + "-");
  EXPECT_EQ(slugify(std::string(60, 'z')), std::string(48, 'z'));
}

}  // namespace
}  // namespace ql::db
