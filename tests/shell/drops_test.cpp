#include "shell/core/drops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace ql::shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UriList, NamesTheLocalFilesOfAFileManagersDrop) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/me/a.png\r\nfile:///home/me/b%20c.gif\r\n",
       {"/home/me/a.png", "/home/me/b c.gif"}},
      {"file:///tmp/caf%C3%A9.jpg", {"/tmp/café.jpg"}},
      {"# a comment\nfile:///x.png\n\n", {"/x.png"}},
      {"file://localhost/srv/x.png\nFILE:///y.png", {"/srv/x.png", "/y.png"}},
      // Not local files: other machines, other schemes, relative or broken addresses.
      {"file://otherhost/x.png", {}},
      {"https://example.com/x.png\nfile:x.png\nfile://", {}},
      {"file:///a%2", {}},
      {"file:///a%00b", {}},
      {"file:///a?b\nfile:///a#b", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : local_paths_of_uri_list(c.list)) got.push_back(p.string());
    EXPECT_EQ(got, c.paths) << c.list;
  }
}

class DroppedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ql-drops-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::ofstream(root_ / "a.png") << "12345";
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "a.png", root_ / "funny.png");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DroppedFiles, OnlyRegularFilesWithTheirRealPathsAndDroppedNames) {
  const auto files = regular_files(
      {root_ / "a.png", root_ / "folder", root_ / "missing.png", root_ / "funny.png", "/dev/null"});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, fs::canonical(root_ / "a.png"));
  EXPECT_EQ(files[0].name, "a.png");
  EXPECT_EQ(files[0].size, 5u);
  EXPECT_EQ(files[1].path, fs::canonical(root_ / "a.png"));
  EXPECT_EQ(files[1].name, "funny.png");
}

TEST_F(DroppedFiles, SizeOfAFileStillThereAndRegular) {
  const DroppedFile f = regular_files({root_ / "a.png"}).at(0);
  EXPECT_EQ(dropped_file_size(f), 5u);
  // Swapped for a link to another file after the drop: not followed.
  fs::remove(root_ / "a.png");
  fs::create_symlink("/etc/passwd", root_ / "a.png");
  const DroppedFile gone{root_ / "a.png", "a.png", 5};
  for (const DroppedFile& d : {gone, DroppedFile{root_ / "missing.png", "a.png", 5}}) {
    try {
      dropped_file_size(d);
      FAIL() << "a file that went away was measured: " << d.path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Couldn't read a.png: ", 0), 0u) << e.what();
    }
  }
}

TEST(DropProgress, ReportsEachStepOnceUpToTheEndAndKeepsTheLimit) {
  const std::uint64_t size = 1000;
  DropProgress p(size, 2000);
  std::vector<std::uint64_t> reported;
  for (std::uint64_t copied = 0; copied <= size; copied += 5) {
    if (p.advance(copied)) reported.push_back(copied);
  }
  ASSERT_EQ(reported.size(), DropProgress::kSteps);
  EXPECT_EQ(reported.front(), 20u);
  EXPECT_EQ(reported.back(), size);
  EXPECT_FALSE(p.advance(size)) << "the end told twice";
  EXPECT_FALSE(p.advance(1500)) << "grown, but within the limit: nothing new to tell";

  const auto too_big = [](auto&& run) {
    try {
      run();
      return std::string("accepted");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  };
  const std::uint64_t limit = std::uint64_t{200} << 20;
  EXPECT_EQ(too_big([&] { DropProgress(limit + 1, limit); }), "That file is over 200 MB.");
  EXPECT_EQ(too_big([&] { DropProgress(limit, limit).advance(limit + 1); }),
            "That file is over 200 MB.")
      << "it grew while being copied";
  DropProgress empty(0, limit);
  EXPECT_TRUE(empty.advance(0));
  EXPECT_FALSE(empty.advance(0));
}

TEST(DropRegistry, ServesEachDroppedFileOnceToTheWindowThatTookTheDrop) {
  DropRegistry r;
  const auto t0 = DropRegistry::Clock::time_point{} + 1h;
  const std::string id = r.add("main", {{"/a", "a.png", 1}, {"/b", "b.png", 2}}, t0);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_FALSE(r.take(id, "picker", 0, t0)) << "another window";
  // One character changed, so the guess never equals the real id.
  const std::string guessed = (id[0] == '0' ? "1" : "0") + id.substr(1);
  EXPECT_FALSE(r.take(guessed, "main", 0, t0)) << "a guessed id";
  EXPECT_FALSE(r.take(id, "main", 2, t0)) << "past the last file";
  auto a = r.take(id, "main", 0, t0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->path, "/a");
  EXPECT_FALSE(r.take(id, "main", 0, t0)) << "the same file twice";
  auto b = r.take(id, "main", 1, t0 + 1s);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "b.png");
}

TEST(DropRegistry, ForgetsDropsAfterTheirTimeAndKeepsAFewAtOnce) {
  DropRegistry r;
  const auto t0 = DropRegistry::Clock::time_point{} + 1h;
  const std::string old = r.add("main", {{"/a", "a", 1}}, t0);
  const std::string young = r.add("main", {{"/b", "b", 1}}, t0 + DropRegistry::kLifetime);
  EXPECT_NE(old, young);
  const auto later = t0 + DropRegistry::kLifetime + 1ms;
  EXPECT_FALSE(r.take(old, "main", 0, later));
  EXPECT_TRUE(r.take(young, "main", 0, later));

  std::vector<std::string> ids;
  for (std::size_t i = 0; i <= DropRegistry::kMaxDrops; ++i)
    ids.push_back(r.add("main", {{"/c", "c", 1}}, later));
  EXPECT_FALSE(r.take(ids.front(), "main", 0, later)) << "the oldest made room";
  EXPECT_TRUE(r.take(ids.back(), "main", 0, later));
  EXPECT_TRUE(r.take(ids[1], "main", 0, later));
}

}  // namespace ql::shell
