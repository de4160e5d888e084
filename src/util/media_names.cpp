/*
 * Checks the two parts of a media file's name and joins them into its path; the joining functions
 * check nothing themselves.
 */
#include "util/media_names.hpp"

namespace ql::util {

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    // Upper-case digits are refused, so a hash has one spelling.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_plain_ext(std::string_view ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

void append_media_file_name(std::string& out, std::string_view sha256, std::string_view ext) {
  out.append(sha256.substr(0, 2)).append("/").append(sha256).append(".").append(ext);
}

std::filesystem::path media_file_path(const std::filesystem::path& media_dir,
                                      std::string_view sha256, std::string_view ext) {
  std::string name;
  append_media_file_name(name, sha256, ext);
  // The hash must not be empty: a name starting with "/" would replace media_dir.
  return media_dir / name;
}

}  // namespace ql::util
