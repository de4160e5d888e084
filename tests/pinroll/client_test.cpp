// The sticker-service client against a fake service on 127.0.0.1.
#include "pinroll/client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_web.hpp"
#include "ipc/call.hpp"

namespace ql::pinroll {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr const char* kServer = "http://pinroll.example.com";

// Gives the text of the CommandError that fn throws. A normal return yields a placeholder text, so
// a missing error shows up as a mismatch; exceptions of other types pass through and fail the
// test.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ipc::CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

class PinrollClient : public ::testing::Test {
 protected:
  // Registers the answer to a sign-in. The tests count on a second call taking over from the
  // first, which lets one test play a success and then a refusal.
  void serve_verify(std::vector<std::string> cookies, std::string body = R"({"user":{"id":"u1"}})",
                    std::string type = "application/json", int status = 200) {
    // Copies the arguments: the handler runs after serve_verify has returned, when references to
    // its parameters would dangle.
    web.on("pinroll.example.com", "/api/auth/verify", [=](const Request&, Response& res) {
      res.status = status;
      for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
      res.set_content(body, type.c_str());
    });
  }

  ::ql::testing::FakeWeb web;
  Session session;
};

// What remains is the scheme, the lowercased host and a port that isn't the scheme's default: 443
// goes for https and 80 for http, while 8080 stays.
TEST(ParseServerAddress, TheBareOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"  https://User:pw@Pinroll.Example.com/some/path?q=1#f ", "https://pinroll.example.com"},
      {"https://pinroll.example.com:443/", "https://pinroll.example.com"},
      {"http://pinroll.example.com:80", "http://pinroll.example.com"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_server_address(in), out) << in;
  for (const char* bad : {"ftp://pinroll.example.com", "pinroll.example.com", "", "https://"}) {
    EXPECT_EQ(error_of([&] { parse_server_address(bad); }),
              "That Pinroll address doesn't look right.")
        << bad;
  }
}

TEST_F(PinrollClient, RequestCodePostsTheEmailUnchanged) {
  web.on("pinroll.example.com", "/api/auth/request",
         [](const Request&, Response& res) { res.status = 204; });
  // The address is trimmed and cut to its origin, but the email keeps its spaces and capitals: it
  // is sent as typed.
  request_code(" http://pinroll.example.com/app ", " Me@Example.com ");
  const Request* req = web.last("pinroll.example.com", "/api/auth/request");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(json::parse(req->body), (json{{"email", " Me@Example.com "}}));
  EXPECT_EQ(req->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req->get_header_value("User-Agent"), "Quiplocker/0.1 (Pinroll import)");
  EXPECT_FALSE(session.get());
}

// The service's own words are shown when the body is JSON with a text under "error". Otherwise the
// message is built from the status and its standard phrase: the 429 body parses, but 5 is not a
// text.
TEST_F(PinrollClient, ServiceErrorTexts) {
  const struct {
    int status;
    const char* body;
    const char* type;
    const char* text;
  } cases[] = {
      {400, R"({"error":"That code has expired."})", "application/json", "That code has expired."},
      {400, "<html>bad</html>", "text/html", "Pinroll said 400 Bad Request"},
      {429, R"({"error":5})", "application/json", "Pinroll said 429 Too Many Requests"},
      {503, "", "text/plain", "Pinroll said 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    web.on("pinroll.example.com", "/api/auth/request", [&](const Request&, Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.type);
    });
    EXPECT_EQ(error_of([&] { request_code(kServer, "a@b.c"); }), c.text) << c.status;
  }
}

// The cookie is picked by name among several and its value ends at the first semicolon, so Path,
// HttpOnly and Secure are not kept. The session's base is the origin without /x.
TEST_F(PinrollClient, VerifyTakesTheSessionPairOnly) {
  serve_verify({"other=1; Path=/", "pinroll_session=abc123; Path=/; HttpOnly; Secure"});
  const json reply = verify(session, "http://pinroll.example.com/x", "a@b.c", "123456");
  EXPECT_EQ(reply, (json{{"user", {{"id", "u1"}}}}));
  const auto s = session.get();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base, "http://pinroll.example.com");
  EXPECT_EQ(s->cookie, "abc123");
  EXPECT_EQ(json::parse(web.last("pinroll.example.com", "/api/auth/verify")->body),
            (json{{"email", "a@b.c"}, {"code", "123456"}}));
}

// An empty value still starts a session, the cookie name is matched with its case, and a value
// with non-ASCII bytes is passed over in favour of a later usable one.
TEST_F(PinrollClient, VerifyCookieVariants) {
  const struct {
    std::vector<std::string> cookies;
    const char* value;  // nullptr: no session started
  } cases[] = {
      {{"pinroll_session="}, ""},
      {{"Pinroll_Session=abc"}, nullptr},
      {{"pinroll_session=caf\xC3\xA9", "pinroll_session=plain"}, "plain"},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    // Without this the session of an earlier row would survive a failed sign-in and break the
    // check that none was started.
    session.clear();
    serve_verify(c.cookies);
    if (c.value == nullptr) {
      EXPECT_EQ(error_of([&] { verify(session, kServer, "a@b.c", "1"); }),
                "Pinroll didn't start a session.");
      EXPECT_FALSE(session.get());
    } else {
      verify(session, kServer, "a@b.c", "1");
      ASSERT_TRUE(session.get());
      EXPECT_EQ(session.get()->cookie, c.value);
    }
  }
}

TEST_F(PinrollClient, VerifyWithABodyThatIsNotJsonStillSignsIn) {
  serve_verify({"pinroll_session=s1"}, "<html>welcome</html>", "text/html");
  EXPECT_EQ(verify(session, kServer, "a@b.c", "1"), json(nullptr));
  EXPECT_EQ(session.get()->cookie, "s1");
}

// The body is well-formed JSON, but 100,000 arrays deep. With 200 the reply is null and the
// session starts; with 400 the message falls back to the status, and s1 stays although the refusal
// carried s2.
TEST_F(PinrollClient, VerifyWithABodyNestedTooDeeplySignsInWithoutIt) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  serve_verify({"pinroll_session=s1"}, R"({"user":)" + deep + "}", "application/json");
  EXPECT_EQ(verify(session, kServer, "a@b.c", "1"), json(nullptr));
  EXPECT_EQ(session.get()->cookie, "s1");
  serve_verify({"pinroll_session=s2"}, deep, "application/json", 400);
  EXPECT_EQ(error_of([&] { verify(session, kServer, "a@b.c", "1"); }),
            "Pinroll said 400 Bad Request");
  EXPECT_EQ(session.get()->cookie, "s1");
}

// The status counts before the cookie: a 400 that also sets pinroll_session must not replace the
// session in use, whether or not its body explains the refusal.
TEST_F(PinrollClient, RefusedSignInKeepsTheEarlierSession) {
  adopt(session, kServer, "old");
  serve_verify({"pinroll_session=new"}, R"({"error":"Wrong code."})", "application/json", 400);
  EXPECT_EQ(error_of([&] { verify(session, kServer, "a@b.c", "1"); }), "Wrong code.");
  serve_verify({"pinroll_session=new"}, "<html>no</html>", "text/html", 400);
  EXPECT_EQ(error_of([&] { verify(session, kServer, "a@b.c", "1"); }),
            "Pinroll said 400 Bad Request");
  EXPECT_EQ(session.get()->cookie, "old");
}

TEST_F(PinrollClient, GetSendsTheCookieToTheSessionOrigin) {
  web.on("pinroll.example.com", "/api/collections", [](const Request&, Response& res) {
    // The length is given because the bytes contain a NUL; a plain C string would end after four
    // of the ten.
    res.set_content(std::string("\x89PNG\0bytes", 10), "image/png");
  });
  adopt(session, "  http://pinroll.example.com/login  ", "  tok-1  ");
  EXPECT_EQ(get(session, "/api/collections"), std::string("\x89PNG\0bytes", 10));
  const Request* req = web.last("pinroll.example.com", "/api/collections");
  EXPECT_EQ(req->get_header_value("cookie"), "pinroll_session=tok-1");
  EXPECT_EQ(req->get_header_value("User-Agent"), "Quiplocker/0.1 (Pinroll import)");
}

TEST_F(PinrollClient, GetRefusals) {
  // This path is bad too, yet the missing session is what gets reported: that check comes first.
  EXPECT_EQ(error_of([&] { get(session, "api/x"); }), "Sign in to Pinroll first.");
  adopt(session, kServer, "t");
  // A path must start with a single slash. Two slashes, or a slash and a backslash, can be read as
  // the start of a host name, which would take the cookie to another server.
  for (const char* path :
       {"api/collections", "", "//other.example.com/x", "/\\other.example.com/x"}) {
    EXPECT_EQ(error_of([&] { get(session, path); }), "bad path") << path;
  }
  EXPECT_EQ(web.hits("other.example.com", "/x"), 0);
  web.on("pinroll.example.com", "/api/me", [](const Request&, Response& res) {
    res.status = 401;
    res.set_content(R"({"error":"Session expired."})", "application/json");
  });
  EXPECT_EQ(error_of([&] { get(session, "/api/me"); }), "Session expired.");
  EXPECT_TRUE(session.get());  // a refused read does not sign out
  forget(session);
  EXPECT_FALSE(session.get());
  forget(session);
  EXPECT_EQ(error_of([&] { get(session, "/api/me"); }), "Sign in to Pinroll first.");
}

// A redirect within the host is followed, as /api/here to /api/there shows; one to another host
// ends in an error before that host is asked, and the error text must not contain the cookie.
TEST_F(PinrollClient, RedirectsNeverLeaveTheServiceHost) {
  web.on("pinroll.example.com", "/api/moved", [](const Request&, Response& res) {
    res.status = 302;
    res.set_header("Location", "http://other.example.com/steal");
  });
  web.on("pinroll.example.com", "/api/here", [](const Request&, Response& res) {
    res.status = 301;
    res.set_header("Location", "/api/there");
  });
  web.on("pinroll.example.com", "/api/there",
         [](const Request&, Response& res) { res.set_content("ok", "text/plain"); });
  adopt(session, kServer, "secret-cookie");
  const std::string text = error_of([&] { get(session, "/api/moved"); });
  EXPECT_EQ(text, "Couldn't reach Pinroll: redirect to another host refused");
  EXPECT_EQ(text.find("secret-cookie"), std::string::npos);
  EXPECT_EQ(web.hits("other.example.com", "/steal"), 0);
  EXPECT_EQ(get(session, "/api/here"), "ok");
  // 307 repeats the POST with its body, so following it would hand the email and the code to the
  // other host.
  web.on("pinroll.example.com", "/api/auth/verify", [](const Request&, Response& res) {
    res.status = 307;
    res.set_header("Location", "https://other.example.com/api/auth/verify");
  });
  EXPECT_EQ(error_of([&] { verify(session, kServer, "a@b.c", "1"); }),
            "Couldn't reach Pinroll: redirect to another host refused");
}

// adopt takes these values without complaint; the refusal comes in get, before a request goes out.
// A CR LF inside the value would otherwise end the Cookie header and begin a new one.
TEST_F(PinrollClient, CookieWithControlCharactersIsNeverSent) {
  web.on("pinroll.example.com", "/api/x",
         [](const Request&, Response& res) { res.set_content("ok", "text/plain"); });
  for (const char* cookie : {"a\r\nX-Injected: 1", "a\nb", "a\x7f"}) {
    adopt(session, kServer, cookie);
    const std::string text = error_of([&] { get(session, "/api/x"); });
    EXPECT_EQ(text, "Couldn't reach Pinroll: invalid header value");
  }
  EXPECT_EQ(web.hits("pinroll.example.com", "/api/x"), 0);
}

// The reason after the colon is left open, so the test compares the prefix alone: rfind from
// position 0 can match only at index 0 and returns npos otherwise.
TEST_F(PinrollClient, UnreachableService) {
  // Nothing listens on port 9 of this machine.
  EXPECT_EQ(error_of([&] {
              request_code("http://127.0.0.1:9", "a@b.c");
            }).rfind("Couldn't reach Pinroll: ", 0),
            0u);
}

}  // namespace
}  // namespace ql::pinroll
