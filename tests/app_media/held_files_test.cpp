// Saving files the shell holds for the page (drops from other programs).
#include "app/held_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "app_media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "util/file.hpp"

namespace ql::app_media {
namespace {

using namespace std::chrono_literals;
using testimg::Rgba;

class HeldFiles : public CommandTest {};

// What is saved is what was opened and checked: a pipe put in the file's
// place afterwards is never read, and blocks nothing.
TEST_F(HeldFiles, SavesTheFileOpenedEvenWhenItsPathIsSwapped) {
  const std::string png = testimg::png(Rgba(6, 4));
  const fs::path path = root_ / "dropped.png";
  testlib::write_file(path, png);
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto saving = std::async(std::launch::async, [&] {
    return app::ingest_held_file(*app_, fd.get(), "dropped.png", std::nullopt, {});
  });
  ASSERT_EQ(saving.wait_for(20s), std::future_status::ready) << "the copy waits on the pipe";
  const ipc::Json meme = ipc::Json::parse(saving.get());
  EXPECT_EQ(meme["sha256"], media::sha256_hex(png));
  EXPECT_EQ(meme["title"], "dropped");
  EXPECT_EQ(changed(), 1u);
}

// Copies from slow storage wait on their own queue: however many are held
// up, the pool still runs link collection, clipboard saves, the update check.
TEST_F(HeldFiles, BlockedCopiesHoldNoWorkerOfThePool) {
  const std::string png = testimg::png(Rgba(4, 4));
  const fs::path path = root_ / "slow.png";
  testlib::write_file(path, png);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const unsigned n = std::max(1u, std::thread::hardware_concurrency()) + 1;
  std::atomic<unsigned> saved = 0;
  for (unsigned i = 0; i < n; ++i) {
    app_->copies().spawn([this, &path, released, &saved] {
      util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      app::ingest_held_file(*app_, fd.get(), "slow.png", std::nullopt,
                            [&](std::uint64_t) { released.wait(); });
      ++saved;
    });
  }
  std::promise<void> ran;
  app_->runtime().spawn([&ran] { ran.set_value(); });
  const bool pool_ran = ran.get_future().wait_for(20s) == std::future_status::ready;
  release.set_value();
  app_->copies().wait_idle();
  EXPECT_TRUE(pool_ran) << "pool work waited on the copies";
  EXPECT_EQ(saved, n);
}

}  // namespace
}  // namespace ql::app_media
