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

#include "util/file.hpp"

namespace ql::shell {

// The local paths a "text/uri-list" names, in order: "file://" addresses
// whose host is empty or "localhost", percent-decoded; comments, blank lines,
// other schemes and anything that does not decode to an absolute path are
// passed over.
std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view list);

struct DroppedFile {
  std::filesystem::path path;  // the real path, links resolved
  // The name the user dropped (a link keeps its own), made valid UTF-8 for
  // the page and the title: a byte that is not becomes U+FFFD. The file is
  // read from `path`, whatever its name holds.
  std::string name;
  std::uint64_t size = 0;
};

struct DroppedPaths {
  std::vector<DroppedFile> files;  // the regular files, in order
  std::size_t folders = 0;         // folders, which are not saved
};

// Sorts what a drop names: its regular files, and how many folders it held;
// devices and missing files are left out.
DroppedPaths sort_dropped(const std::vector<std::filesystem::path>& paths);

using util::OpenedFile;

// Opens a dropped file about to be saved, once: the descriptor that is
// checked is the one copied from. Fails with a sentence for the user when
// it is no longer a regular file (a link, a pipe put in its place) or
// can't be read; a pipe never blocks the opening.
OpenedFile open_dropped_file(const DroppedFile& file);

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
  // How long a drop waits for its next file to be asked for: long enough
  // for the page to go from one file to the next, counted from the end of
  // the last saving, however long that took.
  static constexpr Clock::duration kLifetime = std::chrono::minutes(2);
  // Drops kept at once; an older one goes when a newer one comes, but
  // never one that the page has begun saving and not finished.
  static constexpr std::size_t kMaxDrops = 16;

  // Keeps `files` for the window `window`; the answer is the drop's id, a
  // random text that no other drop had. Throws when the system has no
  // random bytes to give.
  std::string add(std::string window, std::vector<DroppedFile> files, Clock::time_point now);

  // File `index` of drop `id`, when `window` took that drop, the drop is
  // alive and the file was not taken before. Each file taken is then being
  // saved until saved() is called for it; meanwhile its drop stays.
  std::optional<DroppedFile> take(std::string_view id, std::string_view window, std::size_t index,
                                  Clock::time_point now);
  // The saving of a file that take() gave ended (saved or failed) at `now`.
  void saved(std::string_view id, Clock::time_point now);

 private:
  struct Drop {
    std::string id;
    std::string window;
    Clock::time_point last;                         // the drop, or the end of its last saving
    std::size_t saving = 0;                         // files taken and not yet saved
    std::vector<std::optional<DroppedFile>> files;  // emptied as they are taken
    bool begun() const;
    bool all_taken() const;
  };
  void forget_old(Clock::time_point now);

  std::mutex mutex_;
  std::deque<Drop> drops_;
};

}  // namespace ql::shell
