/*
 * Checks a sweep that deletes partly written files by laying out real files under the library's
 * folders, running it and looking at what remains. A file's place and name decide first whether it
 * counts as a partial. Under the temp folder a partial must also be old, while media and thumbnail
 * partials go even when fresh. A partial still held open by a writer stays whatever its age,
 * whether that writer is in this process or another. Most cases go through the fixture's sweep();
 * the name tests call the matching predicates directly.
 */
#include "media/leftovers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/fixture.hpp"
#include "util/file.hpp"

namespace ql::media {
namespace {

namespace fs = std::filesystem;
using testlib::files_under;
using testlib::write_file;

// Stands in for a SHA-256 in hex: 64 characters, all of them hex digits. It must be defined before
// kSub, since objects in one file are initialised in order and kSub ("aa") is cut from it.
const std::string kSha(64, 'a');
const std::string kSub = kSha.substr(0, 2);
const std::string kHex16 = "0123456789abcdef";

class Leftovers : public testlib::LibraryTest {
 protected:
  void put(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_file(file, "x");
  }
  // Sets the modification time one hour back, which the sweep counts as old enough for a temp
  // partial.
  void age(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  void sweep() {
    remove_leftover_partials(state().media_dir, state().thumbs_dir, state().temp_dir);
  }
};

TEST_F(Leftovers, OwnPartialsGoAndEverythingElseStays) {
  const fs::path media = state().media_dir;
  const fs::path thumbs = state().thumbs_dir;
  const fs::path temp = state().temp_dir / "0123456789ab";
  // What an interrupted ingest, thumbnail or render leaves.
  put(media / (".incoming-" + kHex16 + ".part"));
  put(media / kSub / (kSha + ".mp4." + kHex16 + ".part"));
  put(thumbs / (kSha + ".webp." + kHex16 + ".part"));
  put(temp / (".drake-yes-no.png." + kHex16 + ".part"));
  // Without this the file would stay, because a fresh temp partial is left alone.
  age(temp / (".drake-yes-no.png." + kHex16 + ".part"));
  // What must stay: library files, and anything the program did not name.
  put(media / kSub / (kSha + ".mp4"));
  put(thumbs / (kSha + ".webp"));
  put(temp / "drake-yes-no.png");
  put(media / "notes.part");
  put(media / ".incoming-XYZ.part");
  put(media / (".incoming-" + kHex16 + ".part.keep"));
  // Has the right ending, but "holiday" is not a hash, so the file is taken for someone else's.
  put(media / kSub / ("holiday.jpg." + kHex16 + ".part"));
  // This name and the next would match directly inside kSub; only the folder, wrong here and one
  // level too deep there, keeps them.
  put(media / "other" / (kSha + ".mp4." + kHex16 + ".part"));
  put(media / kSub / "deeper" / (kSha + ".mp4." + kHex16 + ".part"));
  put(state().data_dir / (".incoming-" + kHex16 + ".part"));
  // Lies directly in the temp folder instead of in a subfolder. It is aged so that its place, not
  // its freshness, is what saves it.
  put(state().temp_dir / (".loose.png." + kHex16 + ".part"));
  age(state().temp_dir / (".loose.png." + kHex16 + ".part"));
  // Lacks the leading dot of a temp partial; aged for the same reason.
  put(temp / ("visible.png." + kHex16 + ".part"));
  age(temp / ("visible.png." + kHex16 + ".part"));

  sweep();

  // Listed in byte order, since the comparison with files_under also compares positions: "." sorts
  // before "a", and "aa/a" before "aa/d".
  const std::vector<std::string> media_left = {
      ".incoming-" + kHex16 + ".part.keep",
      ".incoming-XYZ.part",
      kSub + "/" + kSha + ".mp4",
      kSub + "/deeper/" + kSha + ".mp4." + kHex16 + ".part",
      kSub + "/holiday.jpg." + kHex16 + ".part",
      "notes.part",
      "other/" + kSha + ".mp4." + kHex16 + ".part",
  };
  EXPECT_EQ(files_under(media), media_left);
  EXPECT_EQ(files_under(thumbs), std::vector<std::string>{kSha + ".webp"});
  const std::vector<std::string> temp_left = {
      ".loose.png." + kHex16 + ".part",
      "0123456789ab/drake-yes-no.png",
      "0123456789ab/visible.png." + kHex16 + ".part",
  };
  EXPECT_EQ(files_under(state().temp_dir), temp_left);
  EXPECT_TRUE(fs::exists(state().data_dir / (".incoming-" + kHex16 + ".part")));
}

TEST_F(Leftovers, FreshTempPartialMayBeAnotherCopysWriteInProgress) {
  const fs::path part = state().temp_dir / "0123456789ab" / (".meme.gif." + kHex16 + ".part");
  put(part);
  sweep();
  EXPECT_TRUE(fs::exists(part));
  age(part);
  sweep();
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(Leftovers, LinksAreNeitherFollowedNorRemoved) {
  const fs::path outside = root_ / "outside";
  put(outside / (kSha + ".png." + kHex16 + ".part"));
  fs::create_directories(state().media_dir);
  fs::create_directory_symlink(outside, state().media_dir / "bb");
  // The link's own name matches an incoming partial, so only its being a link can save it.
  const fs::path link = state().media_dir / (".incoming-" + kHex16 + ".part");
  fs::create_symlink(outside / (kSha + ".png." + kHex16 + ".part"), link);
  sweep();
  EXPECT_TRUE(fs::exists(outside / (kSha + ".png." + kHex16 + ".part")));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(LeftoverNames, TheWritersOwnPartNamesAreRecognised) {
  const fs::path target = fs::path("/lib/media") / kSub / (kSha + ".gif");
  EXPECT_TRUE(is_media_part_name(util::unique_part_path(target).filename().string()));
  EXPECT_TRUE(is_incoming_part_name(".incoming-" + util::random_hex(8) + ".part"));
  EXPECT_TRUE(is_temp_part_name(".meme.png." + util::random_hex(8) + ".part"));
  EXPECT_FALSE(is_media_part_name(kSha + ".gif"));
  // Dropping one digit leaves 15 instead of 16, which is enough for the name to be refused.
  EXPECT_FALSE(is_media_part_name(kSha + ".gif." + kHex16.substr(1) + ".part"));
  EXPECT_FALSE(is_temp_part_name("meme.png." + kHex16 + ".part"));
}

TEST_F(Leftovers, APartThatALiveWriterHoldsStays) {
  const fs::path media = state().media_dir;
  const fs::path temp = state().temp_dir / "0123456789ab";
  fs::create_directories(media / kSub);
  fs::create_directories(temp);
  // Left by writers that died.
  const std::vector<fs::path> stale = {
      media / kSub / (kSha + ".png." + kHex16 + ".part"),
      media / (".incoming-" + kHex16 + ".part"),
      state().thumbs_dir / (kSha + ".webp." + kHex16 + ".part"),
  };
  for (const fs::path& p : stale) put(p);
  // Being written right now.
  const fs::path target = media / kSub / (kSha + ".gif");
  // The four part objects must outlive the sweep, as it is their being open that protects the
  // files.
  util::PartFile media_part = util::PartFile::beside(target);
  util::write_all(media_part.fd(), "GIF89a");
  util::PartFile incoming(
      AT_FDCWD, [&] { return (media / (".incoming-" + util::random_hex(8) + ".part")).string(); },
      0644);
  util::PartFile thumb = util::PartFile::beside(state().thumbs_dir / (kSha + ".webp"));
  util::UniqueFd temp_fd(::open(temp.c_str(), O_RDONLY | O_DIRECTORY));
  util::PartFile render(
      temp_fd.get(), [] { return ".meme.png." + util::random_hex(8) + ".part"; }, 0600);
  // Old enough to be swept, so only the live writer keeps it. The name is relative to temp_fd,
  // hence the join with temp.
  age(temp / render.name());

  sweep();

  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(media_part.name()));
  EXPECT_TRUE(fs::exists(incoming.name()));
  EXPECT_TRUE(fs::exists(thumb.name()));
  EXPECT_TRUE(fs::exists(temp / render.name()));
  // Completing the write afterwards shows that the sweep left the held part usable.
  media_part.finish(target.string());
  EXPECT_EQ(testlib::read_file(target), "GIF89a");
}

// The writer is another process, as when a second copy imports.
TEST_F(Leftovers, APartAnotherProcessIsWritingStays) {
  const fs::path target = state().media_dir / kSub / (kSha + ".gif");
  fs::create_directories(target.parent_path());
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    util::PartFile part = util::PartFile::beside(target);
    util::write_all(part.fd(), "GIF89a");
    // A pipe carries bytes without message borders, so the newline tells the parent where the name
    // ends.
    const std::string name = part.name() + "\n";
    if (::write(ready[1], name.data(), name.size()) < 0) ::_exit(2);
    char c;
    // Blocks until the parent has swept, which keeps the part open throughout the sweep.
    if (::read(go[0], &c, 1) != 1) ::_exit(3);
    try {
      part.finish(target.string());
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  char buf[4096];
  std::string name;
  while (name.find('\n') == std::string::npos) {
    const ssize_t n = ::read(ready[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    name.append(buf, static_cast<std::size_t>(n));
  }
  name.pop_back();
  sweep();
  EXPECT_TRUE(fs::exists(name));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Status 0 means finish succeeded; 1 means it threw, 2 that the name could not be sent, and 3
  // that no go-ahead byte came.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testlib::read_file(target), "GIF89a");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(Leftovers, MissingFoldersAreNoError) {
  fs::remove_all(state().thumbs_dir);
  EXPECT_NO_THROW(sweep());
}

}  // namespace
}  // namespace ql::media
