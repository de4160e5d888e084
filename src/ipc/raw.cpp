/*
 * Gives access to a raw call's body and headers. The body is returned as a view into the Call,
 * which must outlive it, while header values are decoded into new strings.
 */
#include "ipc/raw.hpp"

#include "util/percent.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::ipc {

std::string form_decode(std::string_view text) {
  return util::utf8_lossy(*util::percent_decode(text, {.plus_is_space = true}));
}

std::string_view raw_body(const Call& call) {
  const RawBody* raw = call.raw();
  if (raw == nullptr) throw CommandError("Expected raw bytes");
  return raw->bytes;
}

std::optional<std::string> header_value(const Call& call, std::string_view name) {
  const RawBody* raw = call.raw();
  if (raw == nullptr) return std::nullopt;
  const std::string* found = nullptr;
  for (const auto& [key, value] : raw->headers) {
    // The first matching header decides, even when its value is then rejected.
    if (util::ascii_iequals(key, name)) {
      found = &value;
      break;
    }
  }
  if (found == nullptr) return std::nullopt;
  for (unsigned char c : *found) {
    if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
  }
  std::string_view value = *found;
  // Cut before decoding, so an encoded ampersand survives: `a%26b&c` gives `a&b`.
  value = value.substr(0, value.find('&'));
  std::string decoded = form_decode(value);
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

}  // namespace ql::ipc
