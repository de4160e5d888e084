/*
 * Opens the private temp folder and the folders in it, creating what is missing, and hands each
 * out as an owned descriptor. Both functions try to create first and take EEXIST as success, so
 * the open that follows decides whether what is there will do.
 */
#include "media/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "util/file.hpp"

namespace ql::media {

namespace fs = std::filesystem;

util::UniqueFd open_private_dir(const fs::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) throw std::system_error(ec);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) util::throw_errno();
  util::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) {
      throw std::runtime_error("The temp folder " + dir.string() + " is not a private folder");
    }
    util::throw_errno();
  }
  // Checked on the open folder itself, so nothing can be swapped in between.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) util::throw_errno();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw std::runtime_error("The temp folder " + dir.string() + " is not a private folder");
  }
  // A mode of 0750 leaves 050 under the mask and is narrowed; 0700 leaves 0 and needs no call.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) util::throw_errno();
  return fd;
}

util::UniqueFd open_subdir_at(int dir_fd, const std::string& name) {
  // O_NOFOLLOW covers only the last component, so a name with a slash could still pass through a
  // link on its way.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw std::runtime_error("Invalid folder name");
  }
  if (::mkdirat(dir_fd, name.c_str(), 0700) != 0 && errno != EEXIST) util::throw_errno();
  util::UniqueFd fd(
      ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) util::throw_errno();
  return fd;
}

}  // namespace ql::media
