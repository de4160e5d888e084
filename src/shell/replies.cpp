// How a scheme request gets its answer: a whole body or a stream, finished
// on the main thread, and the answer a call still owes.
#include "shell/internal.hpp"
#include "util/http_status.hpp"

namespace ql::shell {

namespace {

// The static phrase the scheme response keeps; a code without one answers "Error".
const char* reason_for(int status) {
  const auto phrase = util::http_reason_phrase(status);
  return phrase.empty() ? "Error" : phrase.data();
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const Headers& extra) {
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_request_with_stream(request, status, content_type, stream,
                             static_cast<gint64>(g_bytes_get_size(bytes)), extra);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_request_with_stream(WebKitURISchemeRequest* request, int status,
                                const std::string& content_type, GInputStream* stream, gint64 size,
                                const Headers& extra) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_for(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting headers replaces the type given above, so it goes in again.
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  for (const auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

PendingReply::PendingReply(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

PendingReply::~PendingReply() {
  // Dropped without an answer (a task that threw away its reply): say so
  // rather than leave the page waiting forever.
  if (!sent_.exchange(true)) {
    WebKitURISchemeRequest* r = request_;
    post_to_main([r] {
      finish_request(r, 400, "text/plain", "the call was dropped",
                     {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}});
      g_object_unref(r);
    });
    return;
  }
  WebKitURISchemeRequest* r = request_;
  post_to_main([r] { g_object_unref(r); });
}

void PendingReply::send(HttpAnswer answer, Headers extra) {
  if (sent_.exchange(true)) return;
  extra.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  g_object_ref(request_);
  WebKitURISchemeRequest* r = request_;
  post_to_main([r, answer = std::move(answer), extra = std::move(extra)]() mutable {
    finish_request(r, answer.status, answer.content_type, std::move(answer.body), extra);
    g_object_unref(r);
  });
}

}  // namespace ql::shell
