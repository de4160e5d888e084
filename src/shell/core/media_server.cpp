#include "shell/core/media_server.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "media/detect.hpp"
#include "shell/core/scope.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace ql::shell {

namespace {

constexpr std::size_t kTokenBytes = 16;
// What one response holds in memory at a time.
constexpr std::size_t kChunk = 256 << 10;

// Empty when the system has no random bytes to give: the server then
// never starts.
std::string random_token() {
  try {
    return util::random_hex(kTokenBytes);
  } catch (const std::exception&) {
    return {};
  }
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The type a library file is served with: the accepted image or video type
// of its extension, as the meme records it. Anything else is opaque bytes,
// so nothing served from here is ever a document or a script.
std::string type_of_library_file(const std::filesystem::path& file) {
  std::string ext = util::ascii_lower(file.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  for (const auto& type : media::accepted_types()) {
    if (type.ext == ext) return std::string(type.mime);
  }
  return "application/octet-stream";
}

// True when the request announces a body. Nothing here takes one, and it is
// refused before a byte of it is read.
bool announces_body(SoupMessageHeaders* in) {
  switch (soup_message_headers_get_encoding(in)) {
    case SOUP_ENCODING_NONE:
      return false;
    case SOUP_ENCODING_CONTENT_LENGTH:
      return soup_message_headers_get_content_length(in) > 0;
    default:
      return true;
  }
}

int count_of(SoupMessageHeaders* in, std::string_view name) {
  int n = 0;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, in);
  const char* key = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &key, &value)) {
    if (g_ascii_strcasecmp(key, std::string(name).c_str()) == 0) ++n;
  }
  return n;
}

// Answers on a connection taken over from the library, whose request body
// is still unread, and closes it: the library would otherwise read the whole
// body (it keeps it in memory) before any answer, and read on forever when
// the body is an endless chunked stream.
void answer_and_close(GIOStream* stream, GSocket* socket, guint status, const char* reason) {
  const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                           "Content-Length: " +
                           std::to_string(std::strlen(reason)) + "\r\n" +
                           (status == 405 ? "Allow: GET, HEAD\r\n" : "") + "\r\n" + reason;
  GOutputStream* out = g_io_stream_get_output_stream(stream);
  gsize written = 0;
  g_output_stream_write_all(out, head.data(), head.size(), &written, nullptr, nullptr);
  // The answer goes out before the end of our side; what the client still
  // sends is not read.
  if (socket != nullptr) g_socket_shutdown(socket, FALSE, TRUE, nullptr);
  g_io_stream_close(stream, nullptr, nullptr);
}

// One response in flight: the file and how much of its range is still to go.
struct Stream {
  int fd = -1;
  std::uint64_t next = 0;
  std::uint64_t left = 0;
  ~Stream() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends the next piece of the range, or ends the body.
void append_next(SoupServerMessage* msg, Stream& s) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (s.left == 0) {
    soup_message_body_complete(body);
    return;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s.left, kChunk));
  auto* buffer = static_cast<char*>(g_malloc(want));
  ssize_t n = -1;
  do {
    n = ::pread(s.fd, buffer, want, static_cast<off_t>(s.next));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // The file shrank under us (library files are never rewritten in place):
    // zeros keep the promised length, so the connection still ends cleanly.
    std::memset(buffer, 0, want);
    n = static_cast<ssize_t>(want);
  }
  s.next += static_cast<std::uint64_t>(n);
  s.left -= static_cast<std::uint64_t>(n);
  soup_message_body_append(body, SOUP_MEMORY_TAKE, buffer, static_cast<gsize>(n));
}

}  // namespace

struct MediaServer::Impl {
  Roots roots;
  std::string origin;
  std::string token = random_token();
  std::mutex mutex;
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  int port = -1;

  static void refuse(SoupServerMessage* msg, guint status, const char* why) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, why, std::strlen(why));
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* /*path*/, GHashTable*,
                         gpointer data) {
    static_cast<Impl*>(data)->serve(msg);
  }

  // Every request is looked at once its headers are in, before its body.
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer) {
    g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), nullptr);
  }

  static void on_got_headers(SoupServerMessage* msg, gpointer) {
    if (!announces_body(soup_server_message_get_request_headers(msg))) return;
    const std::string_view method = soup_server_message_get_method(msg);
    const bool fetch = method == "GET" || method == "HEAD";
    GSocket* socket = soup_server_message_get_socket(msg);
    if (socket != nullptr) g_object_ref(socket);
    GIOStream* stream = soup_server_message_steal_connection(msg);
    if (stream != nullptr) {
      answer_and_close(stream, socket, fetch ? 413 : 405,
                       fetch ? "Content Too Large" : "Method Not Allowed");
      g_object_unref(stream);
    }
    if (socket != nullptr) g_object_unref(socket);
  }

  void serve(SoupServerMessage* msg) {
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    // The page reads frames of these videos onto canvases, so it may read them.
    soup_message_headers_replace(out, "Access-Control-Allow-Origin", origin.c_str());
    // The network process would otherwise keep a copy of each video in its cache.
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    // Opened as a page of its own, a file from here runs nothing.
    soup_message_headers_replace(out, "Content-Security-Policy", "sandbox");

    const std::string method = soup_server_message_get_method(msg);
    if (method != "GET" && method != "HEAD") {
      soup_message_headers_replace(out, "Allow", "GET, HEAD");
      return refuse(msg, 405, "Method Not Allowed");
    }
    // Two Host lines could each be read as the one that counts.
    if (count_of(in, "Host") != 1) return refuse(msg, 400, "Bad Request");
    const char* host = soup_message_headers_get_one(in, "Host");
    if (host == nullptr || std::string_view(host) != "127.0.0.1:" + std::to_string(port))
      return refuse(msg, 403, "Forbidden");
    const char* from = soup_message_headers_get_one(in, "Origin");
    if (from != nullptr && std::string_view(from) != origin) return refuse(msg, 403, "Forbidden");

    // "/<token>/<path>": the library has undone the escapes already, and
    // the scope check undoes them again, so a "%" left in a name is escaped.
    const char* decoded = g_uri_get_path(soup_server_message_get_uri(msg));
    std::string target;
    for (const char* c = decoded != nullptr ? decoded : ""; *c != '\0'; ++c) {
      if (*c == '%')
        target += "%25";
      else
        target += *c;
    }
    if (target.size() < 2 + 2 * kTokenBytes || target[0] != '/' ||
        target[1 + 2 * kTokenBytes] != '/' ||
        !same_secret(std::string_view(target).substr(1, 2 * kTokenBytes), token))
      return refuse(msg, 403, "Forbidden");
    const auto file =
        resolve_in_scope(std::string_view(target).substr(1 + 2 * kTokenBytes), roots());
    if (!file) return refuse(msg, 403, "Forbidden");

    auto stream = std::make_unique<Stream>();
    stream->fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (stream->fd < 0 || ::fstat(stream->fd, &info) != 0) return refuse(msg, 404, "Not Found");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::string type = type_of_library_file(*file);
    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    const char* asked = soup_message_headers_get_one(in, "Range");
    const ByteRange range = parse_range(asked != nullptr ? asked : "", size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
      soup_message_headers_replace(out, "Content-Range",
                                   ("bytes */" + std::to_string(size)).c_str());
      return refuse(msg, 416, "Range Not Satisfiable");
    }
    if (range.kind == ByteRange::Kind::Partial) {
      soup_server_message_set_status(msg, 206, nullptr);
      soup_message_headers_set_content_range(out, static_cast<goffset>(range.start),
                                             static_cast<goffset>(range.start + range.length - 1),
                                             static_cast<goffset>(size));
    } else {
      soup_server_message_set_status(msg, 200, nullptr);
    }
    soup_message_headers_set_content_type(out, type.c_str(), nullptr);
    soup_message_headers_set_content_length(out, static_cast<goffset>(range.length));
    if (method == "HEAD" || range.length == 0) return;

    // Streamed a piece at a time, each appended once the one before is written.
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    stream->next = range.start;
    stream->left = range.length;
    Stream* s = stream.release();
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                       append_next(m, *static_cast<Stream*>(data));
                     }),
                     s);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                       g_signal_handlers_disconnect_by_data(m, data);
                       delete static_cast<Stream*>(data);
                     }),
                     s);
    append_next(msg, *s);
  }
};

MediaServer::MediaServer(Roots roots, std::string page_origin) : impl_(std::make_unique<Impl>()) {
  impl_->roots = std::move(roots);
  impl_->origin = std::move(page_origin);
}

MediaServer::~MediaServer() {
  stop();
}

bool MediaServer::start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->thread.joinable()) return impl_->port > 0;
  if (impl_->token.empty()) return false;
  std::promise<int> bound;
  auto port = bound.get_future();
  // Its own thread and main context, so a busy window never holds up a video.
  impl_->thread = std::thread([impl = impl_.get(), &bound] {
    impl->context = g_main_context_new();
    g_main_context_push_thread_default(impl->context);
    impl->loop = g_main_loop_new(impl->context, FALSE);
    impl->server = soup_server_new("server-header", "", nullptr);
    soup_server_add_handler(impl->server, nullptr, &Impl::on_request, impl, nullptr);
    g_signal_connect(impl->server, "request-started", G_CALLBACK(&Impl::on_request_started),
                     nullptr);
    int got = -1;
    GError* error = nullptr;
    if (soup_server_listen_local(impl->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(impl->server);
      if (uris != nullptr) got = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    } else {
      g_clear_error(&error);
    }
    impl->port = got;
    bound.set_value(got);
    if (got > 0) g_main_loop_run(impl->loop);
    soup_server_disconnect(impl->server);
    g_clear_object(&impl->server);
    g_main_loop_unref(impl->loop);
    g_main_context_pop_thread_default(impl->context);
    g_main_context_unref(impl->context);
  });
  return port.get() > 0;
}

void MediaServer::stop() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->thread.joinable()) return;
  if (impl_->port > 0) {
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        impl_->loop);
  }
  impl_->thread.join();
  impl_->port = -1;
}

std::string MediaServer::base() const {
  if (impl_->port <= 0) return {};
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}

}  // namespace ql::shell
