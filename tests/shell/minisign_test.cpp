#include "shell/core/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sign.hpp"
#include "util/base64.hpp"

namespace ql::shell {

namespace {

const std::string kData = QL_TEST_DATA;
const std::string kPem = kData + "/test-key.pem";
const std::string kPub = kData + "/test-key.pub";

std::string read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MinisignKey test_key() {
  auto k = parse_minisign_key(read(kPub));
  if (!k) throw std::runtime_error("test key unreadable");
  return *k;
}

}  // namespace

TEST(Minisign, KeyFormsAllRead) {
  const std::string wrapped = read(kPub);
  EXPECT_EQ(wrapped.size(), 152u);
  const std::string file = *util::base64_decode(wrapped, util::Base64Text::trimmed);
  const std::string line = file.substr(file.find('\n') + 1, 56);
  auto a = parse_minisign_key(wrapped), b = parse_minisign_key(file), c = parse_minisign_key(line);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->public_key, c->public_key);
  EXPECT_EQ(b->key_id, c->key_id);
  EXPECT_FALSE(parse_minisign_key(""));
  EXPECT_FALSE(parse_minisign_key("not base64!"));
  EXPECT_FALSE(parse_minisign_key(util::base64_encode("Ed123")));
}

TEST(Minisign, AcceptsAGoodSignatureInEveryForm) {
  const MinisignKey key = test_key();
  const std::string data = "the new program\n";
  for (bool prehash : {true, false}) {
    const std::string sig = test::minisign_sign(kPem, kPub, data, "timestamp:1\tfile:x", prehash);
    EXPECT_EQ(minisign_verify(key, sig, data), std::nullopt);
    EXPECT_EQ(minisign_verify(key, util::base64_encode(sig), data), std::nullopt);
  }
}

TEST(Minisign, RefusesTamperedOrForeignSignatures) {
  const MinisignKey key = test_key();
  const std::string data = "the new program\n";
  const std::string sig = test::minisign_sign(kPem, kPub, data, "timestamp:1");

  EXPECT_TRUE(minisign_verify(key, sig, data + "!"));  // changed package

  std::string comment = sig;
  comment.replace(comment.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_TRUE(minisign_verify(key, comment, data));  // changed trusted comment

  MinisignKey other = key;
  other.key_id[0] ^= 1;
  EXPECT_TRUE(minisign_verify(other, sig, data));  // another key id
  MinisignKey wrong = key;
  wrong.public_key[5] ^= 1;
  EXPECT_TRUE(minisign_verify(wrong, sig, data));  // same id, other key

  EXPECT_TRUE(minisign_verify(key, "", data));
  EXPECT_TRUE(minisign_verify(key, "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", data));
}

}  // namespace ql::shell
