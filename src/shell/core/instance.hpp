// The single-instance guard: the first process listens on a Unix socket in
// a folder only this user can reach; a second launch connects, sends its
// arguments, and exits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::shell {

struct InstanceMessage {
  std::vector<std::string> args;  // program path first
};

// Framing: "QLI1", u32 argument count, then per argument u32 length and its
// bytes, then u32 length and a working folder (little-endian). The folder
// is unused: it is written empty, so that an older instance, which wants
// it, still reads the message, and skipped when an older launch sends one.
// Bounded so that a hostile peer cannot make us allocate much.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxArgs = 4096;
std::string encode_message(const InstanceMessage& m);
// Nothing unless `bytes` is exactly one well-formed message.
std::optional<InstanceMessage> decode_message(std::string_view bytes);

// The socket's path: $XDG_RUNTIME_DIR/com.quiplocker.app.sock, or a private
// folder under the temp folder when there is no runtime folder. Throws when
// that folder is not ours or not private.
std::filesystem::path instance_socket_path();

class InstanceGuard {
 public:
  enum class Role { First, Handed };
  // Connects to a running instance and hands `message` over (Handed), or
  // becomes the first instance and listens (First). A stale socket left by
  // a crash is replaced. Throws std::runtime_error on system failures.
  Role acquire(const std::filesystem::path& socket, const InstanceMessage& message);

  // The listening socket's descriptor (First only), for the main loop.
  int fd() const { return fd_; }
  // Accepts one peer and reads its message; nothing when the peer is
  // another user or sends something malformed. Never blocks for long: the
  // peer gets two seconds.
  std::optional<InstanceMessage> accept_one();
  // Closes and removes the socket (before exit or restart).
  void release();
  ~InstanceGuard() { release(); }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace ql::shell
