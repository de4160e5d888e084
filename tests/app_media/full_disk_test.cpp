// A library on a small file system that is nearly full: an edit or an
// import either succeeds whole or answers the error and leaves every row,
// tag, membership, dirty mark and media file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "app/app.hpp"
#include "db/snapshot.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "ipc/args.hpp"
#include "media/fixture.hpp"
#include "media/images.hpp"
#include "util/file.hpp"

namespace ql::app_media {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;
using testimg::Rgba;

// The free space goes from 0 to 11 * 12 KiB = 132 KiB, so that the disk runs out at different
// points of a command.
constexpr int kSteps = 12;
constexpr std::uint64_t kStepBytes = 12 * 1024;

// numbered("s3-", 2) gives s3-0,s3-1.
std::string numbered(const std::string& prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + prefix + std::to_string(i);
  return out;
}

// A picture that does not compress: its file is about `side` * `side` * 4 bytes.
std::string noisy_png(int side, unsigned seed) {
  // The same seed gives the same pixels on each run, and a new seed gives bytes the library has
  // not seen. A side of 40 makes about 40 * 40 * 4 = 6400 bytes.
  Rgba img(side, side);
  std::mt19937 gen(seed);
  for (auto& b : img.px) b = static_cast<std::uint8_t>(gen());
  return testimg::png(img);
}

// Puts the whole library on a small tmpfs of its own, where a filler file can take nearly all the
// space without touching the machine's disk.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testlib::make_temp_root();
    // The mount covers the new temp folder, so it has to come before the app creates its files
    // there. If it fails, mounted_ stays false and TearDown has only the folder to remove.
    if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a 16 MiB tmpfs here (" << std::strerror(errno)
                   << "); mounting needs root";
    }
    mounted_ = true;
    open_app();
  }
  void TearDown() override {
    app_.reset();
    // The mount has to go before the folder, as a mount point cannot be deleted. MNT_DETACH works
    // even if something still holds a file open.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void open_app() {
    // Closes the old app first; the assignment alone would open the new one on the same library
    // while the old one was still running.
    app_.reset();
    app_ = std::make_unique<app::App>(app::Paths::under(root_ / "data", root_ / "temp"), events_,
                                      fake_.desktop());
  }
  ipc::Answer json(const std::string& name, const std::string& args) {
    return app_->dispatcher().call(ipc::Call{name, ipc::parse_json_args(args), "main"});
  }
  ipc::Answer raw(const std::string& name, std::string bytes, Headers headers) {
    return app_->dispatcher().call(ipc::Call::with_raw(name, std::move(bytes), std::move(headers)));
  }
  std::string snapshot() {
    auto conn = app_->state().conn();
    return testlib::snapshot(conn.db());
  }
  std::vector<std::string> media_files() { return testlib::files_under(root_ / "data" / "media"); }
  void exec(const std::string& sql) {
    auto conn = app_->state().conn();
    conn->exec_batch(sql);
  }

  // Takes all free space but about `left` bytes.
  void take_space(std::uint64_t left) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(root_.c_str(), &st), 0);
    // f_bavail counts blocks of f_frsize bytes. The check after it keeps free - left from wrapping
    // around, as both are unsigned.
    const std::uint64_t free = std::uint64_t(st.f_bavail) * st.f_frsize;
    ASSERT_GT(free, left);
    util::UniqueFd fd(::open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd);
    // fallocate really takes the space, where a file merely set to that length would be sparse and
    // take none.
    ASSERT_EQ(::fallocate(fd.get(), 0, 0, static_cast<off_t>(free - left)), 0)
        << std::strerror(errno);
  }
  void unfill() { fs::remove(root_ / "filler"); }
  // An empty log, so that whatever the next call writes has to find room
  // anew, and all free space but about `left` bytes taken.
  void fill_leaving(std::uint64_t left) {
    // The old filler goes first, since the checkpoint needs room to move the log into the
    // database. The space is measured last, when the log is empty, so that left is what the next
    // call really finds.
    unfill();
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    take_space(left);
  }

  fs::path root_;
  bool mounted_ = false;
  ipc::RecordingEventSink events_;
  desktop::FakeDesktop fake_;
  std::unique_ptr<app::App> app_;
};

// At each step one edit and one import run with the same little space. Each must show all of its
// changes or none, and at the end a newly opened app checks the rows again.
TEST_F(FullDisk, EditsAndImportsAreWholeOrNotAtAll) {
  exec("INSERT INTO binders (id, name, created_at) VALUES ('b', 'B', 1)");
  std::vector<std::string> ids;
  // One meme for each step, so that every update starts from an unedited one. The widths 1 to 12
  // make their bytes differ. The title seed marks the rows for the check at the end.
  for (int i = 0; i < kSteps; ++i) {
    const ipc::Answer a = raw("ingest_bytes", testimg::png(Rgba(1 + i, 2)),
                              {{"x-title", "seed"}, {"x-tags", numbered("seed", 5)}});
    ASSERT_TRUE(a.ok()) << a.body;
    ids.push_back(ipc::Json::parse(a.body)["id"].get<std::string>());
  }
  int update_failures = 0, ingest_failures = 0;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("free bytes " + std::to_string(step * kStepBytes));
    fill_leaving(step * kStepBytes);
    const std::string tag = "s" + std::to_string(step) + "-";

    std::string rows = snapshot();
    ipc::Json tags = ipc::Json::array();
    for (int t = 0; t < 30; ++t) tags.push_back(tag + std::to_string(t));
    const ipc::Json patch = {{"title", "full " + std::to_string(step)}, {"tags", tags}};
    const ipc::Answer update =
        json("update_meme", ipc::Json{{"id", ids[step]}, {"patch", patch}}.dump());
    if (update.ok()) {
      const ipc::Json m = ipc::Json::parse(update.body);
      EXPECT_EQ(m["tags"].size(), 30u);
      EXPECT_EQ(m["dirty"], true);
    } else {
      ++update_failures;
      EXPECT_EQ(snapshot(), rows) << update.body;
    }

    // The update may have used up space or grown the log, so the room is set again. The snapshot
    // is taken again too, as the update may have succeeded.
    fill_leaving(step * kStepBytes);
    rows = snapshot();
    const auto files = media_files();
    const ipc::Answer ingest = raw("ingest_bytes", noisy_png(40, step),
                                   {{"x-tags", numbered(tag, 40)}, {"x-binder", "b"}});
    if (ingest.ok()) {
      const ipc::Json m = ipc::Json::parse(ingest.body);
      EXPECT_EQ(m["tags"].size(), 40u);
      EXPECT_EQ(m["binders"], ipc::Json({"b"}));
    } else {
      ++ingest_failures;
      EXPECT_EQ(snapshot(), rows) << ingest.body;
      // The picture may reach the disk before the rows fail, so the files are compared as well.
      EXPECT_EQ(media_files(), files) << ingest.body;
    }
    // Frees the space again, so that after the last step the app can be reopened.
    unfill();
  }
  std::printf("full disk, %d free-space steps: update_meme failed %d times, ingest_bytes %d\n",
              kSteps, update_failures, ingest_failures);
  // The disk did run out for both, or the test tested nothing.
  EXPECT_GT(update_failures, 0);
  EXPECT_GT(ingest_failures, 0);

  // What is on disk, read afresh, is whole too.
  open_app();
  auto conn = app_->state().conn();
  // SQLite answers a single row with ok when it finds nothing wrong.
  db::Statement check(conn.db(), "PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
  // The counts are subqueries because joining both tables would multiply tags by binders.
  db::Statement memes(conn.db(),
                      "SELECT m.title, m.dirty, (SELECT COUNT(*) FROM tags t WHERE t.meme_id = "
                      "m.id), (SELECT COUNT(*) FROM binder_memes b WHERE b.meme_id = m.id) FROM "
                      "memes m");
  while (memes.step()) {
    const std::string title = memes.text(0);
    const std::int64_t dirty = memes.int64(1), tag_count = memes.int64(2), binders = memes.int64(3);
    // The title tells how far a row got: seed means its update failed, so it must be clean with
    // its 5 tags; full means the update went through, with 30 tags in place of the old ones. Any
    // other row is an imported picture, which had no title given and needs its 40 tags and its
    // binder.
    if (title == "seed") {
      EXPECT_EQ(dirty, 0);
      EXPECT_EQ(tag_count, 5);
    } else if (title.starts_with("full ")) {
      EXPECT_EQ(dirty, 1);
      EXPECT_EQ(tag_count, 30);
    } else {
      EXPECT_EQ(tag_count, 40) << title;
      EXPECT_EQ(binders, 1) << title;
    }
  }
}

}  // namespace
}  // namespace ql::app_media
