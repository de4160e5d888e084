/*
 * Signs in to a Pinroll service by an emailed code and fetches from it with the session cookie.
 * request_code asks for the code and verify trades it for a cookie, which goes into the Session
 * with the service's origin; adopt stores a cookie the caller already has. get needs one of these
 * to have run, and sends the cookie to the stored origin. Failures reach the caller as
 * CommandError, with the service's own message where its reply gives one.
 */
#include "pinroll/client.hpp"

#include <fmt/format.h>

#include <optional>

#include "collect/http.hpp"
#include "collect/url.hpp"
#include "ipc/call.hpp"
#include "util/json.hpp"
#include "util/media_names.hpp"
#include "util/text.hpp"

namespace ql::pinroll {
namespace {

namespace http = collect::http;
using ipc::CommandError;
using nlohmann::json;

constexpr std::string_view kCookiePrefix = "pinroll_session=";
constexpr std::string_view kBadAddress = "That Pinroll address doesn't look right.";

// One client per command: its own agent, 60 s for each whole request, and
// no redirect that would leave the service's origin.
http::Request service_request(std::string method, std::string url) {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.user_agent = "Quiplocker/0.1 (Pinroll import)";
  r.timeout = std::chrono::seconds(60);
  r.max_redirects = 10;
  r.same_origin_only = true;
  r.max_body = util::kMaxMediaBytes;
  return r;
}

http::Request json_post(const std::string& url, const json& body) {
  http::Request r = service_request("POST", url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = util::json_text(body);
  return r;
}

std::string reach_error(std::string_view client_error) {
  return "Couldn't reach Pinroll: " + std::string(client_error);
}

// Takes the text of a string "error" member from a JSON object, and otherwise falls back to the
// status. A null reply, or one whose body was not read, goes straight to the fallback.
std::string check_service_reply(long status, const http::Response* reply) {
  if (reply != nullptr && reply->body_read) {
    const json body = util::parse_json_or_discarded(reply->body);
    if (body.is_object()) {
      const auto it = body.find("error");
      if (it != body.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return fmt::format("Pinroll said {}", http::status_text(status));
}

bool ok_status(long status) {
  return status >= 200 && status <= 299;
}

// The first set-cookie value that is visible ASCII and starts the session.
std::optional<std::string> session_cookie(const http::Head& head) {
  for (const std::string& value : head.all("set-cookie")) {
    bool visible = true;
    for (const char ch : value) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 || c > 0x7E) && c != '\t') visible = false;
    }
    if (!visible || value.rfind(kCookiePrefix, 0) != 0) continue;
    // "pinroll_session=abc; Path=/" gives "abc". Without a semicolon find returns npos, and substr
    // then takes the whole value.
    const std::string pair = value.substr(0, value.find(';'));
    return pair.substr(kCookiePrefix.size());
  }
  return std::nullopt;
}

}  // namespace

std::string parse_server_address(std::string_view server) {
  const auto url = collect::parse_url(util::trim_white_space(server));
  if (!url || !url->is_http()) throw CommandError(std::string(kBadAddress));
  // Only the origin is kept, so a path typed after the host is dropped. The callers append paths
  // that start with a slash, and get compares later origins with this same form.
  return url->origin();
}

void request_code(std::string_view server, const std::string& email) {
  const std::string base = parse_server_address(server);
  http::Request req = json_post(base + "/api/auth/request", json{{"email", email}});
  // The body matters only when it may explain a refusal; on success the status is enough.
  req.want_body = [](const http::Head& head) { return !ok_status(head.status); };
  long status = 0;
  std::optional<http::Response> reply;
  try {
    reply = http::fetch(req);
    status = reply->status;
  } catch (const http::Failure& e) {
    throw CommandError(reach_error(e.what()));
  }
  if (!ok_status(status)) throw CommandError(check_service_reply(status, &*reply));
}

json verify(Session& session, std::string_view server, const std::string& email,
            const std::string& code) {
  const std::string base = parse_server_address(server);
  http::Request req = json_post(base + "/api/auth/verify", json{{"email", email}, {"code", code}});
  // Stays empty until a head arrives, which tells a service that was never reached from a reply
  // that broke off later.
  std::optional<long> head_status;
  bool signed_in = false;
  // The session is replaced as soon as the reply's head carries it, before
  // the body is read.
  req.want_body = [&](const http::Head& head) {
    head_status = head.status;
    // The body of a refusal is still wanted, for the message check_service_reply looks for in it.
    if (!ok_status(head.status)) return true;
    const auto cookie = session_cookie(head);
    // Without a cookie there is no sign-in to report, so the body is not read and the code after
    // the fetch throws.
    if (!cookie) return false;
    session.set(SessionData{base, *cookie});
    signed_in = true;
    return true;
  };
  http::Response reply;
  try {
    reply = http::fetch(req);
  } catch (const http::Failure& e) {
    if (signed_in) return nullptr;  // the body broke off: signed in, no value
    if (head_status && !ok_status(*head_status)) {
      // The body broke off and any message in it is lost, so the null reply leaves the status as
      // the text.
      throw CommandError(check_service_reply(*head_status, nullptr));
    }
    if (head_status) throw CommandError("Pinroll didn't start a session.");
    throw CommandError(reach_error(e.what()));
  }
  if (!ok_status(reply.status)) throw CommandError(check_service_reply(reply.status, &reply));
  if (!signed_in) {
    // A head over the body limit skips the callback; look at it here.
    const auto cookie = session_cookie(reply);
    if (!cookie) throw CommandError("Pinroll didn't start a session.");
    session.set(SessionData{base, *cookie});
  }
  // From here on the sign-in stands: a body that was not read or is not JSON gives null, not an
  // error.
  if (!reply.body_read) return nullptr;
  const json body = util::parse_json_or_discarded(reply.body);
  return body.is_discarded() ? json(nullptr) : body;
}

// Nothing is sent here, so a cookie the service does not accept shows only at the next get. The
// value is stored without its name, since get puts kCookiePrefix in front.
void adopt(Session& session, std::string_view server, std::string_view cookie) {
  const std::string base = parse_server_address(server);
  session.set(SessionData{base, std::string(util::trim_white_space(cookie))});
}

std::string get(Session& session, std::string_view path) {
  const auto copy = session.get();
  if (!copy) throw CommandError("Sign in to Pinroll first.");
  // Without the leading slash the path would run on into the host: host a.b with path ".c" would
  // become a.b.c.
  if (path.empty() || path.front() != '/') throw CommandError("bad path");
  // The path is appended to the origin; one that would name another host
  // ("//host/…") or that parses to another origin is refused.
  if (path.size() >= 2 && (path[1] == '/' || path[1] == '\\')) throw CommandError("bad path");
  const std::string joined = copy->base + std::string(path);
  const auto url = collect::parse_url(joined);
  if (!url || url->origin() != copy->base) throw CommandError("bad path");

  http::Request req = service_request("GET", joined);
  req.headers.emplace_back("cookie", std::string(kCookiePrefix) + copy->cookie);
  std::optional<long> head_status;
  req.want_body = [&](const http::Head& head) {
    head_status = head.status;
    return true;
  };
  http::Response reply;
  try {
    reply = http::fetch(req);
  } catch (const http::Failure& e) {
    // No head means the service was not reached; a head with a bad status is reported by that
    // status, since its body is lost.
    if (!head_status) throw CommandError(reach_error(e.what()));
    if (!ok_status(*head_status)) throw CommandError(check_service_reply(*head_status, nullptr));
    throw CommandError(e.what());  // the body broke off
  }
  if (!ok_status(reply.status)) throw CommandError(check_service_reply(reply.status, &reply));
  // Here the body is the result, so one left unread is an error, where verify gives null. The size
  // in the message is plain text and does not follow util::kMaxMediaBytes.
  if (!reply.body_read) throw CommandError("the reply is larger than 200 MiB");
  return std::move(reply.body);
}

// Clears the session on this side only; no request tells the service.
void forget(Session& session) {
  session.clear();
}

}  // namespace ql::pinroll
