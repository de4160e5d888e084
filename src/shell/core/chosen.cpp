/*
 * Gives each chosen path a form that can travel in JSON and remembers the real path behind each
 * repaired one, and tests file names against a list of extensions. The paths are walked twice,
 * first to reserve the names that need no repair, then to build the answer in the order given.
 */
#include "shell/core/chosen.hpp"

#include <set>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::shell {

namespace {

// "dir/name (n).ext" for "dir/name.ext"; a leading dot starts no extension.
std::string numbered(const std::string& path, int n) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // The last dot counts only after the first character of the name: in "/a.b/name" it belongs to
  // the folder and in "/d/.bashrc" it starts the name, so in both the number goes at the end.
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_at) dot = path.size();
  return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

}  // namespace

ShownPaths show_chosen(const std::vector<std::string>& real,
                       const std::function<bool(const std::string&)>& exists) {
  ShownPaths out;
  // The paths shown as they are come first: a repaired one never takes theirs.
  std::set<std::string> taken;
  for (const auto& r : real) {
    if (util::utf8_lossy(r) == r) taken.insert(r);
  }
  for (const auto& r : real) {
    const std::string repaired = util::utf8_lossy(r);
    if (repaired == r) {
      out.shown.push_back(r);
      continue;
    }
    std::string shown = repaired;
    // Each try numbers the repaired name afresh, so a third clash gives "name (3).png" and not
    // "name (2) (3).png".
    for (int n = 2; taken.count(shown) != 0 || exists(shown); ++n) shown = numbered(repaired, n);
    taken.insert(shown);
    // The map needs its copy of the name before the next line moves it away.
    out.real_by_shown[shown] = r;
    out.shown.push_back(std::move(shown));
  }
  return out;
}

bool has_extension(std::string_view file_name, const std::vector<std::string>& extensions) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  for (const auto& e : extensions) {
    // An empty extension in the list is skipped, or it would match a name ending in a dot. Unlike
    // numbered(), this takes ".png" as having the extension "png".
    if (!e.empty() && util::ascii_iequals(ext, e)) return true;
  }
  return false;
}

}  // namespace ql::shell
