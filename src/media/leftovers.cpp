/*
 * Sweeps three folders for partial files left by writers that died, in two stages: a strict test
 * of the name and file type picks candidates, then a lock attempt on the file decides whether it
 * may go. The name tests share part_stem, which cuts the random tail off and leaves the final name
 * to be judged. Links are neither followed nor removed, and an error skips the entry or ends that
 * folder's walk without a report.
 */
#include "media/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

#include "util/file.hpp"
#include "util/media_names.hpp"

namespace ql::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kRandomHexDigits = 16;  // util::random_hex(8)

bool is_lower_hex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<stem>.<16 hex>.part" -> stem; empty when the name is not of that form.
std::string_view part_stem(std::string_view name) {
  if (!name.ends_with(kPartSuffix)) return {};
  name.remove_suffix(kPartSuffix.size());
  // The shortest match is one stem character, a dot and 16 digits, 18 in all. This also keeps
  // name.back() below from reading an empty view.
  if (name.size() < kRandomHexDigits + 2) return {};
  const std::string_view random = name.substr(name.size() - kRandomHexDigits);
  name.remove_suffix(kRandomHexDigits);
  if (!is_lower_hex(random) || name.back() != '.') return {};
  name.remove_suffix(1);
  return name;
}

// A media or thumbnail file name: "<64 hex>.<plain ext>".
bool is_media_file_name(std::string_view name) {
  // 64 digits, the dot and at least one ext character make 66, so the empty stem of a name that
  // did not match fails here too.
  if (name.size() < 66 || name[64] != '.') return false;
  return util::is_sha256_hex(name.substr(0, 64)) && util::is_plain_ext(name.substr(65));
}

bool is_regular_file(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link to a regular file is not taken for one.
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

bool is_real_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::symlink_status(dir, ec).type() == fs::file_type::directory && !ec;
}

template <class Visit>
void for_each_entry(const fs::path& dir, Visit visit) {
  if (!is_real_dir(dir)) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // increment(ec) reports a failure instead of throwing, and the loop then ends with the remaining
  // entries unvisited.
  for (; !ec && it != end; it.increment(ec)) visit(*it);
}

// Every writer holds an exclusive flock on its part until the part is
// renamed or removed (PartFile), so a part that can be locked here has no
// live writer: it is left from a writer that died. The lock is held while
// the name goes.
void remove_unheld_part(const fs::path& path) {
  // The entry may have been swapped since its type was checked: O_NOFOLLOW makes the open fail on
  // a link, and O_NONBLOCK keeps it from hanging on a FIFO.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  ::unlink(path.c_str());
}

void remove_media_parts_in(const fs::path& dir) {
  for_each_entry(dir, [](const fs::directory_entry& e) {
    if (is_regular_file(e) && is_media_part_name(e.path().filename().string())) {
      remove_unheld_part(e.path());
    }
  });
}

}  // namespace

bool is_incoming_part_name(std::string_view name) {
  constexpr std::string_view prefix = ".incoming-";
  // Prefix and suffix cannot overlap, as the prefix ends in "-" and the suffix has none, so both
  // can be cut off. A full match is 10 + 16 + 5 = 31 characters.
  if (!name.starts_with(prefix) || !name.ends_with(kPartSuffix)) return false;
  name.remove_prefix(prefix.size());
  name.remove_suffix(kPartSuffix.size());
  return name.size() == kRandomHexDigits && is_lower_hex(name);
}

bool is_media_part_name(std::string_view name) {
  return is_media_file_name(part_stem(name));
}

bool is_temp_part_name(std::string_view name) {
  const std::string_view stem = part_stem(name);
  // For ".cat.webp.<16 hex>.part" the stem is ".cat.webp". The leading dot tells these names from
  // media parts, whose stem starts with a hash digit.
  return stem.size() >= 2 && stem.front() == '.' && stem.find('/') == std::string_view::npos;
}

void remove_leftover_partials(const fs::path& media_dir, const fs::path& thumbs_dir,
                              const fs::path& temp_dir, std::chrono::seconds temp_age) {
  for_each_entry(media_dir, [](const fs::directory_entry& e) {
    const std::string name = e.path().filename().string();
    if (is_regular_file(e) && is_incoming_part_name(name)) {
      remove_unheld_part(e.path());
    } else if (name.size() == 2 && is_lower_hex(name) && is_real_dir(e.path())) {
      remove_media_parts_in(e.path());
    }
  });
  remove_media_parts_in(thumbs_dir);

  // Taken from the file clock so that it compares directly with last_write_time. With ten minutes,
  // a part written 12 minutes ago is tried and one written 3 minutes ago stays.
  const auto cutoff = fs::file_time_type::clock::now() - temp_age;
  for_each_entry(temp_dir, [&](const fs::directory_entry& sub) {
    const std::string sub_name = sub.path().filename().string();
    if (sub_name.size() != 12 || !is_lower_hex(sub_name) || !is_real_dir(sub.path())) return;
    for_each_entry(sub.path(), [&](const fs::directory_entry& e) {
      if (!is_regular_file(e) || !is_temp_part_name(e.path().filename().string())) return;
      std::error_code ec;
      const auto written = fs::last_write_time(e.path(), ec);
      if (!ec && written <= cutoff) remove_unheld_part(e.path());
    });
  });
}

}  // namespace ql::media
