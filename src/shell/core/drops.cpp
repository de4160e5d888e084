#include "shell/core/drops.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "util/percent.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

std::string new_drop_id() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : raw) {
    id.push_back(kHex[c >> 4]);
    id.push_back(kHex[c & 15]);
  }
  return id;
}

}  // namespace

std::vector<fs::path> local_paths_of_uri_list(std::string_view list) {
  std::vector<fs::path> out;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kScheme = "file://";
    if (line.size() <= kScheme.size() || !same_letters(line.substr(0, kScheme.size()), kScheme))
      continue;
    const std::string_view rest = line.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !same_letters(host, "localhost")) continue;  // another machine's file
    const std::string_view path = rest.substr(slash);
    // A file address carries no query or fragment; such a line names no file.
    if (path.find_first_of("?#") != std::string_view::npos) continue;
    auto decoded = util::percent_decode(path, {.strict = true});
    if (!decoded || decoded->empty() || decoded->front() != '/') continue;
    out.emplace_back(std::move(*decoded));
  }
  return out;
}

std::vector<DroppedFile> regular_files(const std::vector<fs::path>& paths) {
  std::vector<DroppedFile> out;
  for (const auto& p : paths) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec) continue;
    if (!fs::is_regular_file(real, ec) || ec) continue;
    const auto size = fs::file_size(real, ec);
    if (ec) continue;
    std::string name = p.filename().string();
    if (name.empty()) name = real.filename().string();
    out.push_back({std::move(real), std::move(name), size});
  }
  return out;
}

std::uint64_t dropped_file_size(const DroppedFile& file) {
  const auto failed = [&](int err) {
    return std::runtime_error(fmt::format("Couldn't read {}: {}", file.name, std::strerror(err)));
  };
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw failed(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw failed(errno);
  if (!S_ISREG(st.st_mode)) throw failed(EINVAL);
  return static_cast<std::uint64_t>(st.st_size);
}

namespace {

std::runtime_error too_big(std::uint64_t max_bytes) {
  return std::runtime_error(fmt::format("That file is over {} MB.", max_bytes >> 20));
}

}  // namespace

DropProgress::DropProgress(std::uint64_t size, std::uint64_t max_bytes)
    : size_(size), max_bytes_(max_bytes) {
  if (size > max_bytes) throw too_big(max_bytes);
}

bool DropProgress::advance(std::uint64_t copied) {
  if (copied > max_bytes_) throw too_big(max_bytes_);  // it grew while being copied
  const std::uint64_t step = size_ == 0 ? kSteps : std::min(copied, size_) * kSteps / size_;
  if (step <= step_) return false;
  step_ = step;
  return true;
}

std::string DropRegistry::add(std::string window, std::vector<DroppedFile> files,
                              Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  while (drops_.size() >= kMaxDrops) drops_.pop_front();
  Drop d{new_drop_id(), std::move(window), now, {}};
  for (auto& f : files) d.files.emplace_back(std::move(f));
  std::string id = d.id;
  drops_.push_back(std::move(d));
  return id;
}

std::optional<DroppedFile> DropRegistry::take(std::string_view id, std::string_view window,
                                              std::size_t index, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  auto it = std::find_if(drops_.begin(), drops_.end(), [&](const Drop& d) { return d.id == id; });
  if (it == drops_.end() || it->window != window || index >= it->files.size()) return std::nullopt;
  std::optional<DroppedFile> file = std::exchange(it->files[index], std::nullopt);
  if (std::none_of(it->files.begin(), it->files.end(), [](const auto& f) { return f.has_value(); }))
    drops_.erase(it);
  return file;
}

void DropRegistry::forget_old(Clock::time_point now) {
  std::erase_if(drops_, [&](const Drop& d) { return now - d.at > kLifetime; });
}

}  // namespace ql::shell
