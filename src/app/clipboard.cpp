/*
 * Moves memes, renders and text between the library and the desktop clipboard. The copy functions
 * first produce a file in temp_dir, then hand its path, and the bytes of a still picture, to
 * write_clipboard_file, and count a use only once that has succeeded. Reading runs the other way:
 * read_clipboard_content reduces what is offered to one ClipboardContent, trying files, then
 * pictures, then text, and read_clipboard saves that or throws the user's text. A Session follows
 * each successful open_clipboard at once, so returns and throws close the clipboard too.
 */
#include "app/clipboard.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "app/app.hpp"
#include "app/link_collector.hpp"
#include "db/titles.hpp"
#include "ipc/raw.hpp"
#include "media/fileio.hpp"
#include "media/ingest.hpp"
#include "media/render_outputs.hpp"
#include "util/media_names.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace ql::app {

using media::bmp_from_rgba;
using media::decode_bmp;
using media::decode_picture;
using media::decode_png;
using media::encode_png;
using media::Rgba;

namespace {

// A file that can't be opened gives nullopt, not an exception: copy_meme_to_clipboard then still
// offers the exported file, just without the picture targets.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

bool has_target(const std::vector<std::string>& targets, std::string_view name) {
  for (const auto& t : targets)
    if (t == name) return true;
  return false;
}

// Closes the clipboard on every way out of a scope.
struct Session {
  desktop::Clipboard& clipboard;
  bool open = true;
  // The flag lets a function close early by hand; the destructor then finds nothing left to do.
  void close() {
    if (open) clipboard.close();
    open = false;
  }
  ~Session() { close(); }
};

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  return "file://" + util::percent_encode_path(path.string());
}

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view text) {
  std::vector<std::filesystem::path> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    // One past the end is what stops the loop after the last line; text.size() would pass the
    // loop's test forever.
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line == "copy" || line == "cut") continue;
    if (!line.starts_with("file://")) continue;
    line.remove_prefix(7);
    // "file://host/path": only our own machine's files can be read.
    std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    line.remove_prefix(slash);
    const std::string decoded = *util::percent_decode(line);
    // A decoded NUL would end the path early in the C calls that open it, and so name another
    // file.
    if (decoded.find('\0') != std::string::npos) continue;
    out.emplace_back(decoded);
  }
  return out;
}

// With the defaults a busy clipboard is given up after 20 pauses of 25 ms, about half a second,
// and the calling thread sleeps through them.
bool open_clipboard(desktop::Clipboard& clipboard, int attempts, std::chrono::milliseconds pause) {
  for (int i = 0; i < attempts; ++i) {
    if (clipboard.open()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

void write_clipboard_file(desktop::Clipboard& clipboard, const std::filesystem::path& path,
                          std::optional<std::string_view> picture) {
  // The picture work is done before the clipboard is taken.
  std::optional<Rgba> pixels;
  std::string png;
  if (picture) {
    pixels = decode_picture(*picture);
    // A picture that doesn't decode, or can't be encoded again, leaves pixels empty, and the copy
    // goes on with the file targets alone.
    if (pixels) {
      try {
        png = encode_png(*pixels);
      } catch (const std::exception&) {
        pixels.reset();
      }
    }
  }
  // absolute can throw; here that still leaves the user's clipboard as it was, neither opened nor
  // cleared.
  std::string uri = file_uri(std::filesystem::absolute(path));
  if (!open_clipboard(clipboard)) throw ipc::CommandError(std::string(kBusyText));
  Session session{clipboard};
  clipboard.clear();
  auto put = [&](std::string_view target, std::string data) {
    if (!clipboard.put(target, std::move(data)))
      throw ipc::CommandError("Couldn't write to the clipboard");
  };
  // The same file is offered in two forms: a text/uri-list line ends in CRLF, while the gnome form
  // has the action word first and the URI on the next line.
  put("text/uri-list", uri + "\r\n");
  put("x-special/gnome-copied-files", "copy\n" + uri);
  if (pixels) {
    put("image/png", std::move(png));
    put("image/bmp", bmp_from_rgba(*pixels));
  }
  session.close();
}

void write_clipboard_text(desktop::Clipboard& clipboard, std::string_view text) {
  if (!open_clipboard(clipboard)) throw ipc::CommandError(std::string(kBusyText));
  Session session{clipboard};
  clipboard.clear();
  for (std::string_view target : {"UTF8_STRING", "text/plain;charset=utf-8"})
    if (!clipboard.put(target, std::string(text)))
      throw ipc::CommandError("Couldn't write to the clipboard");
  session.close();
}

// Uses up to three sessions, each closed before the next is opened: file lists and a ready PNG,
// then pictures that need decoding, then text. The later two ask for the targets again, because
// another program may have replaced the content in between. They wait at most 6 times 5 ms, about
// 30 ms, against half a second for the first.
ClipboardContent read_clipboard_content(desktop::Clipboard& clipboard) {
  using std::chrono::milliseconds;
  {
    if (!open_clipboard(clipboard)) return std::monostate{};
    Session session{clipboard};
    auto targets = clipboard.targets();
    for (std::string_view list : {"text/uri-list", "x-special/gnome-copied-files"}) {
      if (!has_target(targets, list)) continue;
      if (auto data = clipboard.get(list)) {
        auto paths = paths_from_uri_list(*data);
        // A list without a usable local file, such as one naming only other hosts, doesn't end the
        // search; the next list and then the picture get their turn.
        if (!paths.empty()) return CopiedFiles{std::move(paths)};
      }
    }
    // A PNG is handed on exactly as the other program wrote it; the session below would decode and
    // re-encode it.
    if (has_target(targets, "image/png"))
      if (auto data = clipboard.get("image/png"); data && !data->empty())
        return CopiedPicture{std::move(*data)};
  }
  // The picture reader: another session, a shorter wait.
  if (open_clipboard(clipboard, 6, milliseconds(5))) {
    Session session{clipboard};
    auto targets = clipboard.targets();
    std::optional<Rgba> pixels;
    if (has_target(targets, "image/png"))
      if (auto data = clipboard.get("image/png")) pixels = decode_png(*data);
    if (!pixels)
      for (std::string_view t : {"image/bmp", "image/x-bmp", "image/x-MS-bmp"})
        if (has_target(targets, t))
          if (auto data = clipboard.get(t); data && (pixels = decode_bmp(*data))) break;
    // The clipboard is given back before the encoding, which needs only the pixels. If encoding
    // fails, the text session below is still tried.
    session.close();
    if (pixels) {
      try {
        return CopiedPicture{encode_png(*pixels)};
      } catch (const std::exception&) {
      }
    }
  }
  if (open_clipboard(clipboard, 6, milliseconds(5))) {
    Session session{clipboard};
    auto targets = clipboard.targets();
    for (std::string_view t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"}) {
      if (!has_target(targets, t)) continue;
      if (auto data = clipboard.get(t)) {
        std::string text = std::move(*data);
        // Text ends at its first NUL, so "hi\0" is kept as "hi".
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        return CopiedText{util::utf8_lossy(text)};
      }
    }
  }
  return std::monostate{};
}

db::Meme find_meme(App& app, std::string_view id) {
  std::optional<db::Meme> meme;
  {
    // conn is held for the lookup only, so a caller such as copy_meme_to_clipboard can take it
    // again later without still holding this one.
    auto conn = app.state().conn();
    meme = db::get_meme(*conn, app.state().media_dir, id);
  }
  if (!meme) throw ipc::CommandError("No such meme");
  return std::move(*meme);
}

namespace {

desktop::Clipboard& require_clipboard(App& app) {
  if (!app.desktop().clipboard) throw ipc::CommandError(std::string(kBusyText));
  return *app.desktop().clipboard;
}

}  // namespace

void copy_meme_to_clipboard(App& app, std::string_view id) {
  db::Meme meme = find_meme(app, id);
  // The clipboard will carry just this copy's URI, so the file has to remain after the function
  // returns.
  std::filesystem::path copy = media::export_meme_copy(app.state().temp_dir, meme);
  std::optional<std::string> picture;
  if (meme.kind == "image" || meme.kind == "sticker") picture = read_whole_file(meme.path);
  if (picture)
    write_clipboard_file(require_clipboard(app), copy, std::string_view(*picture));
  else
    write_clipboard_file(require_clipboard(app), copy, std::nullopt);
  // Reached only when the clipboard write didn't throw, so a failed copy adds no use.
  auto conn = app.state().conn();
  db::mark_used(*conn, meme.id);
}

void copy_render_to_clipboard(App& app, const ipc::Call& call) {
  std::string_view bytes = ipc::raw_body(call);
  std::string name = ipc::header_value(call, "x-name").value_or("meme");
  std::filesystem::path file = media::write_render_output(app.state().temp_dir, bytes, name);
  auto info = media::classify_media(bytes);
  // Pixels are offered for still kinds only; anything else goes as a file alone, since a PNG or
  // BMP would show no motion.
  bool still = info && (info->kind == "image" || info->kind == "sticker");
  write_clipboard_file(require_clipboard(app), file,
                       still ? std::optional<std::string_view>(bytes) : std::nullopt);
  if (auto parent = ipc::header_value(call, "x-parent")) {
    try {
      auto conn = app.state().conn();
      db::mark_used(*conn, *parent);
    } catch (const std::exception&) {
      // The render is on the clipboard; a lost use count is not worth failing for.
    }
  }
}

// With no clipboard at hand the content is a default variant, which holds monostate and ends at
// the "empty" text.
std::vector<db::Meme> read_clipboard(App& app, const std::optional<std::string>& binder) {
  ClipboardContent content = app.desktop().clipboard
                                 ? read_clipboard_content(*app.desktop().clipboard)
                                 : ClipboardContent{};
  if (auto* files = std::get_if<CopiedFiles>(&content)) {
    std::vector<db::Meme> kept;
    // Each file is opened as a chosen path is, so that a pipe or a device
    // never holds the worker, and bounded as a download is.
    const auto bounded = [](std::uint64_t copied) {
      if (copied > util::kMaxMediaBytes) throw ipc::CommandError("That file is over 200 MB.");
    };
    for (const auto& path : files->paths) {
      media::IngestMeta meta;
      meta.title = db::title_from_name(path.string());
      meta.binder_id = binder;
      try {
        const media::OpenedFile in = media::open_regular_file(path);
        if (in.size > util::kMaxMediaBytes) continue;
        kept.push_back(media::ingest_fd(app.state(), in.fd.get(), meta, bounded));
      } catch (const std::exception&) {
        // A file that is not a meme, or can't be read, is left out without a word.
      }
    }
    // Sent once for the whole list, not once per file.
    app.emit_library_changed();
    if (kept.empty())
      throw ipc::CommandError("None of the copied files are images, GIFs or videos.");
    return kept;
  }
  if (auto* picture = std::get_if<CopiedPicture>(&content)) {
    media::IngestMeta meta;
    meta.binder_id = binder;
    db::Meme meme = media::ingest(app.state(), picture->png, meta);
    app.emit_library_changed();
    return {std::move(meme)};
  }
  if (auto* text = std::get_if<CopiedText>(&content)) {
    auto link = text_as_link(text->text);
    if (!link) throw ipc::CommandError("The clipboard has text, not a meme or a link to one.");
    return collect_link(app, *link, binder);
  }
  throw ipc::CommandError(std::string(kEmptyText));
}

}  // namespace ql::app
