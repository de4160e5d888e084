/*
 * Carries a drop from its URI list to the saving of its files. The list is parsed into local
 * paths, these are sorted into regular files and a folder count, and the registry keeps the files
 * under a random id until the page takes them one by one. A taken file must be matched by a
 * saved() call, since its drop cannot expire or be evicted before that. The registry's state is
 * guarded by one mutex, and the time is passed in by the caller.
 */
#include "shell/core/drops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "util/percent.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

std::vector<fs::path> local_paths_of_uri_list(std::string_view list) {
  std::vector<fs::path> out;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    // Lines of a URI list end in CRLF; splitting at the line feed leaves the carriage return,
    // which would otherwise become part of the file name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file://";
    if (line.size() <= kScheme.size() ||
        !util::ascii_iequals(line.substr(0, kScheme.size()), kScheme))
      continue;
    const std::string_view rest = line.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !util::ascii_iequals(host, "localhost"))
      continue;  // another machine's file
    const std::string_view path = rest.substr(slash);
    // A file address carries no query or fragment; such a line names no file.
    if (path.find_first_of("?#") != std::string_view::npos) continue;
    // Decoding comes after the query and fragment test, so a file whose name holds '?' still
    // passes when it is written as "%3F".
    auto decoded = util::percent_decode(path, {.strict = true});
    if (!decoded || decoded->empty() || decoded->front() != '/') continue;
    out.emplace_back(std::move(*decoded));
  }
  return out;
}

DroppedPaths sort_dropped(const std::vector<fs::path>& paths) {
  DroppedPaths out;
  for (const auto& p : paths) {
    std::error_code ec;
    // canonical() fails for a missing file or a loop of links, and that path is left out without
    // ending the sort.
    fs::path real = fs::canonical(p, ec);
    if (ec) continue;
    const fs::file_status st = fs::status(real, ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      ++out.folders;
      continue;
    }
    if (!fs::is_regular_file(st)) continue;
    const auto size = fs::file_size(real, ec);
    if (ec) continue;
    // Taken from the path as dropped, not the resolved one, so a link shows its own name. A path
    // ending in '/' has an empty filename(), hence the fallback.
    std::string name = p.filename().string();
    if (name.empty()) name = real.filename().string();
    out.files.push_back({std::move(real), util::utf8_lossy(name), size});
  }
  return out;
}

OpenedFile open_dropped_file(const DroppedFile& file) {
  // Uses the file's shown name, already valid UTF-8, and not its path, which may hold any bytes.
  const auto failed = [&](int err) {
    return std::runtime_error(fmt::format("Couldn't read {}: {}", file.name, std::strerror(err)));
  };
  try {
    return util::open_regular_file(file.path, util::Links::refuse);
  } catch (const util::NotARegularFile&) {
    throw failed(EINVAL);
  } catch (const std::system_error& e) {
    throw failed(e.code().value());
  }
}

namespace {

std::runtime_error too_big(std::uint64_t max_bytes) {
  // The shift gives whole units of 1024 * 1024 bytes, rounded down: 52428800 reads as 50 MB.
  return std::runtime_error(fmt::format("That file is over {} MB.", max_bytes >> 20));
}

}  // namespace

DropProgress::DropProgress(std::uint64_t size, std::uint64_t max_bytes)
    : size_(size), max_bytes_(max_bytes) {
  // A file of exactly the limit is allowed.
  if (size > max_bytes) throw too_big(max_bytes);
}

bool DropProgress::advance(std::uint64_t copied) {
  if (copied > max_bytes_) throw too_big(max_bytes_);  // it grew while being copied
  // With a size of 1000, 990 bytes give step 49 and 1000 give step 50. The min() holds the step at
  // 50 when the file grows while being copied, and an empty file goes straight to 50, which also
  // avoids dividing by zero.
  const std::uint64_t step = size_ == 0 ? kSteps : std::min(copied, size_) * kSteps / size_;
  // Steps passed over in one large chunk make a single report: for a 10-byte file, the first byte
  // already reaches step 5.
  if (step <= step_) return false;
  step_ = step;
  return true;
}

bool DropRegistry::Drop::begun() const {
  // A drop stays begun between two of its files, when nothing is being saved but a slot is already
  // empty, so a newer drop does not push it out.
  return saving > 0 || std::any_of(files.begin(), files.end(), [](const auto& f) { return !f; });
}

bool DropRegistry::Drop::all_taken() const {
  return std::none_of(files.begin(), files.end(), [](const auto& f) { return f.has_value(); });
}

std::string DropRegistry::add(std::string window, std::vector<DroppedFile> files,
                              Clock::time_point now) {
  // The id is made before the lock and before any change, so a failure to get random bytes leaves
  // the registry as it was.
  Drop d{util::random_hex(16), std::move(window), now, 0, {}};
  for (auto& f : files) d.files.emplace_back(std::move(f));
  std::lock_guard lock(mutex_);
  forget_old(now);
  // The oldest drop not yet begun makes room; one being saved stays.
  while (drops_.size() >= kMaxDrops) {
    // Drops are appended at the back, so the first idle one from the front is the oldest.
    auto idle =
        std::find_if(drops_.begin(), drops_.end(), [](const Drop& x) { return !x.begun(); });
    // When every drop has begun, the new one is still added and the registry goes over kMaxDrops
    // for a while.
    if (idle == drops_.end()) break;
    drops_.erase(idle);
  }
  std::string id = d.id;
  drops_.push_back(std::move(d));
  return id;
}

std::optional<DroppedFile> DropRegistry::take(std::string_view id, std::string_view window,
                                              std::size_t index, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  auto it = std::find_if(drops_.begin(), drops_.end(), [&](const Drop& d) { return d.id == id; });
  // An unknown id, another window's drop and a bad index all get the same empty answer.
  if (it == drops_.end() || it->window != window || index >= it->files.size()) return std::nullopt;
  // The slot is emptied but not removed, so the indexes of the other files stay valid and a second
  // request for this one gets nothing.
  std::optional<DroppedFile> file = std::exchange(it->files[index], std::nullopt);
  if (file) ++it->saving;
  return file;
}

void DropRegistry::saved(std::string_view id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(drops_.begin(), drops_.end(), [&](const Drop& d) { return d.id == id; });
  // A call with no saving under way is ignored, since the unsigned count would wrap around and
  // keep the drop for good.
  if (it == drops_.end() || it->saving == 0) return;
  --it->saving;
  it->last = now;
  // Once the last file is done the drop goes at once, without waiting for its lifetime to pass.
  if (it->saving == 0 && it->all_taken()) drops_.erase(it);
}

void DropRegistry::forget_old(Clock::time_point now) {
  // Drops with a file being saved stay however old they are; the others go once more than two
  // minutes have passed since `last`. Expiry runs only from add() and take(), as no timer drives
  // it.
  std::erase_if(drops_, [&](const Drop& d) { return d.saving == 0 && now - d.last > kLifetime; });
}

}  // namespace ql::shell
