#include "shell/core/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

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
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "/tmp") / ".config";
  }
  return base / "autostart" / "com.quiplocker.app.desktop";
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
  const fs::path part = entry.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << autostart_entry(program, arg);
    if (!out.flush()) throw std::runtime_error("cannot write " + part.string());
  }
  fs::rename(part, entry, ec);
  if (ec) throw std::runtime_error(ec.message());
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
