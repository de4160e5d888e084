// The one rule for a title made from a file name, path or link, and the one
// rule for slugs. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace ql::db {

std::string title_from_name(std::string_view name);
// At most 48 characters, possibly empty.
std::string slugify(std::string_view text);

}  // namespace ql::db
