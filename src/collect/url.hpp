// Web addresses parsed the way browsers parse them (WHATWG URL rules) for the
// http and https schemes: trimming, tab and newline removal, host lower-casing
// and IDNA, IPv4 and IPv6 forms, dot segments, percent-encoding, and
// resolution of relative references against a base. parse_url keeps the
// rest of an address of another scheme as an opaque path (nothing here
// fetches one); parse_generic_url splits such addresses, our own links
// among them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::collect {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;
  std::string host;              // serialised host; empty for a scheme without authority
  std::optional<uint16_t> port;  // absent when the scheme's default
  std::string path;              // "/…" for http and https; the opaque rest otherwise
  std::optional<std::string> query, fragment;

  bool is_http() const { return scheme == "http" || scheme == "https"; }
  // The whole address, serialised.
  std::string href() const;
  // scheme "://" host [":" port]
  std::string origin() const;
};

// Parses `input` as an absolute address, or as a reference relative to `base`.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// An absolute address of any scheme split by the rules browsers use for
// schemes without special rules, such as our own "quiplocker:" links: the
// host is opaque (kept as written, not lower-cased), C0 controls and
// non-ASCII bytes are percent-encoded, the fragment is dropped.
struct GenericUrl {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // absent when no "//" follows the colon
  std::string path;
  std::optional<std::string> query;
};
// Nothing when `input` has no scheme, its host holds a forbidden character or
// its port is not a number up to 65535.
std::optional<GenericUrl> parse_generic_url(std::string_view input);

// True when `text` holds a Unicode White_Space character anywhere.
bool has_unicode_space(std::string_view text);

}  // namespace ql::collect
