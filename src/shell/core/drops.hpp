// Files dropped on our windows by other programs. The engine hands the page
// no File for them, so the shell reads the drop's "text/uri-list" itself and
// keeps what the user dropped here, where the page may have exactly those
// files saved to the library: each once, for a short time, and only from the
// window that took the drop. Their bytes never pass through the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::shell {

// The local paths a "text/uri-list" names, in order: "file://" addresses
// whose host is empty or "localhost", percent-decoded; comments, blank lines,
// other schemes and anything that does not decode to an absolute path are
// passed over.
std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view list);

struct DroppedFile {
  std::filesystem::path path;  // the real path, links resolved
  std::string name;            // the name the user dropped (a link keeps its own)
  std::uint64_t size = 0;
};

// The regular files among `paths` (folders, devices and missing files are
// left out), in order.
std::vector<DroppedFile> regular_files(const std::vector<std::filesystem::path>& paths);

// The size of a dropped file about to be saved; fails with a sentence for the
// user when it is no longer a regular file or can't be read.
std::uint64_t dropped_file_size(const DroppedFile& file);

// How far the saving of one dropped file has come, for the page's progress
// bar: a report is due at each whole step (a fiftieth of the file) and at the
// end, never more often. A file over `max_bytes`, at the start or grown while
// it is copied, ends the saving with a sentence for the user.
class DropProgress {
 public:
  static constexpr std::uint64_t kSteps = 50;
  // `size`: the file's size as its saving starts.
  DropProgress(std::uint64_t size, std::uint64_t max_bytes);
  // `copied` bytes so far: true when a report is due.
  bool advance(std::uint64_t copied);
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_, max_bytes_, step_ = 0;
};

class DropRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for the page to save a few large files one after the other.
  static constexpr Clock::duration kLifetime = std::chrono::minutes(2);
  // Drops kept at once; an older one goes when a newer one comes.
  static constexpr std::size_t kMaxDrops = 16;

  // Keeps `files` for the window `window`; the answer is the drop's id, a
  // random text that no other drop had.
  std::string add(std::string window, std::vector<DroppedFile> files, Clock::time_point now);

  // File `index` of drop `id`, when `window` took that drop, the drop is not
  // older than kLifetime and the file was not taken before.
  std::optional<DroppedFile> take(std::string_view id, std::string_view window, std::size_t index,
                                  Clock::time_point now);

 private:
  struct Drop {
    std::string id;
    std::string window;
    Clock::time_point at;
    std::vector<std::optional<DroppedFile>> files;  // emptied as they are taken
  };
  void forget_old(Clock::time_point now);

  std::mutex mutex_;
  std::deque<Drop> drops_;
};

}  // namespace ql::shell
