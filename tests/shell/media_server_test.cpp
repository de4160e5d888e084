#include "shell/core/media_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

std::string encoded(const fs::path& p) {
  std::string out;
  for (char c : p.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

}  // namespace

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ql-media-server-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "media/ab");
    std::ofstream(root_ / "media/ab/clip.mp4") << "0123456789";
    std::ofstream(root_ / "media/ab/50% off.mp4") << "sale";
    std::ofstream(root_ / "secret.txt") << "secret";
    fs::create_symlink(root_ / "secret.txt", root_ / "media/ab/out.mp4");
    server_ = std::make_unique<MediaServer>(
        [this] { return std::vector<fs::path>{root_ / "media"}; }, "app://localhost");
    ASSERT_TRUE(server_->start());
    base_ = server_->base();
    const auto slash = base_.find('/', 7);
    host_ = base_.substr(7, slash - 7);
    port_ = std::stoi(host_.substr(host_.find(':') + 1));
    token_path_ = base_.substr(slash);  // "/<token>/"
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(root_);
  }

  httplib::Result get(const std::string& target, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    return client.Get(target, headers);
  }
  std::string clip() const { return token_path_ + encoded(root_ / "media/ab/clip.mp4"); }

  fs::path root_;
  std::unique_ptr<MediaServer> server_;
  std::string base_, host_, token_path_;
  int port_ = 0;
};

TEST_F(MediaServerTest, StreamsAFileInsideTheScopesWithRanges) {
  EXPECT_EQ(base_.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(token_path_.size(), 2u + 32u);

  auto whole = get(clip());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  EXPECT_EQ(whole->get_header_value("Cache-Control"), "no-store");

  auto part = get(clip(), {{"Range", "bytes=2-5"}, {"Origin", "app://localhost"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "2345");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-5/10");

  auto tail = get(clip(), {{"Range", "bytes=7-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, "789");

  // An end past the file is cut to the file.
  auto past = get(clip(), {{"Range", "bytes=8-100"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 206);
  EXPECT_EQ(past->body, "89");
  EXPECT_EQ(past->get_header_value("Content-Range"), "bytes 8-9/10");

  auto beyond = get(clip(), {{"Range", "bytes=20-30"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */10");

  // Escapes are undone once: "%25" is a percent sign in the name.
  auto percent =
      get(token_path_ + "%2F" + encoded(root_.relative_path() / "media/ab") + "%2F50%25%20off.mp4");
  ASSERT_TRUE(percent);
  EXPECT_EQ(percent->status, 200);
  EXPECT_EQ(percent->body, "sale");
}

TEST_F(MediaServerTest, StreamsALargeFileAPieceAtATime) {
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(root_ / "media/ab/big.webm", std::ios::binary) << big;
  const std::string address = token_path_ + encoded(root_ / "media/ab/big.webm");
  auto whole = get(address);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.size(), big.size());
  EXPECT_TRUE(whole->body == big);
  // Across the pieces' seams.
  auto middle = get(address, {{"Range", "bytes=262000-1048700"}});
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->status, 206);
  EXPECT_TRUE(middle->body == big.substr(262000, 1048700 - 262000 + 1));
}

TEST_F(MediaServerTest, RefusesOtherTokensHostsOriginsAndFiles) {
  const std::string wrong_token(32, '0');
  const std::string file = encoded(root_ / "media/ab/clip.mp4");
  struct Case {
    const char* why;
    std::string target;
    httplib::Headers headers;
  };
  const std::vector<Case> refused = {
      {"another token", "/" + wrong_token + "/" + file, {}},
      {"no token", "/" + file, {}},
      {"the token cut short", token_path_.substr(0, 20) + "/" + file, {}},
      {"another host name (DNS rebinding)",
       clip(),
       {{"Host", "evil.example:" + std::to_string(port_)}}},
      {"localhost instead of the address",
       clip(),
       {{"Host", "localhost:" + std::to_string(port_)}}},
      {"a web page's origin", clip(), {{"Origin", "https://evil.example"}}},
      {"the library's database", token_path_ + encoded(root_ / "secret.txt"), {}},
      {"a link out of the scope", token_path_ + encoded(root_ / "media/ab/out.mp4"), {}},
  };
  for (const auto& c : refused) {
    auto r = get(c.target, c.headers);
    ASSERT_TRUE(r) << c.why;
    EXPECT_EQ(r->status, 403) << c.why;
    EXPECT_EQ(r->body, "Forbidden") << c.why;
  }
  // The HTTP library refuses a ".." path itself.
  auto dots = get(token_path_ + encoded(root_ / "media/ab/../../secret.txt"));
  ASSERT_TRUE(dots);
  EXPECT_NE(dots->status, 200);
  EXPECT_NE(dots->body, "secret");
}

TEST_F(MediaServerTest, EachRunHasItsOwnToken) {
  MediaServer other([this] { return std::vector<fs::path>{root_ / "media"}; }, "app://localhost");
  ASSERT_TRUE(other.start());
  EXPECT_NE(other.base(), base_);
  EXPECT_NE(other.base().substr(other.base().size() - 33), token_path_.substr(1));
}

}  // namespace ql::shell
