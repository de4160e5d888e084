// What the file dialogs tell the page of the files the user chose. The
// answer is JSON, which can't carry a name that isn't UTF-8: such a path is
// shown repaired (U+FFFD for each bad byte) and kept beside its real path,
// so that the commands given it then read or write the file chosen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ql::shell {

struct ShownPaths {
  std::vector<std::string> shown;                    // one per chosen path, in order
  std::map<std::string, std::string> real_by_shown;  // the repaired ones only
};

// Every chosen file gets a shown path of its own: two names that repair
// alike, or a repaired name that another file's is (chosen or not, as
// `exists` tells), are numbered like a file manager's copies ("caf\uFFFD
// (2).png"), so that each file is read once. A path that is UTF-8 is shown
// as it is.
ShownPaths show_chosen(const std::vector<std::string>& real,
                       const std::function<bool(const std::string&)>& exists);

// Whether the file name ends in "." and one of `extensions`, letters in
// any case. Read from the name's bytes: the dialog's own patterns see a
// name that isn't UTF-8 with words added to it, and hide it.
bool has_extension(std::string_view file_name, const std::vector<std::string>& extensions);

}  // namespace ql::shell
