// A small HTTP client on libcurl for link collection and the sticker service.
// It speaks only http and https, also on every redirect, which it follows
// itself so that each hop is checked; bodies stop at a limit as they stream;
// one deadline covers the whole request from connecting until the body is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/url.hpp"

namespace ql::collect::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The status line and headers of the final reply.
struct Head {
  long status = 0;
  std::string url;  // the final address after redirects
  Headers headers;  // names as received, values without surrounding blanks
  std::optional<std::uint64_t> content_length;

  // The first header of that name (compared without letter case).
  const std::string* header(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
};

struct Response : Head {
  std::string body;
  bool body_read = false;   // false when the body was not wanted or over the limit
  bool over_limit = false;  // the announced length or the body passed max_body
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // a "User-Agent" here replaces `user_agent`
  std::optional<std::string> body;
  std::string user_agent;
  std::size_t max_body = 32u << 20;
  int max_redirects = 8;
  // Redirects that leave the request's origin fail the request.
  bool same_origin_only = false;
  std::chrono::milliseconds timeout{60000};
  // Asked once the final reply's head is in; false leaves the body unread.
  std::function<bool(const Head&)> want_body;
};

// A request that could not be completed; what() is the client's error text.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Response fetch(const Request& request);

// One hop of a request: where it goes, how, and with what body.
struct Hop {
  Url url;
  std::string method;
  std::optional<std::string> body;
};

// What fetch does once a reply's head is in.
struct NextRequest {
  enum class Kind {
    Final,   // the reply is the answer: not a redirect, or one that is not followed
    Follow,  // a redirect to follow with `hop`
    Fail,    // a redirect refused; `error` is the client's error text
  };
  Kind kind = Kind::Final;
  std::optional<Hop> hop;
  std::string error;
};

// The redirect rules: the reply to `current` had `status` and `location`
// (nullptr when it had no Location header) after `redirects` redirects were
// followed; `first_origin` is the origin of request.url. Only http and https
// are followed, at most request.max_redirects times, and with
// request.same_origin_only never away from the first origin; a 303, or a 301
// or 302 to a POST, goes on as a GET without body.
NextRequest next_request(const Request& request, std::string_view first_origin, const Hop& current,
                         int redirects, long status, const std::string* location);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(long status);

// True when `value` may be sent as a header value (no control characters).
bool valid_header_value(std::string_view value);

}  // namespace ql::collect::http

namespace ql::collect::testing {

// Test-only: every connection to port 80 goes to 127.0.0.1:http_port and every
// other connection to 127.0.0.1:https_port (0 leaves that one alone); TLS is
// checked against `ca_file` and proxies are bypassed. Nothing else enables it.
void route_all_to(std::uint16_t http_port, std::uint16_t https_port, std::string ca_file);
void clear_route();

}  // namespace ql::collect::testing
