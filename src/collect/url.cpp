/*
 * Turns address text into a Url or GenericUrl, and a Url back into text. parse_url trims the
 * input, splits off the scheme and then takes one of three ways: an opaque path for other schemes,
 * parse_authority when a host follows, or a copy of the base with parts replaced. parse_authority
 * reads userinfo, host and port and leaves the remainder to parse_tail, which builds path, query
 * and fragment. Between these steps the text travels as string_view slices of one local cleaned
 * string, which must outlive them. A host or port that cannot be read yields nullopt, not a
 * partial result.
 */
#include "collect/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

#include "util/percent.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::collect {
namespace {

// The schemes that parse_url takes apart into host and path; another scheme leaves an opaque path.
// A base needs one of these too, or relative references are refused.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed is_hex; others fall through to the last return and give a
// meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool is_slash(char c) {
  return c == '/' || c == '\\';
}

enum class Set { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be escaped in the given part of an address. "%" is in none of the
// sets, so escapes already present are not escaped twice: "a%20b c" becomes "a%20b%20c" in a path.
bool in_set(unsigned char c, Set set) {
  // Controls, DEL and the bytes of non-ASCII characters are escaped everywhere, so the switch
  // deals with printable ASCII only.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0Control:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
    case Set::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view text, Set set) {
  static const char* hex = "0123456789ABCDEF";
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside the digit
    // table; as unsigned it gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}

// Leading and trailing C0 controls and spaces go; tabs and newlines
// anywhere are removed.
std::string strip_input(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return cleaned;
}

struct SchemeSplit {
  std::optional<std::string> scheme;  // lower case; absent when `input` starts without one
  std::string_view rest;              // after the ":", or all of `input` without a scheme
};

// Nothing but the characters before the ":" is checked, so "example.com:80/x" has the scheme
// "example.com". `rest` points into `input`, which must stay alive as long as it is used.
SchemeSplit split_scheme(std::string_view input) {
  if (input.empty() || !is_alpha(input[0])) return {std::nullopt, input};
  std::size_t i = 1;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' ||
                              input[i] == '-' || input[i] == '.')) {
    ++i;
  }
  if (i >= input.size() || input[i] != ':') return {std::nullopt, input};
  std::string scheme;
  for (std::size_t k = 0; k < i; ++k) scheme.push_back(util::ascii_lower(input[k]));
  return {std::move(scheme), input.substr(i + 1)};
}

// Decimal digits up to 65535; an empty text is 0.
std::optional<uint16_t> parse_port(std::string_view digits) {
  uint32_t port = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so the number cannot overflow however long the text is. Leading
    // zeros do no harm: "00080" is 80.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(port);
}

// ---- hosts -------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
  // Eight 16-bit pieces, filled from the left. `piece` is the next one to fill; `compress` is the
  // index where the pieces after "::" begin, or -1 while no "::" has been seen.
  std::array<uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  if (p < in.size() && in[p] == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return std::nullopt;
    p += 2;
    // The "::" stands for at least one zero piece, hence the step past piece 0.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      // A second "::" would leave open how many zeros each of them stands for.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    // A dot shows that the digits just read open a dotted IPv4 tail, so p goes back over them to
    // read them again as decimal. The tail fills two pieces, which is why `piece` may be 6 at
    // most.
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (p >= in.size() || !is_digit(in[p])) return std::nullopt;
        while (p < in.size() && is_digit(in[p])) {
          const int n = in[p] - '0';
          if (v4 == -1) {
            v4 = n;
          } else if (v4 == 0) {
            // No leading zeros in a decimal part: "0" passes, "01" does not.
            return std::nullopt;
          } else {
            v4 = v4 * 10 + n;
          }
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one piece: 192.168 becomes 192 * 256 + 168 = 0xC0A8. The index
        // moves on after the second and fourth part.
        a[static_cast<std::size_t>(piece)] =
            static_cast<uint16_t>(a[static_cast<std::size_t>(piece)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      // The tail has stored its own pieces and used up the input, so the loop ends before `value`
      // is stored.
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A single ":" may not end the address. "1::" passes, because its second colon is still
      // unread here.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    a[static_cast<std::size_t>(piece++)] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the right end, last one first, leaving the zeros in
    // between. For "1::2", `compress` is 2 and `piece` is 3, so one swap brings a[2] to a[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[static_cast<std::size_t>(piece)],
                a[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static const char* hex = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // The piece before the run has already written its own ":", so one more completes the "::"
      // unless the run opens the address.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = a[static_cast<std::size_t>(i)];
    std::string h;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      // Drops leading zero digits but keeps the last digit even when it is zero: 0x0db8 gives
      // "db8" and 0 gives "0".
      if (!h.empty() || d != 0 || shift == 0) h.push_back(hex[d]);
    }
    out += h;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Reached by a bare "0x", which counts as 0. A plain "0" is too short for either prefix and is
  // read as decimal.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (const char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull * 256) return v;  // large enough to fail the range check
  }
  return v;
}

// Gives one part more than there are dots, empty parts included. The result therefore has at least
// one element and callers may use back() unchecked.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  bool digits = !last.empty();
  for (const char c : last) digits = digits && is_digit(c);
  if (digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (std::size_t i = 2; i < last.size(); ++i) {
      if (!is_hex(last[i])) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t n = numbers.size();
  uint64_t limit = 1;
  // The last of n parts covers 5 - n bytes: up to 255 with four parts, up to 2^32 - 1 when it
  // stands alone.
  for (std::size_t i = 0; i < 5 - n; ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return std::to_string((ipv4 >> 24) & 255) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
         std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
}

// Opens the ICU processor on the first call and shares it from then on. Returns null if ICU could
// not open it, and domain_to_ascii then refuses every name.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &err);
    return std::unique_ptr<UIDNA, void (*)(UIDNA*)>(U_SUCCESS(err) ? p : nullptr, uidna_close);
  }();
  return idna.get();
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // The Punycode form can be longer than the UTF-8 text, hence the spare room. Should it still not
  // fit, ICU reports a failure and the name is refused, not cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UErrorCode err = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &err);
  if (U_FAILURE(err)) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked by browsers.
  const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                           UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                           UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  // Mapping removes some characters altogether, so a name made up of soft hyphens ends up empty.
  if (out.empty()) return std::nullopt;
  return out;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':  // clang-format off
    case '[': case '\\': case ']': case '^': case '|':  // clang-format on
      return true;
    default:
      return false;
  }
}

// For names that are already percent-decoded and mapped. The "%" catches an escape left over after
// the single decoding: "%2541" decodes to "%41" and is refused.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == 0x7F || c == '%';
}

// Expects a non-empty text. The test for a number comes after the mapping to ASCII, because the
// mapping turns full-width digits into plain ones and an address written with them must still be
// read as IPv4.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    // Also refuses a lone "[", so at least two characters are there when the brackets are cut off.
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string decoded = *util::percent_decode(input);
  const auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  for (const char c : *ascii) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- paths -------------------------------------------------------------

bool single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
// Escaped dots count as dots in either letter case; otherwise "%2e%2e" would be stored as an
// ordinary segment and not step up a level.
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    const std::string l = util::ascii_lower(s);
    return l == ".%2e" || l == "%2e.";
  }
  if (s.size() == 6) {
    return util::ascii_lower(s) == "%2e%2e";
  }
  return false;
}

// Appends the segments of `input` (no leading separator) to `segments`.
void parse_path(std::string_view input, std::vector<std::string>& segments) {
  // An empty input still makes one pass and adds one empty segment.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < input.size() && !is_slash(input[end])) ++end;
    const std::string_view raw = input.substr(start, end - start);
    const bool at_end = end >= input.size();
    if (double_dot(raw)) {
      // At the root there is nothing to remove, so "/../a" becomes "/a".
      if (!segments.empty()) segments.pop_back();
      // A closing dot segment leaves an empty segment behind, so the path keeps its final "/":
      // "/a/b/.." becomes "/a/".
      if (at_end) segments.emplace_back();
    } else if (single_dot(raw)) {
      if (at_end) segments.emplace_back();
    } else {
      std::string seg;
      encode_into(seg, raw, Set::Path);
      segments.push_back(std::move(seg));
    }
    if (at_end) return;
    start = end + 1;
  }
}

// Undoes join_path for a path that starts with "/": "/a/b" gives "a" and "b", while "/a/" gives
// "a" and an empty segment.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segs;
  if (path.empty()) return segs;
  std::size_t start = 1;
  for (;;) {
    const auto slash = path.find('/', start);
    if (slash == std::string::npos) {
      segs.push_back(path.substr(start));
      return segs;
    }
    segs.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string join_path(const std::vector<std::string>& segs) {
  std::string out;
  for (const auto& s : segs) {
    out.push_back('/');
    out += s;
  }
  return out.empty() ? "/" : out;
}

// Path, query and fragment of `rest` (starting at a path, "?" or "#").
void parse_tail(std::string_view rest, std::vector<std::string> segments, Url& url) {
  // Whichever of "?" and "#" comes first ends the path, so a "?" inside a fragment does not start
  // a query.
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view path = rest.substr(0, end);
  if (!path.empty() && is_slash(path.front())) path.remove_prefix(1);
  parse_path(path, segments);
  url.path = join_path(segments);
  rest.remove_prefix(end);
  // `url` may be a copy of the base, whose query must not survive a new path.
  url.query.reset();
  url.fragment.reset();
  if (!rest.empty() && rest.front() == '?') {
    const auto hash = rest.find('#');
    std::string q;
    // The slice starts at 1, so its length is hash - 1: in "?q=1#top" the hash is at 4 and "q=1"
    // has 3 characters. Without a hash, npos takes everything.
    encode_into(q, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                Set::SpecialQuery);
    url.query = std::move(q);
    rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
  }
  if (!rest.empty() && rest.front() == '#') {
    std::string f;
    encode_into(f, rest.substr(1), Set::Fragment);
    url.fragment = std::move(f);
  }
}

// Authority then tail; `rest` starts right after the slashes.
std::optional<Url> parse_authority(std::string_view rest, std::string scheme) {
  Url url;
  url.scheme = std::move(scheme);
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  // The last "@" ends the userinfo: in "a@b@c" the host is "c" and the user name is stored as
  // "a%40b". Within the userinfo, the first ":" starts the password.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const auto colon = info.find(':');
    encode_into(url.username, info.substr(0, colon), Set::Userinfo);
    if (colon != std::string_view::npos)
      encode_into(url.password, info.substr(colon + 1), Set::Userinfo);
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" outside brackets.
  std::string_view host_text = authority;
  std::string_view port_text;
  bool has_port = false;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      host_text = authority.substr(0, i);
      port_text = authority.substr(i + 1);
      has_port = true;
      // Stopping at the first ":" outside brackets leaves "1:2" as the port text of "a:1:2", which
      // parse_port refuses.
      break;
    }
  }
  if (host_text.empty()) return std::nullopt;
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  if (has_port && !port_text.empty()) {
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    if (default_port(url.scheme) != *port) url.port = *port;
  }
  parse_tail(rest.substr(end), {}, url);
  return url;
}

}  // namespace

// An empty host marks an opaque address, written without "//": scheme "mailto" and path "a@b" give
// "mailto:a@b". A query that is present but empty still writes its "?".
std::string Url::href() const {
  std::string out = scheme + ":";
  if (!host.empty()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  const std::string cleaned = strip_input(raw);
  auto [scheme, rest] = split_scheme(cleaned);

  if (scheme && !is_special(*scheme)) {
    // Not fetchable here: keep the scheme and the rest as an opaque path.
    Url url;
    url.scheme = *scheme;
    url.path = std::string(rest);
    return url;
  }

  const bool base_usable = base != nullptr && is_special(base->scheme) && !base->host.empty();
  if (scheme) {
    // Against a base of the same scheme, "http:foo" and "http:/foo" are
    // relative references and keep the base's host; only two slashes (below)
    // start a new authority.
    const bool same_as_base = base_usable && base->scheme == *scheme;
    if (!same_as_base) {
      while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
      return parse_authority(rest, *scheme);
    }
  }
  if (!base_usable) return std::nullopt;

  // The branches below replace what the reference supplies and keep the rest of the base. The
  // base's fragment is never inherited.
  Url url = *base;
  url.fragment.reset();
  // Takes over just the scheme; user name, password and port of the base do not carry over to the
  // new authority.
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    return parse_authority(rest, base->scheme);
  }
  if (!rest.empty() && is_slash(rest.front())) {
    parse_tail(rest, {}, url);
    return url;
  }
  // An empty reference means the base itself, with its query.
  if (rest.empty()) return url;
  if (rest.front() == '?') {
    const auto hash = rest.find('#');
    std::string q;
    encode_into(q, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                Set::SpecialQuery);
    url.query = std::move(q);
    if (hash != std::string_view::npos) {
      std::string f;
      encode_into(f, rest.substr(hash + 1), Set::Fragment);
      url.fragment = std::move(f);
    }
    return url;
  }
  if (rest.front() == '#') {
    std::string f;
    encode_into(f, rest.substr(1), Set::Fragment);
    url.fragment = std::move(f);
    return url;
  }
  auto segs = split_path(base->path);
  // Drops whatever follows the last "/" of the base path: with "/a/b.html" as base, "c" gives
  // "/a/c" and "../c" gives "/c".
  if (!segs.empty()) segs.pop_back();
  parse_tail(rest, std::move(segs), url);
  return url;
}

std::optional<GenericUrl> parse_generic_url(std::string_view raw) {
  const std::string cleaned = strip_input(raw);
  auto [scheme, rest] = split_scheme(cleaned);
  if (!scheme) return std::nullopt;
  GenericUrl out;
  out.scheme = std::move(*scheme);
  // The fragment goes first, because a "?" after the "#" belongs to it and must not be taken for a
  // query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    out.query.emplace();
    encode_into(*out.query, rest.substr(q + 1), Set::C0Control);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    std::string_view host = authority;
    // A "]" keeps the whole authority as the host, where it is refused.
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      host = authority.substr(0, colon);
      // The port is checked but not returned. An empty one passes, since parse_port reads it as 0.
      if (!parse_port(authority.substr(colon + 1))) return std::nullopt;
    }
    for (const char c : host) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    }
    out.host.emplace();
    encode_into(*out.host, host, Set::C0Control);
  }
  encode_into(out.path, rest, Set::C0Control);
  return out;
}

bool has_unicode_space(std::string_view text) {
  // next_code_point moves `i` on, which is why the loop has no step of its own.
  for (std::size_t i = 0; i < text.size();) {
    if (util::is_white_space(util::next_code_point(text, i).value)) return true;
  }
  return false;
}

}  // namespace ql::collect
