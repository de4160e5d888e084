#include "shell/core/media_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

std::string encoded(const fs::path& p) {
  std::string out;
  for (char c : p.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

// This process's resident memory, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The highest resident memory seen while it runs, sampled every millisecond.
class PeakMemory {
 public:
  PeakMemory() : peak_(resident_kib()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), resident_kib());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  long stop() {
    stop_ = true;
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_;
  std::thread thread_;
};

struct RawExchange {
  std::string answer;      // everything the server sent
  std::uint64_t sent = 0;  // body bytes the server let us send
  double seconds = 0;      // from the first byte to the end of the answer
};

// Speaks HTTP by hand: the head as given, then up to `body_bytes` of body
// (as 1 MiB chunks when `chunked`) for as long as the server takes them,
// then whatever the server answers until it closes.
RawExchange raw_exchange(int port, const std::string& head, std::uint64_t body_bytes,
                         bool chunked) {
  RawExchange out;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return out;
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const auto start = std::chrono::steady_clock::now();
  auto send_all = [fd](const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  static const std::string piece(1u << 20, 'x');
  static const std::string chunk = "100000\r\n" + piece + "\r\n";
  bool open = send_all(head.data(), head.size());
  while (open && out.sent < body_bytes) {
    const std::string& next = chunked ? chunk : piece;
    open = send_all(next.data(), next.size());
    if (open) out.sent += piece.size();
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.answer.append(buffer, static_cast<std::size_t>(n));
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return out;
}

std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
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

TEST_F(MediaServerTest, RefusesABodyBeforeReadingIt) {
  const std::string ours = "Host: " + host_ + "\r\n";
  struct Case {
    const char* why;
    std::string head;
    std::uint64_t body;
    bool chunked;
    const char* status;
  };
  const std::uint64_t mib = 1u << 20;
  const std::vector<Case> cases = {
      {"a 256 MiB POST with no token and another host",
       "POST /upload HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
           std::to_string(256 * mib) + "\r\n\r\n",
       256 * mib, false, "HTTP/1.1 405 Method Not Allowed"},
      {"an endless chunked POST",
       "POST " + clip() + " HTTP/1.1\r\n" + ours + "Transfer-Encoding: chunked\r\n\r\n", 512 * mib,
       true, "HTTP/1.1 405 Method Not Allowed"},
      {"a GET of a real file with a body",
       "GET " + clip() + " HTTP/1.1\r\n" + ours + "Content-Length: " + std::to_string(64 * mib) +
           "\r\n\r\n",
       64 * mib, false, "HTTP/1.1 413 Content Too Large"},
      {"a chunked GET",
       "GET " + clip() + " HTTP/1.1\r\n" + ours + "Transfer-Encoding: chunked\r\n\r\n", 64 * mib,
       true, "HTTP/1.1 413 Content Too Large"},
      {"a POST that waits for 100 Continue",
       "POST " + clip() + " HTTP/1.1\r\n" + ours +
           "Expect: 100-continue\r\nContent-Length: " + std::to_string(mib) + "\r\n\r\n",
       0, false, "HTTP/1.1 405 Method Not Allowed"},
      {"a body to a dotted path",
       "POST /a/../b HTTP/1.1\r\n" + ours + "Content-Length: " + std::to_string(64 * mib) +
           "\r\n\r\n",
       64 * mib, false, "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const auto& c : cases) {
    PeakMemory memory;
    const long before = resident_kib();
    const RawExchange r = raw_exchange(port_, c.head, c.body, c.chunked);
    const long grown = memory.stop() - before;
    EXPECT_EQ(status_line(r.answer), c.status) << c.why;
    EXPECT_NE(r.answer.find("Connection: close"), std::string::npos) << c.why;
    // The sockets' buffers hold a few MiB at most; the rest never went out.
    EXPECT_LT(r.sent, 16 * mib) << c.why;
    EXPECT_LT(grown, 16 * 1024) << c.why << ": grew by " << grown << " KiB";
    std::printf("%s: %s, %llu MiB sent, %ld KiB grown, %.3f s\n", c.why,
                status_line(r.answer).c_str(), static_cast<unsigned long long>(r.sent / mib), grown,
                r.seconds);
  }
  // Still serving: an empty body is no body.
  const RawExchange fine = raw_exchange(
      port_,
      "GET " + clip() + " HTTP/1.1\r\n" + ours + "Content-Length: 0\r\nConnection: close\r\n\r\n",
      0, false);
  EXPECT_EQ(status_line(fine.answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(fine.answer.substr(fine.answer.size() - 10), "0123456789");
}

TEST_F(MediaServerTest, RefusesTwoHostLines) {
  const std::string host = "Host: " + host_ + "\r\n";
  const RawExchange twice = raw_exchange(
      port_, "GET " + clip() + " HTTP/1.1\r\n" + host + host + "Connection: close\r\n\r\n", 0,
      false);
  EXPECT_EQ(status_line(twice.answer), "HTTP/1.1 400 Bad Request");
  const RawExchange other = raw_exchange(
      port_,
      "GET " + clip() + " HTTP/1.1\r\n" + host + "Host: evil.example\r\nConnection: close\r\n\r\n",
      0, false);
  EXPECT_EQ(status_line(other.answer), "HTTP/1.1 400 Bad Request");
  const RawExchange once = raw_exchange(
      port_, "GET " + clip() + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 0, false);
  EXPECT_EQ(status_line(once.answer), "HTTP/1.1 200 OK");
}

TEST_F(MediaServerTest, ServesOnlyImageAndVideoTypesSandboxed) {
  struct Case {
    const char* name;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"clip.mp4", "video/mp4"},
      {"clip.webm", "video/webm"},
      {"clip.MOV", "video/quicktime"},
      {"thumb.webp", "image/webp"},
      {"still.png", "image/png"},
      {"anim.gif", "image/gif"},
      {"page.html", "application/octet-stream"},
      {"art.svg", "application/octet-stream"},
      {"tool.js", "application/octet-stream"},
      {"no-ext", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    std::ofstream(root_ / "media/ab" / c.name) << "<svg onload=alert(1)>";
    auto r = get(token_path_ + encoded(root_ / "media/ab" / c.name));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "sandbox") << c.name;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
  }
}

// A second server draws a token of its own: each serves a file under its
// own token only and refuses the other's.
TEST_F(MediaServerTest, EachRunHasItsOwnToken) {
  MediaServer other([this] { return std::vector<fs::path>{root_ / "media"}; }, "app://localhost");
  ASSERT_TRUE(other.start());
  const std::string other_base = other.base();
  const std::string other_token = other_base.substr(other_base.find('/', 7));  // "/<token>/"
  ASSERT_EQ(other_token.size(), token_path_.size());
  EXPECT_NE(other_token, token_path_);
  httplib::Client client("127.0.0.1", std::stoi(other_base.substr(other_base.rfind(':') + 1)));
  const std::string file = encoded(root_ / "media/ab/clip.mp4");
  struct Case {
    const char* why;
    std::function<httplib::Result()> get;
    int status;
  };
  const Case cases[] = {
      {"the other with its own token", [&] { return client.Get(other_token + file); }, 200},
      {"the other with the first's token", [&] { return client.Get(token_path_ + file); }, 403},
      {"the first with the other's token", [&] { return get(other_token + file); }, 403},
  };
  for (const Case& c : cases) {
    auto r = c.get();
    ASSERT_TRUE(r) << c.why;
    EXPECT_EQ(r->status, c.status) << c.why;
  }
}

}  // namespace ql::shell
