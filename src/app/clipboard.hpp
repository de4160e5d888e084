// Putting memes, renders and text on the clipboard, and reading it back
// into the library. The X11 targets stand in for the Windows formats: a file
// list ("text/uri-list" and "x-special/gnome-copied-files" marked "copy"),
// still pictures as "image/png" and "image/bmp", text as UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/memes.hpp"
#include "desktop/desktop.hpp"
#include "ipc/call.hpp"
#include "media/picture.hpp"

namespace ql::app {

class App;

inline constexpr std::string_view kBusyText = "The clipboard is busy — try again.";
inline constexpr std::string_view kEmptyText = "The clipboard is empty.";

// "file://" and the percent-encoded absolute path.
std::string file_uri(const std::filesystem::path& path);
// The local files of a "text/uri-list" (or gnome-copied-files) text.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view text);

// Opens the clipboard: `attempts` tries, `pause` after each failure. False
// when it stays busy.
bool open_clipboard(desktop::Clipboard& clipboard, int attempts = 20,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(25));

// Replaces the clipboard with one file (and the picture when it decodes).
// Throws ipc::CommandError with the user's text.
void write_clipboard_file(desktop::Clipboard& clipboard, const std::filesystem::path& path,
                          std::optional<std::string_view> picture);
void write_clipboard_text(desktop::Clipboard& clipboard, std::string_view text);

// What the clipboard yields, in the order it is tried.
struct CopiedFiles {
  std::vector<std::filesystem::path> paths;
};
struct CopiedPicture {
  std::string png;
};
struct CopiedText {
  std::string text;
};
using ClipboardContent = std::variant<std::monostate, CopiedFiles, CopiedPicture, CopiedText>;
ClipboardContent read_clipboard_content(desktop::Clipboard& clipboard);

// The meme behind an id, read under conn; throws "No such meme".
db::Meme find_meme(App& app, std::string_view id);

// The copy commands' bodies; each throws ipc::CommandError.
void copy_meme_to_clipboard(App& app, std::string_view id);
void copy_render_to_clipboard(App& app, const ipc::Call& call);

// Ingests what the clipboard holds; the saved records, or throws the text.
std::vector<db::Meme> read_clipboard(App& app, const std::optional<std::string>& binder);

}  // namespace ql::app
