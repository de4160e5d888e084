#include "media/leftovers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "media/fileio.hpp"
#include "media/fixture.hpp"

namespace ql::media {
namespace {

namespace fs = std::filesystem;
using testlib::files_under;
using testlib::write_file;

const std::string kSha(64, 'a');
const std::string kSub = kSha.substr(0, 2);
const std::string kHex16 = "0123456789abcdef";

class Leftovers : public testlib::LibraryTest {
 protected:
  void put(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_file(file, "x");
  }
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
  age(temp / (".drake-yes-no.png." + kHex16 + ".part"));
  // What must stay: library files, and anything the program did not name.
  put(media / kSub / (kSha + ".mp4"));
  put(thumbs / (kSha + ".webp"));
  put(temp / "drake-yes-no.png");
  put(media / "notes.part");
  put(media / ".incoming-XYZ.part");
  put(media / (".incoming-" + kHex16 + ".part.keep"));
  put(media / kSub / ("holiday.jpg." + kHex16 + ".part"));
  put(media / "other" / (kSha + ".mp4." + kHex16 + ".part"));
  put(media / kSub / "deeper" / (kSha + ".mp4." + kHex16 + ".part"));
  put(state().data_dir / (".incoming-" + kHex16 + ".part"));
  put(state().temp_dir / (".loose.png." + kHex16 + ".part"));
  age(state().temp_dir / (".loose.png." + kHex16 + ".part"));
  put(temp / ("visible.png." + kHex16 + ".part"));
  age(temp / ("visible.png." + kHex16 + ".part"));

  sweep();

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
  const fs::path link = state().media_dir / (".incoming-" + kHex16 + ".part");
  fs::create_symlink(outside / (kSha + ".png." + kHex16 + ".part"), link);
  sweep();
  EXPECT_TRUE(fs::exists(outside / (kSha + ".png." + kHex16 + ".part")));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(LeftoverNames, TheWritersOwnPartNamesAreRecognised) {
  const fs::path target = fs::path("/lib/media") / kSub / (kSha + ".gif");
  EXPECT_TRUE(is_media_part_name(unique_part_path(target).filename().string()));
  EXPECT_TRUE(is_incoming_part_name(".incoming-" + random_hex(8) + ".part"));
  EXPECT_TRUE(is_temp_part_name(".meme.png." + random_hex(8) + ".part"));
  EXPECT_FALSE(is_media_part_name(kSha + ".gif"));
  EXPECT_FALSE(is_media_part_name(kSha + ".gif." + kHex16.substr(1) + ".part"));
  EXPECT_FALSE(is_temp_part_name("meme.png." + kHex16 + ".part"));
}

TEST_F(Leftovers, MissingFoldersAreNoError) {
  fs::remove_all(state().thumbs_dir);
  EXPECT_NO_THROW(sweep());
}

}  // namespace
}  // namespace ql::media
