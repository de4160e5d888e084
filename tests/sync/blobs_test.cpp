/*
 * Checks how store_blob verifies and writes a downloaded file, and how missing_shas reports which
 * files are absent. Bytes go in with a hash and an extension, and the tests then look at the error
 * text, the files under the media folder, or both. The two functions have to agree: what
 * store_blob wrote counts as present, and what it refused or broke off does not.
 */
#include "sync/blobs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "media/fixture.hpp"
#include "media/ingest.hpp"

namespace ql::sync {
namespace {

namespace fs = std::filesystem;

class Blobs : public testlib::LibraryTest {
 protected:
  fs::path media() const { return paths_.media_dir; }
  // Turns the outcome into text so that cases fit in a table: the message of the exception, or an
  // empty string when the blob was stored.
  std::string store_error(std::string_view bytes, std::optional<std::string> sha,
                          std::optional<std::string> ext) {
    try {
      store_blob(media(), bytes, sha, ext);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_F(Blobs, ChecksRunInOrderAndAFailureWritesNothing) {
  const std::string body = "GIF89a-blob";
  const std::string sha = media::sha256_hex(body);
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> sha, ext;
    const char* error;
  };
  // With both values absent the hash is named first, which fixes the order of the checks. The
  // wrong hash is made by swapping the first digit for 0 or 1, whichever differs, so it cannot
  // match by chance. The uppercase one shows that the comparison minds case.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "missing sha"},
      {std::nullopt, "gif", "missing sha"},
      {sha, std::nullopt, "missing ext"},
      {sha, "g/if", "missing ext"},
      {sha, "tar.gz", "missing ext"},
      {sha, "..", "missing ext"},
      {sha, "", "missing ext"},
      {sha, "g if", "missing ext"},
      {sha, "gif\n", "missing ext"},
      {std::string(1, sha[0] == '0' ? '1' : '0') + sha.substr(1), "gif",
       "The downloaded file didn't match its checksum."},
      {upper, "gif", "The downloaded file didn't match its checksum."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_error(body, c.sha, c.ext), c.error);
  }
  // Not even the folder.
  EXPECT_TRUE(fs::is_empty(media()));
}

// Any extension of ASCII letters and digits names a file, also one our own
// detection never gives; the file stays inside the media folder.
TEST_F(Blobs, AnyPlainExtensionIsStored) {
  const std::string body = "\xFF\xD8\xFF jpeg from elsewhere";
  const std::string sha = media::sha256_hex(body);
  const std::vector<std::string> exts = {"jpeg", "JPG", "jfif", "exe", "x1"};
  for (const std::string& ext : exts) {
    EXPECT_EQ(store_error(body, sha, ext), "") << ext;
    EXPECT_TRUE(missing_shas(media(), {{sha, ext}}).empty()) << ext;
  }
  std::vector<std::string> expected;
  for (const std::string& ext : exts) expected.push_back(sha.substr(0, 2) + "/" + sha + "." + ext);
  // Uppercase sorts before lowercase, so the order of the list above would not match the listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testlib::files_under(media()), expected);
}

TEST_F(Blobs, StoresUnderTheMediaPathCreatingTheFolder) {
  const std::string body = "GIF89a-blob";
  const std::string sha = media::sha256_hex(body);
  EXPECT_EQ(store_error(body, sha, "gif"), "");
  const fs::path file = media() / sha.substr(0, 2) / (sha + ".gif");
  EXPECT_EQ(testlib::read_file(file), body);
  // Stored again over a damaged file: complete again, nothing else left.
  testlib::write_file(file, "GIF8");
  EXPECT_EQ(store_error(body, sha, "gif"), "");
  EXPECT_EQ(testlib::read_file(file), body);
  EXPECT_EQ(testlib::files_under(media()),
            std::vector<std::string>{sha.substr(0, 2) + "/" + sha + ".gif"});
}

// A write that breaks off part-way (here: the file size limit) leaves no
// file that would count as present.
TEST_F(Blobs, ABrokenWriteLeavesNothingPresent) {
  const std::string body(64 * 1024, 'x');
  const std::string sha = media::sha256_hex(body);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises this signal, and its default action would end the test program.
  // Ignored, the write just fails with an error.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be put back. The body of 65536 bytes
  // breaks off after 1000.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later: the limit holds for the whole process, so it is lifted
  // before a failed check could have anything to write.
  const std::string error = store_error(body, sha, "mp4");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(missing_shas(media(), {{sha, "mp4"}}), std::vector<std::string>{sha});
  EXPECT_TRUE(testlib::files_under(media()).empty());
}

TEST_F(Blobs, MissingShasKeepsInputOrder) {
  const std::string body = "present";
  const std::string present = media::sha256_hex(body);
  store_blob(media(), body, present, "png");
  const std::string absent(64, 'a');
  std::string upper = present;
  upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
  // A hash that starts with a digit is unchanged by toupper, so its second character is replaced:
  // 3f becomes 3A. Either way it differs from the real one in case or in a character.
  if (upper == present) upper[1] = 'A';
  // Only the second pair names a file that exists. The other eight come back in their order,
  // repeats included, and a pair with an unusable name counts as missing instead of raising an
  // error.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {absent, "png"}, {present, "png"}, {present, "gif"},  // other ext: another file
      {upper, "png"},  {absent, "png"},  {present, "p/ng"},
      {present, ""},   {present, "exe"}, {"../x", "png"},
  };
  // "exe" is a plain ext, so only a file of that name would count.
  EXPECT_EQ(missing_shas(media(), pairs),
            (std::vector<std::string>{absent, present, upper, absent, present, present, present,
                                      "../x"}));
  EXPECT_TRUE(missing_shas(media(), {}).empty());
}

}  // namespace
}  // namespace ql::sync
