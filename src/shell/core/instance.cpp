/*
 * Makes one process per user the owner of a Unix socket and passes the arguments of later launches
 * to it. acquire connects first and binds only when nobody answers, so its result tells the caller
 * whether it now listens or has already handed its message over. accept_one is the receiving half:
 * it reads until the sender closes and gives the bytes to decode_message, which undoes
 * encode_message. fd_ and path_ are set together once listening succeeds, and release needs both
 * to close and unlink.
 */
#include "shell/core/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "util/xdg.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

// Lowest byte first whatever the host's byte order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Consumes its four bytes only on success; a shorter view is left untouched.
bool get_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool get_text(std::string_view& in, std::string& out) {
  std::uint32_t n = 0;
  // The length comes from the peer, so it is checked against what remains: substr would quietly
  // shorten the text, and remove_prefix past the end is undefined.
  if (!get_u32(in, n) || n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un address(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string s = path.string();
  // The terminating zero must fit too, hence >=: with Linux's 108-byte sun_path the longest path
  // is 107 characters.
  if (s.size() >= sizeof(a.sun_path)) throw std::runtime_error("socket path too long: " + s);
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return a;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process. send may take only part of the data, so the loop advances by what it took.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A folder that exists, is a real folder (not a link), belongs to us and is
// closed to others.
void check_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    throw std::runtime_error(dir.string() + " is not a private folder of this user");
  }
}

}  // namespace

// The single argument "ab" makes 18 bytes: 4 of tag, 4 of count, 4 of length, 2 of text and 4 for
// the empty folder.
std::string encode_message(const InstanceMessage& m) {
  std::string out = "QLI1";
  put_u32(out, static_cast<std::uint32_t>(m.args.size()));
  for (const auto& a : m.args) {
    put_u32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  put_u32(out, 0);  // the unused folder
  return out;
}

std::optional<InstanceMessage> decode_message(std::string_view in) {
  if (in.size() > kMaxMessageBytes || in.substr(0, 4) != "QLI1") return std::nullopt;
  in.remove_prefix(4);
  std::uint32_t count = 0;
  if (!get_u32(in, count) || count > kMaxArgs) return std::nullopt;
  InstanceMessage m;
  m.args.resize(count);
  for (auto& a : m.args) {
    if (!get_text(in, a)) return std::nullopt;
  }
  std::string folder;
  if (!get_text(in, folder) || !in.empty()) return std::nullopt;
  return m;
}

fs::path instance_socket_path() {
  if (auto runtime = util::xdg_runtime_dir()) {
    check_private_dir(*runtime);
    return *runtime / "com.quiplocker.app.sock";
  }
  const fs::path dir = fs::temp_directory_path() / ("quiplocker-" + std::to_string(::getuid()));
  // A folder that already exists may have been made by someone else, so check_private_dir judges
  // it either way.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + dir.string());
  check_private_dir(dir);
  return dir / "instance.sock";
}

InstanceGuard::Role InstanceGuard::acquire(const fs::path& socket_path,
                                           const InstanceMessage& message) {
  const sockaddr_un addr = address(socket_path);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) fail("socket");
    if (::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // Only hand our arguments to a process of our own user.
      ucred cred{};
      socklen_t len = sizeof cred;
      const bool ours =
          ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
      const bool sent = ours && write_all(c, encode_message(message));
      ::close(c);
      if (!ours) throw std::runtime_error("the single-instance socket belongs to another user");
      if (sent) return Role::Handed;
      // The peer went away before taking the whole message, so the next round connects again or
      // takes its place.
      continue;
    }
    // close may change errno, so the result of connect is saved first.
    const int err = errno;
    ::close(c);
    if (err != ECONNREFUSED && err != ENOENT) {
      errno = err;
      fail("cannot reach the running instance");
    }
    // bind fails with EADDRINUSE while the file exists, even with no listener behind it.
    if (err == ECONNREFUSED) ::unlink(socket_path.c_str());  // left over by a crash

    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) fail("socket");
    // bind creates the socket file under the umask, so this keeps group and others out from the
    // start. The umask belongs to the whole process and is put back at once.
    const mode_t old = ::umask(077);
    const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound == 0 && ::listen(s, 16) == 0) {
      fd_ = s;
      path_ = socket_path;
      return Role::First;
    }
    const int bind_err = errno;
    ::close(s);
    if (bind_err != EADDRINUSE) {
      errno = bind_err;
      fail("cannot listen on " + socket_path.string());
    }
    // Another instance won the race: try to hand over to it.
  }
  throw std::runtime_error("cannot settle which instance runs");
}

std::optional<InstanceMessage> InstanceGuard::accept_one() {
  if (fd_ < 0) return std::nullopt;
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, 2000) <= 0) return std::nullopt;
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(c);
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    pollfd p{c, POLLIN, 0};
    // The accepted socket is blocking, so each read waits here first. Timeout, end of stream and
    // read errors all end the loop alike, and decode_message rejects an incomplete message.
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::read(c, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxMessageBytes) break;
  }
  ::close(c);
  return decode_message(data);
}

void InstanceGuard::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second call, such as the destructor's, do nothing. A guard that handed over never
    // set fd_, so it leaves the running instance's socket file alone.
    fd_ = -1;
    ::unlink(path_.c_str());
  }
}

}  // namespace ql::shell
