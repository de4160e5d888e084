// The raw-body convention: bytes in the body, metadata in "x-" headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ipc/call.hpp"

namespace ql::ipc {

// The call's raw bytes, read in place; throws "Expected raw bytes" for a
// call that carries JSON arguments.
std::string_view raw_body(const Call& call);

// A header's value decoded as form-encoded UTF-8 up to its first "&";
// nothing when absent, empty, holding bytes outside visible ASCII and tab,
// or decoding to the empty text.
std::optional<std::string> header_value(const Call& call, std::string_view name);

// Form decoding on its own ("+" a space, %XX a byte, invalid UTF-8 as U+FFFD).
std::string form_decode(std::string_view text);

}  // namespace ql::ipc
