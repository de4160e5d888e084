// The access grant: which extension operations the page may call, from
// which windows, and the one scoped operation (open_url, web addresses only).
#pragma once

#include <string_view>

namespace ql::shell {

// Number of granted operations ("plugin:<extension>|<operation>").
std::size_t granted_operation_count();

// True when `op` ("plugin:dialog|open") is in the grant.
bool is_granted(std::string_view op);

// The whole check for one call: a granted operation, from `main` or
// `picker`, whose page shows our own origin.
bool may_call(std::string_view op, std::string_view window_label, bool shows_app_origin);

// open_url's scope: http and https addresses only (scheme compared without
// regard to case, something after "//" required).
bool is_web_address(std::string_view url);

}  // namespace ql::shell
