/*
 * Moves media bytes between the page, the library's folders and paths the user chose. Uploads
 * arrive as a raw body with their details in headers, while the other commands take JSON arguments
 * and look up the meme first. Failures leave either as an error answer or as an exception, and
 * open descriptors are owned by UniqueFd, so both ways close them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "ipc/args.hpp"
#include "ipc/raw.hpp"
#include "media/fileio.hpp"
#include "media/meme_files.hpp"
#include "media/render_outputs.hpp"
#include "media/sha256.hpp"
#include "util/file.hpp"
#include "util/media_names.hpp"
#include "util/utf8.hpp"

namespace ql::app {

namespace fs = std::filesystem;

namespace {

// Linux paths may hold any bytes but JSON text must be UTF-8, so invalid bytes are replaced in the
// answer.
ipc::Answer path_answer(const fs::path& path) {
  return ipc::Answer::json(ipc::Json(util::utf8_lossy(path.string())));
}

// A signed 64-bit decimal: digits with an optional leading sign.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  // "-5" gives -5 and "+640" gives 640, while "", "+", "12px" and "9223372036854775808", one past
  // the largest value, give nullopt.
  std::size_t start = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) start = 1;
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // from_chars accepts a minus sign but no plus.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Creates or truncates `dest` (no folder is created) and fills it.
template <class Fill>
void write_to(const fs::path& dest, Fill fill) {
  util::UniqueFd fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) util::throw_errno();
  fill(fd.get());
  // Some file systems report a failed write only at close, so its result counts too. release gives
  // up ownership first, or the destructor would close the same number again.
  if (::close(fd.release()) != 0) util::throw_errno();
}

util::UniqueFd open_media(const AppState& state, const db::Meme& meme) {
  const fs::path path = media::media_path_of(state, meme);
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) util::throw_errno();
  return fd;
}

}  // namespace

// Stores the page's thumbnail under the meme's hash, then records its path and, if still unknown,
// the size. The file is written before the row changes, so a failed write never leaves the row
// naming it.
ipc::Answer cmd_save_thumb(App& app, const ipc::Call& call) {
  const std::string_view bytes = ipc::raw_body(call);
  const auto id = ipc::header_value(call, "x-id");
  if (!id) return ipc::Answer::error("missing id");
  const auto width = ipc::header_value(call, "x-width");
  const auto height = ipc::header_value(call, "x-height");
  AppState& state = app.state();
  auto conn = state.conn();
  const auto meme = db::get_meme(conn.db(), state.media_dir, *id);
  if (!meme) return ipc::Answer::error("No such meme");
  // The hash becomes a file name, so it must be plain hex before a path is built from it.
  if (!util::is_sha256_hex(meme->sha256)) return ipc::Answer::error("Invalid media file name");
  std::error_code ec;
  fs::create_directories(state.thumbs_dir, ec);
  if (ec) throw std::system_error(ec);
  const fs::path thumb = state.thumbs_dir / (meme->sha256 + ".webp");
  util::replace_file(thumb, bytes, {.durable = false});
  const std::string thumb_text = util::utf8_lossy(thumb.string());
  // One transaction covers both updates: if the size patch throws, the thumb path isn't committed
  // either.
  db::Transaction tx(conn.db());
  db::set_thumb(conn.db(), *id, thumb_text);
  // Needs both headers and never replaces a known width. A header that isn't a number leaves its
  // patch field empty.
  if (width && height && !meme->width) {
    db::MemePatch patch;
    patch.width = parse_i64(*width);
    patch.height = parse_i64(*height);
    db::apply_meme_patch(conn.db(), *id, patch, false);
  }
  tx.commit();
  return ipc::Answer::json(ipc::Json(thumb_text));
}

ipc::Answer cmd_drag_path(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const db::Meme meme = media::require_meme(app.state(), args.text("id"));
  return path_answer(media::export_meme_copy(app.state().temp_dir, meme));
}

ipc::Answer cmd_render_path(App& app, const ipc::Call& call) {
  const std::string_view bytes = ipc::raw_body(call);
  const std::string name = ipc::header_value(call, "x-name").value_or("meme");
  return path_answer(media::write_render_output(app.state().temp_dir, bytes, name));
}

ipc::Answer cmd_save_bytes(App& app, const ipc::Call& call) {
  const std::string_view bytes = ipc::raw_body(call);
  const auto path = ipc::header_value(call, "x-path");
  if (!path) return ipc::Answer::error("missing path");
  // chosen_path runs before write_to opens anything, so if it throws, no file has been created or
  // truncated.
  write_to(app.chosen_path(*path), [&](int fd) { util::write_all(fd, bytes); });
  return ipc::Answer::null();
}

ipc::Answer cmd_save_meme_as(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string id = args.text("id");
  const std::string dest = args.text("dest");
  const db::Meme meme = media::require_meme(app.state(), id);
  // The source is opened before the destination is truncated; a media file that can't be opened
  // leaves an existing destination as it was.
  util::UniqueFd in = open_media(app.state(), meme);
  write_to(app.chosen_path(dest), [&](int fd) { media::copy_fd(in.get(), fd); });
  return ipc::Answer::null();
}

ipc::Answer cmd_read_media(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const db::Meme meme = media::require_meme(app.state(), args.text("id"));
  util::UniqueFd in = open_media(app.state(), meme);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) util::throw_errno();
  std::string bytes;
  // The size is only a hint to avoid regrowing; the loop reads to the real end, even if the file
  // has changed length since.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    // Each read brings at most 65536 bytes: a file of 150000 can come as 65536, 65536 and 18928,
    // then 0 for the end. EINTR means a signal came before any data, so the read is repeated.
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      util::throw_errno();
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return ipc::Answer::bytes(std::move(bytes));
}

ipc::Answer cmd_reveal_meme(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const db::Meme meme = media::require_meme(app.state(), args.text("id"));
  desktop::FileReveal* reveal = app.desktop().reveal;
  if (reveal == nullptr) return ipc::Answer::error("Revealing files isn't available here.");
  reveal->reveal(media::media_path_of(app.state(), meme));
  return ipc::Answer::null();
}

}  // namespace ql::app
