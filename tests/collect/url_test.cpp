/*
 * Runs parse_url, text_as_link and host_key over fixed inputs, mostly from tables of an input and
 * the result it must give. parse_url yields an optional, so the tests look at whether it holds a
 * value before they read href(). Relative references go through the same function with a pointer
 * to an already parsed base. The failing input is streamed into the message, since the tables run
 * in a loop and the line alone would not tell which row failed.
 */
#include "collect/url.hpp"

#include <gtest/gtest.h>

#include "collect/collect.hpp"

namespace ql::collect {
namespace {

struct ParseCase {
  const char* input;
  const char* href;  // nullptr: parse fails
};

// Hosts are normalised as well as paths: in 0x7f.1 the first part is 127 and the last part fills
// the three remaining bytes, giving 127.0.0.1. An encoded %2e%2E counts as "..", so /a/%2e%2E/b
// loses its "a".
TEST(ParseUrl, AbsoluteAddressesAsBrowsersSerialiseThem) {
  // The "c" of the bücher host is written \x63 because a hex escape takes in all hex digits that
  // follow it.
  const ParseCase cases[] = {
      {"https://Example.COM/a/b?x=1#f", "https://example.com/a/b?x=1#f"},
      {"  http://example.com  ", "http://example.com/"},
      {"http://example.com:80/x", "http://example.com/x"},
      {"https://example.com:443", "https://example.com/"},
      {"https://example.com:8443/", "https://example.com:8443/"},
      {"HTTPS://example.com/a/./b/../c", "https://example.com/a/c"},
      {"http://example.com/a/%2e%2E/b", "http://example.com/b"},
      {"http://example.com/\xC3\xA9 x", "http://example.com/%C3%A9%20x"},
      {"http://example.com/?q=a b'\"", "http://example.com/?q=a%20b%27%22"},
      {"http://ex\tample.com/a\nb", "http://example.com/ab"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http://user:pw@example.com/", "http://user:pw@example.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
      {"http://b\xC3\xBC\x63her.de/", "http://xn--bcher-kva.de/"},
      {"http://example.com:99999/", nullptr},
      {"http://exa mple.com/", nullptr},
      {"http://", nullptr},
      {"http://example.com:12a/", nullptr},
      {"example.com/path", nullptr},
      {"/relative", nullptr},
      {"http://[::1/", nullptr},
      {"http://1.2.3.256/", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    if (c.href == nullptr) {
      // The message is built on failure alone, which is when url holds a value, so reading href()
      // here is valid.
      EXPECT_FALSE(url) << c.input << " gave " << url->href();
    } else {
      // Has to be an ASSERT: the next line dereferences url.
      ASSERT_TRUE(url) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(ParseUrl, OtherSchemesKeepOnlyTheirScheme) {
  for (const char* input :
       {"ftp://x", "mailto:a@b.c", "javascript:alert(1)", "data:image/png;base64,AA"}) {
    const auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_FALSE(url->is_http()) << input;
  }
}

TEST(ParseUrl, ResolvesReferencesAgainstABase) {
  const auto base = parse_url("https://example.com/gifs/cat/page.html?x=1#top");
  ASSERT_TRUE(base);
  // An empty reference keeps path and query but loses the fragment. "https:e.png" has the base's
  // scheme and no slashes, so it resolves like a plain relative path.
  const ParseCase cases[] = {
      {"/images/a.png", "https://example.com/images/a.png"},
      {"b.png", "https://example.com/gifs/cat/b.png"},
      {"../b.png", "https://example.com/gifs/b.png"},
      {"//cdn.example.com/c.gif", "https://cdn.example.com/c.gif"},
      {"?y=2", "https://example.com/gifs/cat/page.html?y=2"},
      {"#frag", "https://example.com/gifs/cat/page.html?x=1#frag"},
      {"", "https://example.com/gifs/cat/page.html?x=1"},
      {"http://other.example.com/d.jpg", "http://other.example.com/d.jpg"},
      {"https:e.png", "https://example.com/gifs/cat/e.png"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(ParseUrl, OriginDropsUserPathAndDefaultPort) {
  EXPECT_EQ(parse_url("https://u:p@Host.example.com:443/a?b#c")->origin(),
            "https://host.example.com");
  // 8080 is not the default port of http, so it stays part of the origin.
  EXPECT_EQ(parse_url("http://host.example.com:8080/a")->origin(), "http://host.example.com:8080");
}

TEST(TextAsLink, AcceptsOneTrimmedHttpLink) {
  struct Case {
    const char* text;
    // The text must be one link and nothing else: white space around it is trimmed, Unicode spaces
    // included, but inside it even an encodable space refuses it. The em space case is split into
    // two literals so that "b" is not read as part of the hex escape.
    bool link;
  } cases[] = {
      {"  https://example.com/a.gif \n", true},
      {"\xE2\x80\x83http://example.com/\xC2\xA0", true},  // em space, no-break space
      {"https://example.com/a b.gif", false},
      {"https://example.com/a\nb.gif", false},
      {"https://example.com/a\xE2\x80\x83"
       "b",
       false},
      {"example.com/a.gif", false},
      {"ftp://x", false},
      {" ftp://x ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text_as_link(c.text).has_value(), c.link) << c.text;
}

TEST(HostKey, DropsOneLeadingWww) {
  EXPECT_EQ(host_key(*parse_url("https://WWW.Reddit.com/r/x")), "reddit.com");
  EXPECT_EQ(host_key(*parse_url("https://www.www.example.com/")), "www.example.com");
  // Other subdomains are kept, so old.reddit.com and reddit.com have different keys.
  EXPECT_EQ(host_key(*parse_url("https://old.reddit.com/")), "old.reddit.com");
}

}  // namespace
}  // namespace ql::collect
