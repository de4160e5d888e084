// The redirect rules of http::fetch, without a server.
#include <gtest/gtest.h>

#include <string>

#include "collect/http.hpp"

namespace ql::collect::http {
namespace {

using Kind = NextRequest::Kind;

// The defaults describe the first redirect of a GET with a limit of 8 and no origin check. Cases
// that end in Final can therefore stop after the kind.
struct Case {
  const char* what;
  long status;
  const char* location;  // nullptr: the reply has no Location header
  const char* method = "GET";
  int redirects = 0;  // already followed
  int max_redirects = 8;
  bool same_origin_only = false;
  Kind kind = Kind::Follow;
  const char* result = nullptr;       // Follow: the next href; Fail: the error text
  const char* next_method = nullptr;  // Follow: the next method
  bool keeps_body = false;            // Follow: the body goes on
};

TEST(NextRequest, FollowsRefusesOrKeepsTheReply) {
  // The addresses resolve against /a/b?q=1, so "c.gif" replaces "b" and gives /a/c.gif. 301 and
  // 302 rewrite just a POST to GET, 303 also rewrites a PUT, and 307 and 308 leave method and body
  // alone. With a limit of 8, a reply after 7 redirects is followed and one after 8 fails. A limit
  // of 0 makes a redirect an error, while a negative one returns the reply as it is. The limit is
  // tested first, so a malformed address past it reports the limit.
  const Case cases[] = {
      {"relative reference", 302, "c.gif", "GET", 0, 8, false, Kind::Follow,
       "https://example.com/a/c.gif", "GET", true},
      {"absolute path", 301, "/x?y", "GET", 0, 8, false, Kind::Follow, "https://example.com/x?y",
       "GET", true},
      {"absolute address, fragment dropped", 307, "http://other.example/x#top", "GET", 0, 8, false,
       Kind::Follow, "http://other.example/x", "GET", true},
      {"scheme-relative", 308, "//cdn.example/x", "GET", 0, 8, false, Kind::Follow,
       "https://cdn.example/x", "GET", true},
      {"empty Location: the same address", 302, "", "GET", 0, 8, false, Kind::Follow,
       "https://example.com/a/b?q=1", "GET", true},
      {"301 turns a POST into a GET", 301, "/p", "POST", 0, 8, false, Kind::Follow,
       "https://example.com/p", "GET"},
      {"302 turns a POST into a GET", 302, "/p", "POST", 0, 8, false, Kind::Follow,
       "https://example.com/p", "GET"},
      {"301 keeps a PUT", 301, "/p", "PUT", 0, 8, false, Kind::Follow, "https://example.com/p",
       "PUT", true},
      {"303 turns a POST into a GET", 303, "/p", "POST", 0, 8, false, Kind::Follow,
       "https://example.com/p", "GET"},
      {"303 turns a PUT into a GET", 303, "/p", "PUT", 0, 8, false, Kind::Follow,
       "https://example.com/p", "GET"},
      {"303 keeps HEAD but drops the body", 303, "/p", "HEAD", 0, 8, false, Kind::Follow,
       "https://example.com/p", "HEAD"},
      {"307 keeps a POST and its body", 307, "/p", "POST", 0, 8, false, Kind::Follow,
       "https://example.com/p", "POST", true},
      {"308 keeps a POST and its body", 308, "/p", "POST", 0, 8, false, Kind::Follow,
       "https://example.com/p", "POST", true},
      {"the last redirect allowed", 302, "/x", "GET", 7, 8, false, Kind::Follow,
       "https://example.com/x", "GET", true},

      {"no Location: the reply is the answer", 302, nullptr, "GET", 0, 8, false, Kind::Final},
      {"not a redirect status", 200, "/x", "GET", 0, 8, false, Kind::Final},
      {"300 is not followed", 300, "/x", "GET", 0, 8, false, Kind::Final},
      {"304 is not followed", 304, "/x", "GET", 0, 8, false, Kind::Final},
      {"a negative limit follows nothing", 301, "/x", "GET", 0, -1, false, Kind::Final},

      {"too many redirects", 302, "/x", "GET", 8, 8, false, Kind::Fail,
       "Maximum (8) redirects followed"},
      {"no redirects allowed", 302, "/x", "GET", 0, 0, false, Kind::Fail,
       "Maximum (0) redirects followed"},
      {"the limit is checked before the address", 302, "http://exa mple.com/", "GET", 3, 3, false,
       Kind::Fail, "Maximum (3) redirects followed"},
      {"an address that does not parse", 302, "http://exa mple.com/", "GET", 0, 8, false,
       Kind::Fail, "redirect to an address that does not parse"},
      {"a bad port", 301, "https://example.com:99999/", "GET", 0, 8, false, Kind::Fail,
       "redirect to an address that does not parse"},
      {"ftp", 302, "ftp://example.com/x", "GET", 0, 8, false, Kind::Fail,
       "redirect to an address that is not http or https refused"},
      {"javascript", 302, "javascript:alert(1)", "GET", 0, 8, false, Kind::Fail,
       "redirect to an address that is not http or https refused"},
      {"file", 307, "file:///etc/passwd", "GET", 0, 8, false, Kind::Fail,
       "redirect to an address that is not http or https refused"},

      {"same origin: a path", 302, "/x", "GET", 0, 8, true, Kind::Follow, "https://example.com/x",
       "GET", true},
      {"same origin: the host in capitals", 302, "https://EXAMPLE.com:443/x", "GET", 0, 8, true,
       Kind::Follow, "https://example.com/x", "GET", true},
      {"same origin: another host", 302, "https://other.example/", "GET", 0, 8, true, Kind::Fail,
       "redirect to another host refused"},
      {"same origin: another scheme", 302, "http://example.com/", "GET", 0, 8, true, Kind::Fail,
       "redirect to another host refused"},
      {"same origin: another port", 302, "https://example.com:8443/", "GET", 0, 8, true, Kind::Fail,
       "redirect to another host refused"},
  };
  for (const auto& c : cases) {
    // The cases share the same assertions, so the trace is what names the failing one.
    SCOPED_TRACE(c.what);
    Request request;
    // The first request's path differs from the current hop's. Resolving "c.gif" against this
    // address by mistake would give /c.gif instead of /a/c.gif.
    request.url = "https://example.com/first";
    request.max_redirects = c.max_redirects;
    request.same_origin_only = c.same_origin_only;
    // Taken from the first request and passed in separately, since next_request is handed the
    // current hop and cannot derive it from that.
    const auto first_origin = parse_url(request.url)->origin();
    // The body is present even for a GET, so keeps_body shows whether next_request dropped it. The
    // fragment "#f" must not reappear in a next address, even for an empty Location.
    const Hop current{*parse_url("https://example.com/a/b?q=1#f"), c.method, "payload"};
    const std::string location = c.location ? c.location : "";
    // A null pointer means that the header is absent, which makes the reply final. A pointer to an
    // empty string means that it is present but empty, which redirects to the same address.
    const auto next = next_request(request, first_origin, current, c.redirects, c.status,
                                   c.location ? &location : nullptr);
    // The kind decides which fields of the result are meaningful, so a wrong one ends the test
    // before they are read.
    ASSERT_EQ(next.kind, c.kind);
    if (c.kind == Kind::Follow) {
      ASSERT_TRUE(next.hop);
      EXPECT_EQ(next.hop->url.href(), c.result);
      EXPECT_EQ(next.hop->method, c.next_method);
      // A dropped body must be absent; an empty string would not compare equal to nullopt.
      EXPECT_EQ(next.hop->body, c.keeps_body ? std::optional<std::string>("payload")
                                             : std::optional<std::string>());
    } else {
      EXPECT_FALSE(next.hop);
    }
    // The error text is checked for failures alone, since the other kinds do not promise one.
    if (c.kind == Kind::Fail) {
      EXPECT_EQ(next.error, c.result);
    }
  }
}

// A reply that passes each hop to the next: the origin checked is always the
// first one, not the previous hop's.
TEST(NextRequest, SameOriginIsTheFirstRequestsOrigin) {
  Request request;
  request.url = "https://example.com/";
  request.same_origin_only = true;
  // The chain has already left example.com after one redirect, so the first origin and the current
  // one differ and the two calls below can tell which is compared.
  const Hop elsewhere{*parse_url("https://cdn.example/a"), "GET", std::nullopt};
  const std::string back = "https://example.com/b", stay = "/c";
  // Going back to example.com crosses origins from the current hop, yet it is followed because it
  // matches the first origin.
  EXPECT_EQ(next_request(request, "https://example.com", elsewhere, 1, 302, &back).kind,
            Kind::Follow);
  const auto next = next_request(request, "https://example.com", elsewhere, 1, 302, &stay);
  EXPECT_EQ(next.kind, Kind::Fail);
  EXPECT_EQ(next.error, "redirect to another host refused");
}

}  // namespace
}  // namespace ql::collect::http
