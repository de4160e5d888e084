// The self-updater: the release manifest, the download, the signature
// check and the replacement of the program file. Nothing is installed
// unless its minisign signature verifies against the built-in key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ql::shell {

struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};

// What "Check for updates" says in a build that was given no update source.
inline constexpr std::string_view kNoUpdateSourceText =
    "This build has no update source, so it doesn't update itself.";

// The host name of an update manifest address ("updates.example.com"),
// empty when the address does not parse or names no host.
std::string update_host(std::string_view endpoint);

// Whether a build can update itself at all: a manifest address with a host,
// and a release key that parses (without one nothing could be installed).
bool has_update_source(std::string_view endpoint, std::string_view pubkey);

// What a failed check says: the server it asked could not be reached, or
// answered nothing usable.
std::string check_failure_text(std::string_view endpoint);

// "linux-x86_64", "linux-aarch64", ...
std::string platform_key();

// Reads a manifest: {"version", "notes", "pub_date", "platforms": {KEY:
// {"url", "signature"}}} or "url"/"signature" at the top. Throws
// std::runtime_error with a reason when the text is unusable.
Release parse_manifest(std::string_view json_text, std::string_view platform);

// Dotted numeric versions ("v" prefix allowed); a pre-release suffix
// ("-beta") sorts before the release.
bool is_newer(std::string_view candidate, std::string_view current);

struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
};

// GET over http or https only (redirects kept to those), at most
// `max_bytes`. Throws std::runtime_error with the reason.
std::string http_get(const std::string& url, std::size_t max_bytes,
                     const Progress* progress = nullptr);

// Verifies `package` against `signature` with `pubkey` and, only then,
// replaces `target` with it (written beside it and renamed over it).
// Throws std::runtime_error with the reason.
void verify_and_install(std::string_view package, std::string_view signature,
                        std::string_view pubkey, const std::filesystem::path& target);

}  // namespace ql::shell
