/*
 * Replaces real files in a fresh temporary folder and looks at what is left on disk. The tests put
 * a file in place, then replace it under some condition such as a umask, a size limit or a folder
 * without write permission. After a failure the old contents must still be there and the folder
 * must list just the target, so a leftover partial file fails the test. The umask, size limit and
 * signal action belong to the whole process, so they are put back before the results are checked.
 */
#include "util/file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ql::util {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorted, because directory iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ql-util-file-" + random_hex(8));
    fs::create_directories(dir_);
    target_ = dir_ / "entry.desktop";
  }
  void TearDown() override {
    // With an error_code, a failed cleanup does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, target_;
};

TEST_F(ReplaceFile, WritesAndReplacesWholeFiles) {
  for (const bool durable : {true, false}) {
    replace_file(target_, "old", {.durable = durable});
    EXPECT_EQ(read(target_), "old");
    replace_file(target_, std::string(3 << 20, 'x'), {.durable = durable});
    EXPECT_EQ(read(target_), std::string(3 << 20, 'x'));
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"entry.desktop"});
  }
}

TEST_F(ReplaceFile, ModeNarrowedByTheUmaskUnlessExact) {
  const mode_t old_mask = ::umask(077);
  // 0755 & ~077 leaves 0700.
  replace_file(target_, "a", {.mode = 0755});
  const auto narrowed = fs::status(target_).permissions();
  replace_file(target_, "b", {.mode = 0755, .exact_mode = true});
  const auto exact = fs::status(target_).permissions();
  ::umask(old_mask);
  EXPECT_EQ(narrowed, fs::perms(0700));
  EXPECT_EQ(exact, fs::perms(0755));
}

TEST_F(ReplaceFile, AFailedWriteKeepsTheOldFileAndLeavesNoPart) {
  replace_file(target_, "old contents");
  // A file size limit makes the write fail part way, as a full disk does.
  struct sigaction ignore {
  }, old_action{};
  // SIGXFSZ ends the process by default; once ignored, the write fails with EFBIG instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit drops, so it can be raised again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Holds the error so that the limit and signal action are restored before any check can leave
  // the test.
  std::optional<std::system_error> failure;
  try {
    replace_file(target_, std::string(1 << 20, 'n'));
  } catch (const std::system_error& e) {
    failure = e;
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code().value(), EFBIG);
  EXPECT_EQ(read(target_), "old contents");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"entry.desktop"});
}

TEST_F(ReplaceFile, FailsInAFolderItCannotWrite) {
  replace_file(target_, "old contents");
  EXPECT_THROW(replace_file(dir_ / "missing" / "x", "new"), std::system_error);
  if (::geteuid() != 0) {  // root writes through permission bits
    // The folder loses its write bit, not the target, so entries can no longer be created or
    // renamed in it.
    fs::permissions(dir_, fs::perms(0555));
    EXPECT_THROW(replace_file(target_, "new"), std::system_error);
    // TearDown needs the write bit back to delete the contents.
    fs::permissions(dir_, fs::perms(0755));
  }
  EXPECT_EQ(read(target_), "old contents");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"entry.desktop"});
}

}  // namespace
}  // namespace ql::util
