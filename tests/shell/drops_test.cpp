#include "shell/core/drops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
      // Control characters are not other cases of ':' and '/'.
      {"file\x1a\x0f\x0f/x.png\nfile://LOCALHOST/z.png", {"/z.png"}},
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

TEST_F(DroppedFiles, RegularFilesWithTheirRealPathsAndDroppedNamesAndTheFoldersCounted) {
  // A name from an old archive or a stick: Latin-1, not UTF-8.
  const fs::path latin1 = root_ / std::string("caf\xE9.png");
  std::ofstream(latin1) << "123";
  const auto dropped = sort_dropped({root_ / "a.png", root_ / "folder", root_ / "missing.png",
                                     root_ / "funny.png", "/dev/null", latin1, root_});
  ASSERT_EQ(dropped.files.size(), 3u);
  EXPECT_EQ(dropped.files[0].path, fs::canonical(root_ / "a.png"));
  EXPECT_EQ(dropped.files[0].name, "a.png");
  EXPECT_EQ(dropped.files[0].size, 5u);
  EXPECT_EQ(dropped.files[1].path, fs::canonical(root_ / "a.png"));
  EXPECT_EQ(dropped.files[1].name, "funny.png");
  // Shown repaired, read from its real path.
  EXPECT_EQ(dropped.files[2].name, "caf\uFFFD.png");
  EXPECT_EQ(dropped.files[2].path, fs::canonical(latin1));
  EXPECT_EQ(dropped.folders, 2u);
}

TEST_F(DroppedFiles, OpensAFileStillThereAndRegularOnce) {
  const DroppedFile f = sort_dropped({root_ / "a.png"}).files.at(0);
  OpenedFile opened = open_dropped_file(f);
  EXPECT_EQ(opened.size, 5u);
  EXPECT_EQ(::fcntl(opened.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "copied without O_NONBLOCK";
  // Swapped for a link to another file, or for a pipe, after the drop: not
  // followed, not waited on.
  fs::remove(root_ / "a.png");
  fs::create_symlink("/etc/passwd", root_ / "a.png");
  ASSERT_EQ(::mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
  for (const fs::path& p : {root_ / "a.png", root_ / "missing.png", root_ / "pipe.png"}) {
    try {
      open_dropped_file({p, "a.png", 5});
      FAIL() << "a file that went away was opened: " << p;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Couldn't read a.png: ", 0), 0u) << e.what();
    }
  }
  // What was opened is still read, whatever the path now names.
  char got[8] = {};
  EXPECT_EQ(::read(opened.fd.get(), got, sizeof got), 5);
  EXPECT_STREQ(got, "12345");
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
  r.saved(id, t0);
  auto b = r.take(id, "main", 1, t0 + 1s);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "b.png");
}

// A long drop: the page saves one file after another, each taking a while.
TEST(DropRegistry, ADropLivesFromTheEndOfItsLastSaving) {
  DropRegistry r;
  const auto t0 = DropRegistry::Clock::time_point{} + 1h;
  const std::string id = r.add("main", {{"/a", "a", 1}, {"/b", "b", 1}, {"/c", "c", 1}}, t0);
  const std::string unsaved = r.add("main", {{"/d", "d", 1}}, t0);
  ASSERT_TRUE(r.take(id, "main", 0, t0));
  r.saved(id, t0 + 10s);
  ASSERT_TRUE(r.take(id, "main", 1, t0 + 110s));
  // A copy from slow storage: longer than the lifetime itself.
  r.saved(id, t0 + 215s);
  EXPECT_TRUE(r.take(id, "main", 2, t0 + 220s)) << "the last file, 220 s after the drop";
  EXPECT_FALSE(r.take(unsaved, "main", 0, t0 + DropRegistry::kLifetime + 1ms))
      << "a drop never saved lives two minutes";
  r.saved(id, t0 + 221s);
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
  r.saved(young, later);

  // One drop being saved, its second file still to come, then many more.
  const std::string saving = r.add("main", {{"/s", "s", 1}, {"/t", "t", 1}}, later);
  ASSERT_TRUE(r.take(saving, "main", 0, later));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i <= DropRegistry::kMaxDrops; ++i)
    ids.push_back(r.add("main", {{"/c", "c", 1}}, later));
  // Room for the newest: the two oldest not begun went, the one being saved stayed.
  EXPECT_FALSE(r.take(ids[0], "main", 0, later));
  EXPECT_FALSE(r.take(ids[1], "main", 0, later));
  EXPECT_TRUE(r.take(ids[2], "main", 0, later));
  EXPECT_TRUE(r.take(ids.back(), "main", 0, later));
  // Nor does a saving outlast its drop: it is kept while the copy runs.
  const auto much_later = later + 10 * DropRegistry::kLifetime;
  r.saved(saving, much_later);
  EXPECT_TRUE(r.take(saving, "main", 1, much_later + 1s)) << "a drop being saved was dropped";
}

}  // namespace ql::shell
