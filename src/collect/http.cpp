/*
 * Performs one HTTP request as a chain of single curl transfers, with curl's own redirect handling
 * switched off. For each hop, fetch sets up a new Transfer that two callbacks fill: on_header
 * collects the head and, at its closing blank line, asks next_request whether to finish, follow or
 * fail, and on_body gathers bytes under the size limit. The callbacks leave their verdict in the
 * Transfer, and fetch acts on it once curl returns. A process-wide route behind a mutex can send
 * connections to local ports for tests.
 */
#include "collect/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "util/http_status.hpp"
#include "util/text.hpp"

namespace ql::collect::http {
namespace {

struct Route {
  std::uint16_t http_port = 0, https_port = 0;
  std::string ca_file;
};
std::mutex route_mutex;
std::optional<Route> route;  // guarded by route_mutex; set only by tests

// Returns a copy, so the lock is not held during a transfer and a route change does not affect a
// fetch already under way.
std::optional<Route> current_route() {
  std::lock_guard lock(route_mutex);
  return route;
}

// curl's global setup must not run twice at once, and fetch may be called from several threads, so
// call_once makes later callers wait for the first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, shared with the curl callbacks.
struct Transfer {
  const Request* request = nullptr;
  // Borrowed from a string in fetch that outlives the transfer; request and hop are borrowed in
  // the same way.
  std::string_view first_origin;
  const Hop* hop = nullptr;
  int redirects = 0;
  Head head;
  std::string body;
  bool in_final_head = false;
  bool want_body = true;
  bool over_limit = false;
  // Tells a deliberate stop from a real write error, since curl reports both as CURLE_WRITE_ERROR.
  bool stopped_by_us = false;
  NextRequest next;  // decided once the final reply's head is in
  bool reserved = false;
};

// Large bodies land in fresh memory; asking for huge pages there cuts the
// page faults of a 200 MiB body from tens of thousands to about a hundred.
void reserve_body(std::string& body, std::size_t size) {
  body.reserve(size);
  if (size < (8u << 20)) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start, and the range must not reach into neighbouring memory, so
  // the start is rounded up and the end down. With 4096-byte pages, data at 0x1010 gives a start
  // of 0x2000.
  const auto start = (reinterpret_cast<std::uintptr_t>(body.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(body.data()) + body.capacity()) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// curl calls this once per header line, including the status line and the blank line that ends the
// head. Returning anything but the byte count aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (an interim 1xx reply comes before the real one).
    t.head.headers.clear();
    t.head.content_length.reset();
    const auto sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. A line
    // without a space gives 0.
    t.head.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  const std::string_view trimmed = util::trim_back(util::trim_front(line, " \t"), " \t\r\n");
  if (trimmed.empty()) {
    if (t.head.status < 200) return size * n;  // end of an interim reply
    // The decision falls here, before any body arrives, so a redirect or an unwanted reply costs
    // no download.
    t.next = next_request(*t.request, t.first_origin, *t.hop, t.redirects, t.head.status,
                          t.head.header("location"));
    if (t.next.kind != NextRequest::Kind::Final) {
      t.stopped_by_us = true;
      return 0;  // the redirect's own body is of no use
    }
    // An announced length over the limit ends the transfer without asking want_body; a length
    // equal to the limit is accepted.
    if (t.head.content_length && *t.head.content_length > t.request->max_body) {
      t.over_limit = true;
      t.want_body = false;
    } else if (t.request->want_body) {
      t.want_body = t.request->want_body(t.head);
    }
    if (!t.want_body) {
      t.stopped_by_us = true;
      return 0;
    }
    if (t.head.content_length) {
      reserve_body(t.body, static_cast<std::size_t>(*t.head.content_length));
      t.reserved = true;
    }
    return size * n;
  }
  const auto colon = trimmed.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(trimmed.substr(0, colon));
  std::string value(util::trim_back(util::trim_front(trimmed.substr(colon + 1), " \t"), " \t\r\n"));
  // The first length that parses is kept and later ones are ignored. One that does not parse
  // leaves content_length empty, so the body is then bounded by on_body alone.
  if (util::ascii_iequals(name, "content-length") && !t.head.content_length) {
    std::uint64_t v = 0;
    bool ok = !value.empty();
    for (const char c : value) {
      // Stopping at (UINT64_MAX - 9) / 10 guarantees that v * 10 + 9 still fits, so the sum below
      // cannot wrap.
      if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t.head.content_length = v;
  }
  t.head.headers.emplace_back(std::move(name), std::move(value));
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // Checked before appending, so the body never grows past max_body. This also catches replies
  // that announced no length or too small a one.
  if (t.body.size() + len > t.request->max_body) {
    t.over_limit = true;
    t.stopped_by_us = true;
    return 0;  // stop reading: the body is over the limit
  }
  // Without an announced length, reserve the limit once: untouched pages of
  // a large block cost no memory, and the body is never copied while growing.
  if (!t.reserved && !t.head.content_length) {
    reserve_body(t.body, t.request->max_body);
    t.reserved = true;
  }
  t.body.append(data, len);
  return len;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  // On failure curl returns null and leaves the old list intact, still owned by `list`. On success
  // the result is the head of the same chain, so the old pointer is released first; a plain reset
  // would free nodes still in use.
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) throw Failure("out of memory");
  list.release();
  list.reset(next);
}

bool is_loopback(const Url& url) {
  return url.host == "127.0.0.1" || url.host == "localhost";
}

}  // namespace

const std::string* Head::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (util::ascii_iequals(k, name)) return &v;
  }
  return nullptr;
}

std::vector<std::string> Head::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (util::ascii_iequals(k, name)) out.push_back(v);
  }
  return out;
}

// Refuses control bytes, CR and LF among them, which could otherwise end the header early and
// start another. Tab and bytes from 0x80 up pass; the unsigned cast keeps the latter from
// comparing as negative.
bool valid_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Each pass of the loop is one hop, and it ends by returning a reply, throwing Failure or
// continuing with the next hop. An HTTP error status such as 404 is a normal Response, so callers
// must check status themselves.
Response fetch(const Request& request) {
  global_init();
  // Fixed once before the loop, so redirects share the time instead of each getting a full
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  const std::optional<Route> test_route = current_route();

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Failure("http client");

  auto url = parse_url(request.url);
  if (!url || !url->is_http()) throw Failure("only http and https addresses are fetched");
  Hop hop{std::move(*url), request.method, request.body};
  const std::string first_origin = hop.url.origin();

  for (const auto& [name, value] : request.headers) {
    // A colon inside the name would move the point where the name ends, so it is refused as well.
    if (!valid_header_value(value) || !valid_header_value(name) ||
        name.find(':') != std::string::npos) {
      throw Failure("invalid header value");
    }
  }
  if (!valid_header_value(request.user_agent)) throw Failure("invalid header value");

  for (int redirects = 0;; ++redirects) {
    // The test route maps ports 80 and 443 alone; a host with another explicit port would be
    // contacted for real.
    if (test_route && !is_loopback(hop.url) && hop.url.port) {
      throw Failure("test route: only ports 80 and 443 are routed to the fake server");
    }
    CURL* c = curl.get();
    // Clears the options of the previous hop but keeps the handle's live connections, so a
    // redirect to the same host can reuse one.
    curl_easy_reset(c);
    Transfer t;
    t.request = &request;
    t.first_origin = first_origin;
    t.hop = &hop;
    t.redirects = redirects;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string href = hop.url.href();

    bool has_agent = false;
    Slist headers;
    for (const auto& [name, value] : request.headers) {
      if (util::ascii_iequals(name, "user-agent")) has_agent = true;
      // "Name;" is curl's way to send a header with an empty value.
      append(headers, value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_agent && !request.user_agent.empty())
      append(headers, "User-Agent: " + request.user_agent);
    // A name with nothing after the colon removes curl's own header, here "Expect: 100-continue",
    // which could delay a large POST.
    append(headers, "Expect:");

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must come before the timeout is set, because curl reads 0 as no timeout at all.
    if (left.count() <= 0) throw Failure("operation timed out");

    curl_easy_setopt(c, CURLOPT_URL, href.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (hop.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
      // curl does not copy this buffer, so hop.body must stay unchanged until perform returns. The
      // size set above lets the body contain zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : "");
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    Slist connect_to;
    if (test_route) {
      if (test_route->http_port != 0) {
        append(connect_to, fmt::format(":80:127.0.0.1:{}", test_route->http_port));
      }
      if (test_route->https_port != 0) {
        append(connect_to, fmt::format(":443:127.0.0.1:{}", test_route->https_port));
      }
      curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      if (!test_route->ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, test_route->ca_file.c_str());
    }

    const CURLcode rc = curl_easy_perform(c);
    // A write error that a callback caused on purpose is a normal outcome; its meaning is read
    // from `t` below.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped_by_us)) {
      throw Failure(errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    }

    if (t.next.kind == NextRequest::Kind::Fail) throw Failure(t.next.error);
    if (t.next.kind == NextRequest::Kind::Follow) {
      // `t` still points at `hop`, but it is discarded here and rebuilt by the next pass.
      hop = std::move(*t.next.hop);
      continue;
    }

    Response r;
    // Moves just the Head part; the address is not among the received headers, so it is filled in
    // from the last hop.
    static_cast<Head&>(r) = std::move(t.head);
    r.url = href;
    r.over_limit = t.over_limit;
    r.body_read = t.want_body && !t.over_limit;
    if (r.body_read) r.body = std::move(t.body);
    return r;
  }
}

// Works on its arguments alone, without network access, so the rules can be checked apart from
// fetch.
NextRequest next_request(const Request& request, std::string_view first_origin, const Hop& current,
                         int redirects, long status, const std::string* location) {
  using Kind = NextRequest::Kind;
  // A negative max_redirects hands the 3xx reply itself to the caller, whereas 0 makes the first
  // redirect a failure.
  if (!is_redirect(status) || location == nullptr || request.max_redirects < 0) return {};
  const auto fail = [](std::string error) {
    return NextRequest{Kind::Fail, std::nullopt, std::move(error)};
  };
  // `redirects` counts those already followed: with a limit of 8, the eighth is followed (7 < 8)
  // and the ninth fails (8 >= 8).
  if (redirects >= request.max_redirects)
    return fail(fmt::format("Maximum ({}) redirects followed", request.max_redirects));
  // A relative Location is resolved against the hop that sent it, not against the first address.
  auto next = parse_url(*location, &current.url);
  if (!next) return fail("redirect to an address that does not parse");
  if (!next->is_http()) return fail("redirect to an address that is not http or https refused");
  if (request.same_origin_only && next->origin() != first_origin)
    return fail("redirect to another host refused");
  next->fragment.reset();
  Hop hop{std::move(*next), current.method, current.body};
  // Browsers turn a POST into a GET on 301, 302 and 303.
  if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
    if (hop.method != "HEAD") hop.method = "GET";
    hop.body.reset();
  }
  return {Kind::Follow, std::move(hop), {}};
}

std::string status_text(long status) {
  const auto phrase = util::http_reason_phrase(status);
  return fmt::format("{} {}", status,
                     phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

}  // namespace ql::collect::http

namespace ql::collect::testing {

void route_all_to(std::uint16_t http_port, std::uint16_t https_port, std::string ca_file) {
  std::lock_guard lock(http::route_mutex);
  http::route = http::Route{http_port, https_port, std::move(ca_file)};
}

void clear_route() {
  std::lock_guard lock(http::route_mutex);
  http::route.reset();
}

}  // namespace ql::collect::testing
