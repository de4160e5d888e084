#include "shell/core/updater.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "shell/core/assets.hpp"
#include "shell/core/minisign.hpp"
#include "sign.hpp"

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
  const std::string sig = base64_encode(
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
