// Studio work the main page could not store yet (a full disk, say), as the
// page hands it over: a page loaded again after its web process died takes it
// back, and a quit the user asks for names it before it is lost. Kept in
// memory only: it is for this run of the program.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace ql::shell {

class KeptWork {
 public:
  // `args` {work: [{id, name, doc}]}: everything the page of `window` holds
  // now, in place of what it handed before. Empty when taken, else why not
  // (and nothing changes).
  std::string hold(const std::string& window, const util::Json& args);
  // What the page of `window` handed last: [{id, name, doc}].
  util::Json held(const std::string& window) const;
  // The names of every window's work, in the order handed.
  std::vector<std::string> names() const;
  bool empty() const { return names().empty(); }

 private:
  std::map<std::string, util::Json> by_window_;
};

// What a quit asks the user when work of `names` would be lost.
struct QuitQuestion {
  std::string title;
  std::string detail;
};
QuitQuestion quit_question(const std::vector<std::string>& names);

}  // namespace ql::shell
