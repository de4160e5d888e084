/*
 * Keeps, per window, the latest list of unsaved work and words the question asked before quitting.
 * hold replaces a window's list as a whole, held gives it back, and names gathers the names across
 * windows in the form quit_question takes.
 */
#include "shell/core/kept_work.hpp"

#include <fmt/format.h>

namespace ql::shell {

namespace {

bool text_member(const util::Json& o, const char* key) {
  return o.contains(key) && o[key].is_string();
}

// A name as the Studio shows it.
std::string shown(const std::string& name) {
  return "\u201c" + (name.empty() ? std::string("Untitled") : name) + "\u201d";
}

}  // namespace

std::string KeptWork::hold(const std::string& window, const util::Json& args) {
  if (!args.is_object() || !args.contains("work") || !args["work"].is_array())
    return "keep needs the work as a list";
  // Built aside and stored only after the loop, so a bad item anywhere leaves the window's earlier
  // list as it was.
  util::Json work = util::Json::array();
  for (const auto& item : args["work"]) {
    if (!item.is_object() || !text_member(item, "id") || !text_member(item, "name") ||
        !text_member(item, "doc") || item["id"].get_ref<const std::string&>().empty())
      return "each piece of work needs an id, a name and a document";
    work.push_back({{"id", item["id"]}, {"name", item["name"]}, {"doc", item["doc"]}});
  }
  // Handing over an empty list is how a window's entry is cleared.
  if (work.empty())
    by_window_.erase(window);
  else
    by_window_[window] = std::move(work);
  return {};
}

util::Json KeptWork::held(const std::string& window) const {
  const auto found = by_window_.find(window);
  return found == by_window_.end() ? util::Json::array() : found->second;
}

// Windows come in key order, as the map sorts them; within one window the order is the one handed.
std::vector<std::string> KeptWork::names() const {
  std::vector<std::string> out;
  for (const auto& [window, work] : by_window_) {
    for (const auto& item : work) out.push_back(item["name"].get<std::string>());
  }
  return out;
}

QuitQuestion quit_question(const std::vector<std::string>& names) {
  // At most three by name: a list longer than that is read as a count.
  constexpr std::size_t kNamed = 3;
  std::string which;
  // Four names are still listed in full; five become three names and "and 2 more", so the count
  // left over is at least two.
  const std::size_t named = names.size() > kNamed + 1 ? kNamed : names.size();
  for (std::size_t i = 0; i < named; ++i) {
    // "and" joins only the last name of a full list, as in A, B and C; a shortened list gets its
    // "and" from the count below.
    if (i > 0) which += (i + 1 == names.size()) ? " and " : ", ";
    which += shown(names[i]);
  }
  if (named < names.size()) which += fmt::format(" and {} more", names.size() - named);
  const bool one = names.size() == 1;
  return {
      "Quit and lose work that isn't saved?",
      fmt::format("Your latest changes to {} in the Studio couldn't be saved yet. Quiplocker "
                  "keeps trying to save {} while it runs; if you quit now, those changes are lost.",
                  which, one ? "it" : "them"),
  };
}

}  // namespace ql::shell
