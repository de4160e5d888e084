// Cases from the web-platform-tests URL test data (urltestdata.json), chosen
// for what parse_url and parse_generic_url claim to handle. Each row is the
// test data's own input, base and expectations, written out here; a row marked
// "differs" holds what our parser gives and says what the test data expects.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "collect/url.hpp"

namespace ql::collect {
namespace {

using namespace std::string_view_literals;

constexpr const char* kOrg = "http://example.org/foo/bar";
constexpr const char* kOther = "http://other.com/";
constexpr const char* kBlank = "about:blank";

struct Row {
  std::string_view input;
  const char* base;
  const char* href;  // nullptr: the parse fails, and the fields below are unused
  const char* protocol = nullptr;
  const char* host = nullptr;  // with ":port" when there is one
  const char* port = nullptr;
  const char* pathname = nullptr;
  const char* search = nullptr;
  const char* hash = nullptr;
  const char* differs = nullptr;  // why our parser gives this and not the test data's result
};

// The URL object's getters, as the test data records them.
std::string search_of(const Url& u) {
  return u.query && !u.query->empty() ? "?" + *u.query : "";
}
std::string hash_of(const Url& u) {
  return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
}
std::string port_of(const Url& u) {
  return u.port ? std::to_string(*u.port) : "";
}
std::string host_of(const Url& u) {
  return u.port ? u.host + ":" + port_of(u) : u.host;
}

const Row kRows[] = {
    // Tabs and newlines anywhere, C0 controls and spaces at the ends.
    {"http://example\t.\norg", kOrg, "http://example.org/", "http:", "example.org", "", "/", "",
     ""},
    {"\0\x1b\x04\x12 http://example.com/\x1f \x0d "sv, kBlank, "http://example.com/",
     "http:", "example.com", "", "/", "", ""},
    {"h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r0/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg", kBlank,
     "http://host:9000/path?query#frag", "http:", "host:9000", "9000", "/path", "?query", "#frag"},
    {"http://f:21/ b ? d # e ", kOrg, "http://f:21/%20b%20?%20d%20#%20e", "http:", "f:21", "21",
     "/%20b%20", "?%20d%20", "#%20e"},

    // Credentials.
    {"http://user:pass@foo:21/bar;par?b#c", kOrg, "http://user:pass@foo:21/bar;par?b#c",
     "http:", "foo:21", "21", "/bar;par", "?b", "#c"},
    {"http://&a:foo(b]c@d:2/", kOrg, "http://&a:foo(b%5Dc@d:2/", "http:", "d:2", "2", "/", "", ""},
    {"http://::@c@d:2", kOrg, "http://:%3A%40c@d:2/", "http:", "d:2", "2", "/", "", ""},
    {"https://@test@test@example:800/", "http://doesnotmatter/",
     "https://%40test%40test@example:800/", "https:", "example:800", "800", "/", "", ""},
    {"http://%25DOMAIN:foobar@foodomain.com/", kBlank, "http://%25DOMAIN:foobar@foodomain.com/",
     "http:", "foodomain.com", "", "/", "", ""},
    {"http://foo:\xF0\x9F\x92\xA9@example.com/bar", kOther,
     "http://foo:%F0%9F%92%A9@example.com/bar", "http:", "example.com", "", "/bar", "", ""},
    {"http://`{}:`{}@h/`{}?`{}", "http://doesnotmatter/",
     "http://%60%7B%7D:%60%7B%7D@h/%60%7B%7D?`{}", "http:", "h", "", "/%60%7B%7D", "?`{}", ""},
    {"http:@www.example.com", kBlank, "http://www.example.com/", "http:", "www.example.com", "",
     "/", "", ""},
    {"http://user:pass@/", kBlank, nullptr},
    {"http://@/www.example.com", kBlank, nullptr},
    {"http:/:@/www.example.com", kBlank, nullptr},
    {"http://@:www.example.com", kBlank, nullptr},

    // Ports.
    {"http://f:/c", kOrg, "http://f/c", "http:", "f", "", "/c", "", ""},
    {"http://f:0/c", kOrg, "http://f:0/c", "http:", "f:0", "0", "/c", "", ""},
    {"http://f:00000000000000000000080/c", kOrg, "http://f/c", "http:", "f", "", "/c", "", ""},
    {"http://f:\n/c", kOrg, "http://f/c", "http:", "f", "", "/c", "", ""},
    {"https://foo:80/", kBlank, "https://foo:80/", "https:", "foo:80", "80", "/", "", ""},
    {"https://foo:443/", kBlank, "https://foo/", "https:", "foo", "", "/", "", ""},
    {"http://f:b/c", kOrg, nullptr},
    {"http://f: /c", kOrg, nullptr},
    {"http://f:fifty-two/c", kOrg, nullptr},
    {"http://f:999999/c", kOrg, nullptr},
    {"http://foo:-80/", kBlank, nullptr},
    {"http://f:4294967377/c", "http://example.org/", nullptr},
    {"http://f:18446744073709551697/c", "http://example.org/", nullptr},

    // Domains: case, IDNA, forbidden code points, percent-encoding.
    {"http://ExAmPlE.CoM", kOther, "http://example.com/", "http:", "example.com", "", "/", "", ""},
    {"http://GOO\u200b\u2060\ufeffgoo.com", kOther, "http://googoo.com/", "http:", "googoo.com", "",
     "/", "", ""},
    {"http://www.foo\u3002bar.com", kOther, "http://www.foo.bar.com/", "http:", "www.foo.bar.com",
     "", "/", "", ""},
    {"http://\uff27\uff4f.com", kOther, "http://go.com/", "http:", "go.com", "", "/", "", ""},
    {"http://\u4f60\u597d\u4f60\u597d", kOther, "http://xn--6qqa088eba/", "http:", "xn--6qqa088eba",
     "", "/", "", ""},
    {"https://fa\u00df.ExAmPlE/", kBlank, "https://xn--fa-hia.example/",
     "https:", "xn--fa-hia.example", "", "/", "", ""},
    {"https://%e2%98%83", kBlank, "https://xn--n3h/", "https:", "xn--n3h", "", "/", "", ""},
    {"http://!\"$&'()*+,-.;=_`{}~/", kBlank, "http://!\"$&'()*+,-.;=_`{}~/",
     "http:", "!\"$&'()*+,-.;=_`{}~", "", "/", "", ""},
    {"http://./", kBlank, "http://./", "http:", ".", "", "/", "", ""},
    {"http://example example.com", kOther, nullptr},
    {"http://GOO\u00a0\u3000goo.com", kOther, nullptr},
    {"http://\ufdd0zyx.com", kOther, nullptr},
    {"http://%ef%b7%90zyx.com", kOther, nullptr},
    {"https://\ufffd", kBlank, nullptr},
    {"http://a.b.c.xn--pokxncvks", kBlank, nullptr},
    {"http://\uff05\uff14\uff11.com", kOther, nullptr},
    {"http://%zz%66%a.com", kOther, nullptr},
    {"http://%25", kOther, nullptr},
    {"http://hello%00", kOther, nullptr},
    {"http://a\x01"
     "b/",
     kBlank, nullptr},
    {"http://a\x7f"
     "b/",
     kBlank, nullptr},
    {"http://a<b", kBlank, nullptr},
    {"http://a^b", kBlank, nullptr},
    {"http://a|b/", kBlank, nullptr},
    {"http://a%b/", kBlank, nullptr},
    {"http://ho%20st/", kBlank, nullptr},
    {"http://ho%2Fst/", kBlank, nullptr},
    {"http://ho%40st/", kBlank, nullptr},
    {"https://example.com%80/", kBlank, nullptr},
    {"https://%43%7C/", kBlank, nullptr},
    {"http://?", kBlank, nullptr},
    {"http://#", kBlank, nullptr},

    // IPv4 hosts.
    {"http://1.2.3.4./", kOther, "http://1.2.3.4/", "http:", "1.2.3.4", "", "/", "", ""},
    {"http://192.168.257", kOther, "http://192.168.1.1/", "http:", "192.168.1.1", "", "/", "", ""},
    {"http://192.168.257.com", kOther, "http://192.168.257.com/", "http:", "192.168.257.com", "",
     "/", "", ""},
    {"http://256", kOther, "http://0.0.1.0/", "http:", "0.0.1.0", "", "/", "", ""},
    {"http://999999999.", kOther, "http://59.154.201.255/", "http:", "59.154.201.255", "", "/", "",
     ""},
    {"http://4294967295", kOther, "http://255.255.255.255/", "http:", "255.255.255.255", "", "/",
     "", ""},
    {"http://0xffffffff", kOther, "http://255.255.255.255/", "http:", "255.255.255.255", "", "/",
     "", ""},
    {"https://0x.0x.0", kBlank, "https://0.0.0.0/", "https:", "0.0.0.0", "", "/", "", ""},
    {"http://192.0x00A80001", kBlank, "http://192.168.0.1/", "http:", "192.168.0.1", "", "/", "",
     ""},
    {"http://%30%78%63%30%2e%30%32%35%30.01%2e", kOther, "http://192.168.0.1/",
     "http:", "192.168.0.1", "", "/", "", ""},
    {"http://\uff10\uff38\uff43\uff10\uff0e\uff10\uff12\uff15\uff10\uff0e\uff10\uff11", kOther,
     "http://192.168.0.1/", "http:", "192.168.0.1", "", "/", "", ""},
    {"http://127.0.0.1:10100/relative_import.html", kBlank,
     "http://127.0.0.1:10100/relative_import.html", "http:", "127.0.0.1:10100", "10100",
     "/relative_import.html", "", ""},
    {"http://10000000000", kOther, nullptr},
    {"http://4294967296", kOther, nullptr},
    {"http://0xffffffff1", kOther, nullptr},
    {"http://256.256.256.256", kOther, nullptr},
    {"http://192.168.0.257", kOther, nullptr},
    {"https://0x100000000/test", kBlank, nullptr},
    {"http://10.0.0.xn--pokxncvks", kBlank, nullptr},
    {"http://192.168.0.1 hello", kOther, nullptr},

    // IPv6 hosts.
    {"http://[2001::1]:80", kOrg, "http://[2001::1]/", "http:", "[2001::1]", "", "/", "", ""},
    {"http://[::127.0.0.1]", kOrg, "http://[::7f00:1]/", "http:", "[::7f00:1]", "", "/", "", ""},
    {"http://[0:0:0:0:0:0:13.1.68.3]", kOrg, "http://[::d01:4403]/", "http:", "[::d01:4403]", "",
     "/", "", ""},
    {"http://[1:0::]", "http://example.net/", "http://[1::]/", "http:", "[1::]", "", "/", "", ""},
    {"http://[1::2]:3:4", kOrg, nullptr},
    {"http://2001::1", kOrg, nullptr},
    {"http://2001::1]:80", kOrg, nullptr},
    {"http://[]", kOther, nullptr},
    {"http://[:]", kOther, nullptr},
    {"http://[google.com]", kOther, nullptr},
    {"http://[::1.2.3.4x]", kOther, nullptr},
    {"http://[::1.2.3.]", kOther, nullptr},
    {"http://[0:1:2:3:4:5:6:7:8]", "http://example.net/", nullptr},
    {"https://[0::0::0]", kBlank, nullptr},
    {"https://[0:.0]", kBlank, nullptr},
    {"https://[0:0:]", kBlank, nullptr},
    {"https://[0:1:2:3:4:5:6:7.0.0.0.1]", kBlank, nullptr},
    {"https://[0:1.00.0.0.0]", kBlank, nullptr},
    {"https://[0:1.290.0.0.0]", kBlank, nullptr},
    {"https://[0:1.23.23]", kBlank, nullptr},

    // Paths: dot segments, percent-encoding, backslashes.
    {"http://example.com/foo/bar/../ton/../../a", kBlank, "http://example.com/a",
     "http:", "example.com", "", "/a", "", ""},
    {"http://example.com/foo/../../../ton", kBlank, "http://example.com/ton",
     "http:", "example.com", "", "/ton", "", ""},
    {"http://example.com/foo/.", kBlank, "http://example.com/foo/", "http:", "example.com", "",
     "/foo/", "", ""},
    {"http://example.com/foo/..bar", kBlank, "http://example.com/foo/..bar", "http:", "example.com",
     "", "/foo/..bar", "", ""},
    {"http://example.com/foo/%2e%2", kBlank, "http://example.com/foo/%2e%2", "http:", "example.com",
     "", "/foo/%2e%2", "", ""},
    {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", kBlank, "http://example.com/%2e.bar",
     "http:", "example.com", "", "/%2e.bar", "", ""},
    {"http://example.com////../..", kBlank, "http://example.com//", "http:", "example.com", "",
     "//", "", ""},
    {"http://example.com/foo/bar//..", kBlank, "http://example.com/foo/bar/",
     "http:", "example.com", "", "/foo/bar/", "", ""},
    {"http://www/foo/%2E/html", kBlank, "http://www/foo/html", "http:", "www", "", "/foo/html", "",
     ""},
    {"http://example.com/foo%2\xC3\x82\xC2\xA9zbar", kBlank,
     "http://example.com/foo%2%C3%82%C2%A9zbar", "http:", "example.com", "",
     "/foo%2%C3%82%C2%A9zbar", "", ""},
    {"http://example.com/foo\t\xC2\x91%91", kBlank, "http://example.com/foo%C2%91%91",
     "http:", "example.com", "", "/foo%C2%91%91", "", ""},
    {"http://example.com/foo%00%51", kBlank, "http://example.com/foo%00%51", "http:", "example.com",
     "", "/foo%00%51", "", ""},
    {"http://example.com/(%28:%3A%29)", kBlank, "http://example.com/(%28:%3A%29)",
     "http:", "example.com", "", "/(%28:%3A%29)", "", ""},
    {"http://example.com/\ufeff/foo", kBlank, "http://example.com/%EF%BB%BF/foo",
     "http:", "example.com", "", "/%EF%BB%BF/foo", "", ""},
    {"http://example.com\\\\foo\\\\bar", kBlank, "http://example.com//foo//bar",
     "http:", "example.com", "", "//foo//bar", "", ""},
    {"http:\\\\a\\b:c\\d@foo.com\\", kOrg, "http://a/b:c/d@foo.com/", "http:", "a", "",
     "/b:c/d@foo.com/", "", ""},
    {"http://foo.com/\\@", kOrg, "http://foo.com//@", "http:", "foo.com", "", "//@", "", ""},

    // Query and fragment.
    {"http://foo/path;a??e#f#g", kOrg, "http://foo/path;a??e#f#g", "http:", "foo", "", "/path;a",
     "??e", "#f#g"},
    {"http://foo/abcd#foo?bar", kOrg, "http://foo/abcd#foo?bar", "http:", "foo", "", "/abcd", "",
     "#foo?bar"},
    {"http://www.google.com/foo?bar=baz#", kBlank, "http://www.google.com/foo?bar=baz#",
     "http:", "www.google.com", "", "/foo", "?bar=baz", ""},
    {"http://www.google.com/foo?bar=baz# \u00bb", kBlank,
     "http://www.google.com/foo?bar=baz#%20%C2%BB", "http:", "www.google.com", "", "/foo",
     "?bar=baz", "#%20%C2%BB"},
    {"http://host/?'", kBlank, "http://host/?%27", "http:", "host", "", "/", "?%27", ""},
    {"http://facebook.com/?foo=%7B%22abc%22", kBlank, "http://facebook.com/?foo=%7B%22abc%22",
     "http:", "facebook.com", "", "/", "?foo=%7B%22abc%22", ""},
    {"https://x/\ufffd?\ufffd#\ufffd", kBlank, "https://x/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD",
     "https:", "x", "", "/%EF%BF%BD", "?%EF%BF%BD", "#%EF%BF%BD"},
    {"http://foo.bar/baz?qux#foo\bbar", kBlank, "http://foo.bar/baz?qux#foo%08bar",
     "http:", "foo.bar", "", "/baz", "?qux", "#foo%08bar"},
    {"http://foo.bar/baz?qux#foo\"bar", kBlank, "http://foo.bar/baz?qux#foo%22bar",
     "http:", "foo.bar", "", "/baz", "?qux", "#foo%22bar"},
    {"http://foo.bar/baz?qux#foo`bar", kBlank, "http://foo.bar/baz?qux#foo%60bar",
     "http:", "foo.bar", "", "/baz", "?qux", "#foo%60bar"},

    // References against a base.
    {"", kOrg, "http://example.org/foo/bar", "http:", "example.org", "", "/foo/bar", "", ""},
    {"  \t", kOrg, "http://example.org/foo/bar", "http:", "example.org", "", "/foo/bar", "", ""},
    {":foo.com/", kOrg, "http://example.org/foo/:foo.com/", "http:", "example.org", "",
     "/foo/:foo.com/", "", ""},
    {"#", kOrg, "http://example.org/foo/bar#", "http:", "example.org", "", "/foo/bar", "", ""},
    {"#\u03b2", kOrg, "http://example.org/foo/bar#%CE%B2", "http:", "example.org", "", "/foo/bar",
     "", "#%CE%B2"},
    {"?", kOrg, "http://example.org/foo/bar?", "http:", "example.org", "", "/foo/bar", "", ""},
    {"??a=b&c=d", kOrg, "http://example.org/foo/bar??a=b&c=d", "http:", "example.org", "",
     "/foo/bar", "??a=b&c=d", ""},
    {"/", kOrg, "http://example.org/", "http:", "example.org", "", "/", "", ""},
    {"\\x", kOrg, "http://example.org/x", "http:", "example.org", "", "/x", "", ""},
    {"\\\\x\\hello", kOrg, "http://x/hello", "http:", "x", "", "/hello", "", ""},
    {"//foo/bar", kOrg, "http://foo/bar", "http:", "foo", "", "/bar", "", ""},
    {"[61:24:74]:98", kOrg, "http://example.org/foo/[61:24:74]:98", "http:", "example.org", "",
     "/foo/[61:24:74]:98", "", ""},
    {"http:[61:27]/:foo", kOrg, "http://example.org/foo/[61:27]/:foo", "http:", "example.org", "",
     "/foo/[61:27]/:foo", "", ""},
    {"http:foo.com", kOrg, "http://example.org/foo/foo.com", "http:", "example.org", "",
     "/foo/foo.com", "", ""},
    {"http::@c:29", kOrg, "http://example.org/foo/:@c:29", "http:", "example.org", "",
     "/foo/:@c:29", "", ""},
    {"http:", kOrg, "http://example.org/foo/bar", "http:", "example.org", "", "/foo/bar", "", ""},
    {"https:example.com/", kOrg, "https://example.com/", "https:", "example.com", "", "/", "", ""},
    {"https:/example.com/", kOrg, "https://example.com/", "https:", "example.com", "", "/", "", ""},
    {"\xE4\xB8\xAD/test.txt", "http://www.example.com/test",
     "http://www.example.com/%E4%B8%AD/test.txt", "http:", "www.example.com", "",
     "/%E4%B8%AD/test.txt", "", ""},
    {"../../test.txt", "http://www.example.com/test", "http://www.example.com/test.txt",
     "http:", "www.example.com", "", "/test.txt", "", ""},
    {".", "http://www.example.com/test", "http://www.example.com/", "http:", "www.example.com", "",
     "/", "", ""},
    {"/some/path", "http://user:pass@example.org:21/smth",
     "http://user:pass@example.org:21/some/path", "http:", "example.org:21", "21", "/some/path", "",
     ""},
    {"http:", "https://example.org/foo/bar", nullptr},
    {"http:/example.com/", kOrg, "http://example.org/example.com/", "http:", "example.org", "",
     "/example.com/", "", ""},
    {"http:example.com", kOrg, "http://example.org/foo/example.com", "http:", "example.org", "",
     "/foo/example.com", "", ""},
    {"http://x", kOrg, "http://x/", "http:", "x", "", "/", "", ""},
    {"http:/\\x", kOrg, "http://x/", "http:", "x", "", "/", "", ""},
    {"http:\\/x", kOrg, "http://x/", "http:", "x", "", "/", "", ""},
    {"http:\\x/y", kOrg, "http://example.org/x/y", "http:", "example.org", "", "/x/y", "", ""},
    {"https:/x", kOrg, "https://x/", "https:", "x", "", "/", "", ""},
    {"http:/x", "https://example.org/foo/bar", "http://x/", "http:", "x", "", "/", "", ""},

    // Other schemes.
    {"data:text/html,test#test", kOrg, "data:text/html,test#test", "data:", "", "",
     "text/html,test#test", "", "",
     "differs on purpose: other schemes keep all after the colon as an opaque path, since nothing "
     "fetches them; the test data splits off hash #test"},
    {"sc://\u00f1", kBlank, "sc://\u00f1", "sc:", "", "", "//\u00f1", "", "",
     "differs on purpose: other schemes keep all after the colon as an opaque path, since nothing "
     "fetches them; the test data gives sc://%C3%B1 with host %C3%B1"},
};

TEST(UrlTable, WebPlatformTestCases) {
  for (const auto& row : kRows) {
    const std::string input(row.input);
    SCOPED_TRACE(testing::Message()
                 << "input [" << input << "] base " << row.base << (row.differs ? " -- " : "")
                 << (row.differs ? row.differs : ""));
    const auto base = parse_url(row.base);
    ASSERT_TRUE(base);
    const auto url = parse_url(input, &*base);
    if (row.href == nullptr) {
      EXPECT_FALSE(url) << "gave " << url->href();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), row.href);
    EXPECT_EQ(url->scheme + ":", row.protocol);
    EXPECT_EQ(host_of(*url), row.host);
    EXPECT_EQ(port_of(*url), row.port);
    EXPECT_EQ(url->path, row.pathname);
    EXPECT_EQ(search_of(*url), row.search);
    EXPECT_EQ(hash_of(*url), row.hash);
  }
}

// Links of a scheme without special rules, against the test data's
// non-special cases (no base: parse_generic_url takes none).
struct GenericRow {
  std::string_view input;
  bool parses;
  const char* scheme = nullptr;
  std::optional<std::string> host = std::nullopt;
  const char* path = nullptr;
  std::optional<std::string> query = std::nullopt;
  const char* differs = nullptr;
};

const GenericRow kGenericRows[] = {
    {"sc://\u00f1.test/", true, "sc", "%C3%B1.test", "/"},
    {"sc://\u00f1?x", true, "sc", "%C3%B1", "", "x"},
    {"sc://\u00f1#x", true, "sc", "%C3%B1", ""},
    {"sc://%/", true, "sc", "%", "/"},
    {"foo://ho\tst/", true, "foo", "host", "/"},
    {"non-special://test:@test/x", true, "non-special", "test", "/x"},
    {"asdf://%43%7C/", true, "asdf", "%43%7C", "/"},
    {"redis://foo:bar@somehost:6379/0?baz=bam&qux=baz", true, "redis", "somehost", "/0",
     "baz=bam&qux=baz"},
    {"git+https://github.com/foo/bar", true, "git+https", "github.com", "/foo/bar"},
    {"notspecial://host/?'", true, "notspecial", "host", "/", "'"},
    {"sc://\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
     "\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f!\"$%&'()*+,-.;=_`{}~/",
     true, "sc",
     "%01%02%03%04%05%06%07%08%0B%0C%0E%0F%10%11%12%13%14%15%16%17%18%19%1A%1B%1C%1D%1E%1F%7F!\"$%&"
     "'"
     "()*+,-.;=_`{}~",
     "/"},
    {"sc:\\../", true, "sc", std::nullopt, "\\../"},
    {"sc::a@example.net", true, "sc", std::nullopt, ":a@example.net"},
    {"wow:%NBD", true, "wow", std::nullopt, "%NBD"},
    {"wow:\uffff", true, "wow", std::nullopt, "%EF%BF%BF"},
    {"urn:ietf:rfc:2648", true, "urn", std::nullopt, "ietf:rfc:2648"},
    {"lolscheme:x x#x x", true, "lolscheme", std::nullopt, "x x"},
    {"foo://", true, "foo", "", ""},
    {"sc://a\0b/"sv, false},
    {"sc://a b/", false},
    {"sc://a<b", false},
    {"sc://a>b", false},
    {"sc://a[b/", false},
    {"sc://a\\b/", false},
    {"sc://a]b/", false},
    {"sc://a^b", false},
    {"sc://a|b/", false},
    {"asdf://%43|/", false},
    {"non-special://f:999999/c", false},
    {"//x/y", false},
    {"sc://@/", true, "sc", "", "/", std::nullopt,
     "differs on purpose: links carry no credentials, so the user part is dropped unread and an "
     "empty host after it is not refused; the test data fails"},
    {"sc://te@s:t@/", true, "sc", "", "/", std::nullopt,
     "differs on purpose: the user part is dropped unread; the test data fails"},
    {"sc://:12/", true, "sc", "", "/", std::nullopt,
     "differs on purpose: a port is only checked to be a number, even without a host; the test "
     "data fails"},
    {"sc://[1::2]/", false, nullptr, std::nullopt, nullptr, std::nullopt,
     "differs on purpose: no link of ours has a bracketed host, so brackets are refused; the "
     "standard parses an IPv6 host"},
};

TEST(UrlTable, GenericUrlCases) {
  for (const auto& row : kGenericRows) {
    const std::string input(row.input);
    SCOPED_TRACE(testing::Message() << "input [" << input << "]" << (row.differs ? " -- " : "")
                                    << (row.differs ? row.differs : ""));
    const auto url = parse_generic_url(input);
    ASSERT_EQ(url.has_value(), row.parses);
    if (!url) continue;
    EXPECT_EQ(url->scheme, row.scheme);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->path, row.path);
    EXPECT_EQ(url->query, row.query);
  }
}

}  // namespace
}  // namespace ql::collect
