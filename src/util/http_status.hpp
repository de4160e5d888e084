// HTTP status codes' reason phrases, for what we send and what we report.
#pragma once

#include <string_view>

namespace ql::util {

// The standard reason phrase of a status code, or empty when it has none.
std::string_view http_reason_phrase(long status);

}  // namespace ql::util
