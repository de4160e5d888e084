// A library in a fresh folder for one test, removed afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/database.hpp"
#include "db/library.hpp"

namespace ql::testlib {

namespace fs = std::filesystem;

inline fs::path make_temp_root() {
  std::string tmpl = (fs::temp_directory_path() / "ql-media-XXXXXX").string();
  // mkdtemp() overwrites the six X in place, hence the writable string, and creates the folder
  // under a unique name, so tests running at once do not share one.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every regular file under `dir`, relative to it, sorted.
inline std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::int64_t count(db::Database& db, const std::string& sql) {
  db::Statement stmt(db, sql);
  // -1 means the query gave no row, which keeps it apart from a count of 0.
  return stmt.step() ? stmt.int64(0) : -1;
}

// A pipe at `path` that nothing writes to. Should a reader ever wait on
// it, a guard opens it for writing after ten seconds, so that the test
// fails (released() says so) instead of hanging.
class PipeWithoutWriter {
 public:
  explicit PipeWithoutWriter(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    guard_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // True means the destructor set stop_ within ten seconds; a timeout falls through to the
      // loop that frees a stuck reader.
      if (stop_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return stop_; })) return;
      while (!stop_) {
        // Without a reader, a non-blocking open for writing fails at once, so success proves that
        // someone has the pipe open for reading. Closing it again gives that reader end of file.
        // The loop retries every 100 ms, as a reader may come later.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          released_ = true;
          ::close(fd);
        }
        stop_cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
      }
    });
  }
  ~PipeWithoutWriter() {
    {
      // Setting the flag under the mutex keeps the guard from missing the wake-up between its
      // check and its wait. The lock must end before join(), since the guard needs the mutex to
      // wake and finish.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stop_cv_.notify_all();
    guard_.join();
  }
  const fs::path& path() const { return path_; }
  bool released() const { return released_; }

 private:
  fs::path path_;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::atomic<bool> released_{false};
  std::thread guard_;
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_root();
    paths_ = db::LibraryPaths::under(root_ / "data", root_ / "temp");
    state_ = std::make_unique<db::Library>(paths_);
  }
  void TearDown() override {
    // The library goes first, so that it is destroyed before its folder is deleted.
    state_.reset();
    std::error_code ec;
    // Gives the owner access to the root again in case a test took it away, as remove_all() could
    // not empty it otherwise. Errors go to `ec`, so cleanup does not throw.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  db::Library& state() { return *state_; }
  std::int64_t count(const std::string& sql) {
    auto conn = state_->conn();
    // Qualified because the member of the same name hides the free function.
    return testlib::count(conn.db(), sql);
  }
  void exec(const std::string& sql) {
    auto conn = state_->conn();
    conn->exec_batch(sql);
  }

  fs::path root_;
  db::LibraryPaths paths_;
  std::unique_ptr<db::Library> state_;
};

}  // namespace ql::testlib
