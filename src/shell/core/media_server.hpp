// A loopback HTTP server from which the page's video elements stream the
// library's files. The engine's media player reads only http(s), blob, data
// and file addresses, never our asset scheme, and a blob copy holds a whole
// video in memory once per view; this server answers byte ranges from the
// file instead.
//
// What guards it, since any local program can connect to 127.0.0.1:
// - every address carries a random per-run token that only our page learns;
// - the Host header must name this very address (no DNS rebinding);
// - an Origin, when sent, must be the page's own;
// - the file must lie inside the asset scopes, as for asset://;
// - a request that carries a body is refused, and its connection closed,
//   before any of the body is read;
// - files go out with their image or video type (anything else as opaque
//   bytes), sandboxed and never sniffed, so none runs as a page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ql::shell {

class MediaServer {
 public:
  using Roots = std::function<std::vector<std::filesystem::path>()>;

  // `roots` is asked at every request: the scopes may not exist at start.
  MediaServer(Roots roots, std::string page_origin);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Binds 127.0.0.1 on a free port and serves on threads of its own.
  // False when no port could be had.
  bool start();
  void stop();

  // "http://127.0.0.1:<port>/<token>/": a file's address is this followed
  // by the same percent-encoded absolute path that an asset address holds.
  std::string base() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ql::shell
