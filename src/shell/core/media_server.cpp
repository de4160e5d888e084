#include "shell/core/media_server.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "shell/core/scope.hpp"

namespace ql::shell {

namespace {

constexpr std::size_t kTokenBytes = 16;
// What one response holds in memory at a time.
constexpr std::size_t kChunk = 256 << 10;

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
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

  void serve(SoupServerMessage* msg) {
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    // The page reads frames of these videos onto canvases, so it may read them.
    soup_message_headers_replace(out, "Access-Control-Allow-Origin", origin.c_str());
    // The network process would otherwise keep a copy of each video in its cache.
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");

    const std::string method = soup_server_message_get_method(msg);
    if (method != "GET" && method != "HEAD") return refuse(msg, 405, "Method Not Allowed");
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
    const std::string type(content_type_for(*file));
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
