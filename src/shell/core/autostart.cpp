#include "shell/core/autostart.hpp"

#include <stdexcept>
#include <system_error>

#include "util/file.hpp"
#include "util/xdg.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

// An Exec argument quoted as desktop entries require: inside double
// quotes, '"', '`', '$' and '\' take a backslash, and every backslash of
// the result is doubled again by the string escaping of the key file.
std::string exec_quote(std::string_view arg) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  std::string out;
  for (char c : q) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

fs::path autostart_entry_path() {
  return util::xdg_config_home() / "autostart" / "com.quiplocker.app.desktop";
}

std::string autostart_entry(const fs::path& program, std::string_view arg) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quiplocker\n"
      "Comment=Collect, curate, create and share memes.\n"
      "Exec=";
  text += exec_quote(program.string());
  text += ' ';
  text += arg;
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

void autostart_enable(const fs::path& entry, const fs::path& program, std::string_view arg) {
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  if (ec) throw std::runtime_error(ec.message());
  util::replace_file(entry, autostart_entry(program, arg), {.mode = 0666});
}

void autostart_disable(const fs::path& entry) {
  std::error_code ec;
  fs::remove(entry, ec);
  if (ec) throw std::runtime_error(ec.message());
}

bool autostart_is_enabled(const fs::path& entry) {
  std::error_code ec;
  return fs::is_regular_file(entry, ec);
}

}  // namespace ql::shell
