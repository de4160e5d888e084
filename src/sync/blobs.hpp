// Media files exchanged through sync: which are missing here, and storing
// one that was downloaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::sync {

// The sha256 of every pair whose media file is not present, in input order.
// A pair that may not name a media file counts as absent.
std::vector<std::string> missing_shas(
    const std::filesystem::path& media_dir,
    const std::vector<std::pair<std::string, std::string>>& pairs);

// Checks, in order: sha given ("missing sha"), ext given and one or more
// ASCII letters or digits ("missing ext"), the body's hash ("The downloaded file didn't
// match its checksum."); then writes the file under a unique name and
// renames it into place. Throws ipc::CommandError or std::system_error.
void store_blob(const std::filesystem::path& media_dir, std::string_view bytes,
                const std::optional<std::string>& sha, const std::optional<std::string>& ext);

}  // namespace ql::sync
