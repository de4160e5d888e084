/*
 * Decides whether a page's call may go through, by its origin, its window and the sorted list of
 * operations, and whether an address is one open_url accepts.
 */
#include "shell/core/grants.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace ql::shell {

std::size_t granted_operation_count() {
  return kGrantedOperations.size();
}

bool is_granted(std::string_view op) {
  return std::binary_search(kGrantedOperations.begin(), kGrantedOperations.end(), op);
}

bool may_call(std::string_view op, std::string_view window_label, bool shows_app_origin) {
  if (!shows_app_origin) return false;
  if (window_label != "main" && window_label != "picker") return false;
  return is_granted(op);
}

bool is_web_address(std::string_view url) {
  auto has_scheme = [&](std::string_view scheme) {
    if (url.size() <= scheme.size() + 3) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (util::ascii_lower(url[i]) != scheme[i]) return false;
    }
    return url.substr(scheme.size(), 3) == "://";
  };
  return has_scheme("http") || has_scheme("https");
}

}  // namespace ql::shell
