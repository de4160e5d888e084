#include "shell/core/scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace ql::shell {

namespace fs = std::filesystem;

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ql-scope-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "data/media/ab");
    fs::create_directories(root_ / "data/thumbs");
    fs::create_directories(root_ / "temp");
    write(root_ / "data/media/ab/abc.png", "png");
    write(root_ / "data/quiplocker.db", "db");
    write(root_ / "data/thumbs/t.webp", "webp");
    write(root_ / "outside.txt", "secret");
    fs::create_symlink(root_ / "data/quiplocker.db", root_ / "data/media/ab/link-out.png");
    fs::create_symlink(root_ / "data/media/ab/abc.png", root_ / "temp/link-in.png");
    roots_ = {root_ / "data/media", root_ / "data/thumbs", root_ / "temp", root_ / "missing"};
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  static std::string encoded(const fs::path& p) {
    std::string out = "/";
    for (char c : p.string()) {
      if (c == '/')
        out += "%2F";
      else if (c == ' ')
        out += "%20";
      else
        out += c;
    }
    return out;
  }
  fs::path root_;
  std::vector<fs::path> roots_;
};

TEST_F(Scope, ServesFilesInsideTheScopes) {
  EXPECT_EQ(resolve_in_scope(encoded(root_ / "data/media/ab/abc.png"), roots_),
            fs::canonical(root_ / "data/media/ab/abc.png"));
  EXPECT_TRUE(resolve_in_scope(encoded(root_ / "data/thumbs/t.webp"), roots_));
  // Plain (unencoded) paths work too, and a link that stays inside is fine.
  EXPECT_TRUE(resolve_in_scope((root_ / "data/thumbs/t.webp").string(), roots_));
  EXPECT_TRUE(resolve_in_scope(encoded(root_ / "temp/link-in.png"), roots_));
}

TEST_F(Scope, RefusesEverythingElse) {
  const std::vector<std::string> refused = {
      encoded(root_ / "data/quiplocker.db"),           // the database
      encoded(root_ / "data/media/../quiplocker.db"),  // a ".." path
      encoded(root_ / "data/media/ab/../../../outside.txt"),
      encoded(root_ / "data/media/ab/link-out.png"),  // a link that leads out
      encoded(root_ / "data/media"),                  // a folder, the root itself
      encoded(root_ / "data/media/ab"),
      encoded(root_ / "data/media/ab/none.png"),  // missing
      encoded(root_ / "data/mediax/abc.png"),     // a sibling with a common prefix
      "/%2Fetc%2Fpasswd",
      "/%zz",                                                            // bad escape
      "/" + encoded(root_ / "data/media/ab/abc.png").substr(1) + "%00",  // NUL
      "",
  };
  for (const auto& p : refused) EXPECT_FALSE(resolve_in_scope(p, roots_)) << p;
}

TEST(ContentType, ByExtension) {
  EXPECT_EQ(content_type_for("a/b.PNG"), "image/png");
  EXPECT_EQ(content_type_for("x.js"), "text/javascript");
  EXPECT_EQ(content_type_for("x.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("x.mp4"), "video/mp4");
  EXPECT_EQ(content_type_for("noext"), "application/octet-stream");
}

TEST(Range, Table) {
  using K = ByteRange::Kind;
  struct Case {
    const char* header;
    std::uint64_t size;
    K kind;
    std::uint64_t start, length;
  };
  const Case cases[] = {
      {"", 100, K::Whole, 0, 100},
      {"bytes=0-9", 100, K::Partial, 0, 10},
      {"bytes=90-", 100, K::Partial, 90, 10},
      {"bytes=90-500", 100, K::Partial, 90, 10},
      {"bytes=-10", 100, K::Partial, 90, 10},
      {"bytes=-500", 100, K::Partial, 0, 100},
      {"Bytes=5-5", 100, K::Partial, 5, 1},
      {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
      {"bytes=9-3", 100, K::Whole, 0, 100},
      {"bytes=0-1,5-6", 100, K::Whole, 0, 100},
      {"items=0-1", 100, K::Whole, 0, 100},
      {"bytes=a-b", 100, K::Whole, 0, 100},
      {"bytes=-", 100, K::Whole, 0, 100},
      {"bytes=99999999999999999999999-", 100, K::Whole, 0, 100},
  };
  for (const auto& c : cases) {
    const ByteRange r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (r.kind != K::Unsatisfiable) {
      EXPECT_EQ(r.start, c.start) << c.header;
      EXPECT_EQ(r.length, c.length) << c.header;
    }
  }
}

TEST(PercentDecode, Escapes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  EXPECT_FALSE(percent_decode("%2"));
  EXPECT_FALSE(percent_decode("%g0"));
  EXPECT_FALSE(percent_decode("a%00"));
}

}  // namespace ql::shell
