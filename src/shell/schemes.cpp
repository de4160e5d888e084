// The three schemes: app:// (the embedded page), ipc:// (commands and
// extension operations) and asset:// (local files inside the scopes).
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ipc/args.hpp"
#include "shell/core/assets.hpp"
#include "shell/core/scope.hpp"
#include "shell/internal.hpp"
#include "util/json.hpp"

namespace ql::shell {

namespace {

// For answers given straight to finish_request. PendingReply::send appends its own
// Access-Control-Allow-Origin, so passing these headers there as well would put that header in
// twice.
const Headers& cors() {
  static const Headers h = {
      {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
      {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"}};
  return h;
}

// An absent header gives nullopt, not an empty string. on_ipc_request relies on the difference: a
// missing Origin is let past the origin comparison, while one that is present must match.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (h == nullptr) return std::nullopt;
  const char* v = soup_message_headers_get_one(h, name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (h == nullptr) return out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, h);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
  return out;
}

// Reads the body in steps of 1 MiB until a step comes back short. A body of 2.5 MiB takes three
// steps; one of exactly 1 MiB takes a second step that gets 0 bytes and ends the loop.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  constexpr gsize kChunk = 1 << 20;
  for (;;) {
    const std::size_t old = body.size();
    // Grow first, then take data(): resizing may move the buffer. The resize after the read cuts
    // off the part that was not filled.
    body.resize(old + kChunk);
    gsize got = 0;
    const gboolean ok =
        g_input_stream_read_all(stream, body.data() + old, kChunk, &got, nullptr, nullptr);
    body.resize(old + got);
    if (!ok || got < kChunk) break;
  }
  // The getter hands over its own reference to the stream, so it is released here.
  g_object_unref(stream);
  return body;
}

// --- app:// ---------------------------------------------------------------

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find_asset(path);
  if (asset == nullptr) {
    finish_request(request, 404, "text/plain", "Not found", {});
    return;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    finish_request(request, 500, "text/plain", "A built-in file is damaged", {});
    return;
  }
  // Only the part before the semicolon is sent: "text/html; charset=utf-8" becomes "text/html".
  // With no semicolon, find gives npos and the whole type stays.
  const std::string type(content_type_for(path));
  finish_request(request, 200, type.substr(0, type.find(';')), std::move(*bytes), {});
}

// --- asset:// -------------------------------------------------------------

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = the_shell();
  Headers headers = cors();
  if (!shell.app) {
    finish_request(request, 403, "text/plain", "Forbidden", headers);
    return;
  }
  const auto& st = shell.app->state();
  const auto file = resolve_in_scope(webkit_uri_scheme_request_get_path(request),
                                     {st.media_dir, st.thumbs_dir, st.temp_dir});
  if (!file) {
    finish_request(request, 403, "text/plain", "Forbidden", headers);
    return;
  }
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    // The text is taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    finish_request(request, 404, "text/plain", why, headers);
    return;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::string type(content_type_for(*file));
  headers.emplace_back("Accept-Ranges", "bytes");
  const ByteRange range = parse_range(request_header(request, "Range").value_or(""), size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    ::close(fd);
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_request(request, 416, "text/plain", "Range Not Satisfiable", headers);
    return;
  }
  // No close on this path: the TRUE passed with fd makes the stream its owner, and the stream
  // closes it when it is done.
  if (range.kind == ByteRange::Kind::Whole) {
    // Streamed from the file, not read into memory first.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    finish_request_with_stream(request, 200, type, stream, static_cast<gint64>(size), headers);
    g_object_unref(stream);
    return;
  }
  std::string part(range.length, '\0');
  std::size_t got = 0;
  // pread may return fewer bytes than asked for, so the loop goes on from start + got. A signal
  // means another try; 0 means the file ended early, perhaps cut since fstat, and the part is then
  // trimmed to what was read.
  while (got < part.size()) {
    const ssize_t n =
        ::pread(fd, part.data() + got, part.size() - got, static_cast<off_t>(range.start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  part.resize(got);
  // The end of a Content-Range is inclusive, hence the minus one: 500 bytes read from offset 500
  // of a 1000-byte file give "bytes 500-999/1000". It is built from got, so it matches the body
  // sent and not the length asked for.
  headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                            std::to_string(range.start + got - (got ? 1 : 0)) +
                                            "/" + std::to_string(size));
  finish_request(request, 206, type, std::move(part), headers);
}

// --- ipc:// ---------------------------------------------------------------

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = the_shell();
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  // The preflight is answered before the checks below, since its method is not POST and it would
  // otherwise end in a refusal. The header names it asks about are echoed back, and the engine may
  // keep the answer for 600 seconds.
  if (method == "OPTIONS") {
    Headers h = cors();
    h.emplace_back("Access-Control-Allow-Methods", "POST");
    h.emplace_back(
        "Access-Control-Allow-Headers",
        request_header(request, "Access-Control-Request-Headers").value_or("content-type"));
    h.emplace_back("Access-Control-Max-Age", "600");
    finish_request(request, 204, "text/plain", "", h);
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // Views made by on_automation_view are not put in shell.windows, so they are refused below.
  ShellWindow* w = shell.windows.find(view);
  const auto origin = request_header(request, "Origin");
  // Only our two views, while they show our origin, reach the back end.
  if (w == nullptr || !shows_app_origin(view) || (origin && *origin != kAppOrigin)) {
    finish_request(request, 403, "text/plain", "Refused: only Quiplocker's own windows may call it",
                   cors());
    return;
  }
  if (method != "POST") {
    finish_request(request, 400, "text/plain", "Calls are made with POST", cors());
    return;
  }
  auto name = call_name_from_path(webkit_uri_scheme_request_get_path(request));
  // From here on each answer must go through reply, not finish_request, or the request could be
  // finished twice. It holds a reference to the request, and if the last copy goes away unsent,
  // its destructor answers 400.
  auto reply = std::make_shared<PendingReply>(request);
  if (!name) {
    reply->send(error_answer(400, "bad command name"));
    return;
  }
  const std::string content_type = request_header(request, "Content-Type").value_or("");
  std::string body = read_body(request);

  // Tested before shell.app, so these operations are passed on even while the app does not exist
  // yet. An empty body counts as an object with no arguments.
  if (name->rfind("plugin:", 0) == 0) {
    ipc::Json args = ipc::Json::object();
    if (!body.empty()) {
      args = util::parse_json_or_discarded(body);
      if (args.is_discarded()) {
        reply->send(error_answer(400, "the arguments are not JSON"));
        return;
      }
    }
    handle_plugin(shell, *w, *name, args, reply);
    return;
  }
  if (!shell.app) {
    reply->send(error_answer(400, "Quiplocker is still starting"));
    return;
  }
  // Declared outside the try so that only a failure to build the call turns into a 400; dispatch
  // runs outside it.
  ipc::Call call;
  try {
    call = make_call(*name, content_type, request_headers(request), std::move(body), w->label);
  } catch (const std::exception& e) {
    reply->send(error_answer(400, e.what()));
    return;
  }
  // The callback holds its own copy of reply, which keeps the request alive if the answer comes
  // after this function has returned.
  const bool handled = shell.app->dispatcher().dispatch(
      std::move(call), [reply](ipc::Answer a) { reply->send(to_http(a)); });
  // name was copied into the call, not moved, because it is still needed here.
  if (!handled) reply->send(not_found(*name));
}

}  // namespace

// Only the start of the address is compared, so the rest of it does not matter. A view with no
// address yet, or one shorter than the prefix, gives false.
bool shows_app_origin(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr && std::string_view(uri).substr(0, kAppPrefix.size()) == kAppPrefix;
}

// Needs shell.context, so run calls it after creating the context and before setup creates the
// windows. The handlers get no user data and reach the Shell through the_shell().
void register_schemes(Shell& shell) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  for (const char* scheme : {"app", "ipc", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(shell.context, "app", on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(shell.context, "ipc", on_ipc_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(shell.context, "asset", on_asset_request, nullptr,
                                         nullptr);
}

}  // namespace ql::shell
