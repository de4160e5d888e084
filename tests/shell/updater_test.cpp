#include "shell/core/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/core/assets.hpp"
#include "shell/core/minisign.hpp"
#include "sign.hpp"
#include "util/base64.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {
const std::string kData = QL_TEST_DATA;
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(Updater, ManifestPicksThisPlatform) {
  const std::string m = R"({"version":"0.2.0","notes":"Faster","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://u.example/q","signature":"c2ln"},
                 "windows-x86_64":{"url":"https://u.example/q.exe","signature":"eA=="}}})";
  const Release r = parse_manifest(m, "linux-x86_64");
  EXPECT_EQ(r.version, "0.2.0");
  EXPECT_EQ(r.notes, "Faster");
  EXPECT_EQ(r.url, "https://u.example/q");
  EXPECT_EQ(r.signature, "c2ln");
  EXPECT_THROW(parse_manifest(m, "linux-riscv64"), std::runtime_error);
  EXPECT_THROW(parse_manifest("{", "linux-x86_64"), std::runtime_error);
  EXPECT_THROW(parse_manifest(R"({"url":"x","signature":"y"})", "linux-x86_64"),
               std::runtime_error);
  EXPECT_EQ(parse_manifest(R"({"version":"1","url":"u","signature":"s"})", "any").url, "u");
}

TEST(Updater, VersionOrder) {
  EXPECT_TRUE(is_newer("0.1.3", "0.1.2"));
  EXPECT_TRUE(is_newer("v0.2", "0.1.9"));
  EXPECT_TRUE(is_newer("0.1.10", "0.1.9"));
  EXPECT_TRUE(is_newer("0.1.2", "0.1.2-beta"));
  EXPECT_FALSE(is_newer("0.1.2", "0.1.2"));
  EXPECT_FALSE(is_newer("0.1.2-beta", "0.1.2"));
  EXPECT_FALSE(is_newer("0.1.1", "0.1.2"));
}

TEST(Updater, InstallsOnlyVerifiedPackages) {
  char tmpl[] = "/tmp/ql-upd-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path target = dir / "quiplocker";
  std::ofstream(target) << "old";
  const std::string pub = read(kData + "/test-key.pub");
  const std::string pkg = "new program";
  const std::string sig = util::base64_encode(
      test::minisign_sign(kData + "/test-key.pem", kData + "/test-key.pub", pkg, "t"));

  EXPECT_THROW(verify_and_install(pkg + "x", sig, pub, target), std::runtime_error);
  EXPECT_THROW(verify_and_install(pkg, sig, "", target), std::runtime_error);
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(target.string() + ".update"));

  verify_and_install(pkg, sig, pub, target);
  EXPECT_EQ(read(target), pkg);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  fs::remove_all(dir);
}

TEST(Updater, NamesTheHostOfItsSource) {
  const struct {
    const char* endpoint;
    const char* host;
  } cases[] = {
      {"https://updates.example.com/updates/latest.json", "updates.example.com"},
      {"https://user:secret@updates.example.com:8443/updates/latest.json", "updates.example.com"},
      {"http://127.0.0.1:9/updates/latest.json", "127.0.0.1"},
      {"http://[::1]:8080/updates/latest.json", "[::1]"},
      {"", ""},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(update_host(c.endpoint), c.host) << c.endpoint;
  EXPECT_EQ(check_failure_text("https://updates.example.com/updates/latest.json"),
            "Couldn't reach updates.example.com \u2014 check your connection.");
}

TEST(Updater, HasASourceOnlyWithAnAddressAndAKey) {
  const std::string pub = read(kData + "/test-key.pub");
  const std::string endpoint = "https://updates.example.com/updates/latest.json";
  EXPECT_TRUE(has_update_source(endpoint, pub));
  EXPECT_FALSE(has_update_source("", pub));
  EXPECT_FALSE(has_update_source("nowhere", pub));
  EXPECT_FALSE(has_update_source(endpoint, ""));
  EXPECT_FALSE(has_update_source(endpoint, "not a key"));
}

TEST(Updater, DownloadsSpeakOnlyHttp) {
  EXPECT_THROW(http_get("file:///etc/passwd", 1 << 20), std::runtime_error);
}

TEST(Assets, LookupAndDecompress) {
  const EmbeddedAsset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(decompress_asset(*index), "<!doctype html><div id=\"root\"></div>");
  EXPECT_EQ(find_asset("/index.html?window=picker"), nullptr);
  EXPECT_EQ(find_asset("index.html"), nullptr);
  const EmbeddedAsset* broken = find_asset("/broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(decompress_asset(*broken));
}

}  // namespace ql::shell

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

namespace ql::shell {

// The whole road against a local update server: the manifest, the
// download with its progress, the check, the replacement.
TEST(Updater, DownloadsVerifiesAndInstallsFromAServer) {
  const std::string pkg(300000, 'p');
  const std::string sig = util::base64_encode(
      test::minisign_sign(kData + "/test-key.pem", kData + "/test-key.pub", pkg, "timestamp:0"));
  httplib::Server server;
  server.Get("/updates/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    const nlohmann::json m = {
        {"version", "9.0.0"},
        {"notes", "Better"},
        {"platforms", {{platform_key(), {{"url", "/pkg"}, {"signature", sig}}}}}};
    res.set_content(m.dump(), "application/json");
  });
  server.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(pkg, "application/octet-stream");
  });
  server.Get("/forged", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(pkg + "!", "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  const Release r =
      parse_manifest(http_get(base + "/updates/latest.json", 1 << 20), platform_key());
  EXPECT_TRUE(is_newer(r.version, "0.1.2"));
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  Progress progress{[&](std::optional<std::uint64_t> n) { total = n; },
                    [&](std::uint64_t n) { received += n; }};
  const std::string got = http_get(base + r.url, 1 << 20, &progress);
  EXPECT_EQ(got, pkg);
  EXPECT_EQ(total, pkg.size());
  EXPECT_EQ(received, pkg.size());
  EXPECT_THROW(http_get(base + r.url, 1000), std::runtime_error);  // over the cap
  EXPECT_THROW(http_get(base + "/missing", 1000), std::runtime_error);

  char tmpl[] = "/tmp/ql-upd-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path target = dir / "quiplocker";
  std::ofstream(target) << "old";
  const std::string pub = read(kData + "/test-key.pub");
  EXPECT_THROW(verify_and_install(http_get(base + "/forged", 1 << 20), r.signature, pub, target),
               std::runtime_error);
  EXPECT_EQ(read(target), "old");
  verify_and_install(got, r.signature, pub, target);
  EXPECT_EQ(read(target), pkg);

  server.stop();
  t.join();
  fs::remove_all(dir);
}

}  // namespace ql::shell
