/*
 * Covers an update from its manifest to the replaced program file. parse_manifest picks the
 * package for a platform, is_newer compares versions, http_get collects a bounded body in memory,
 * and verify_and_install writes the package only after its signature check passes. The steps do
 * not call one another, so the caller carries each result to the next. Manifest, download and
 * signature failures are thrown as std::runtime_error.
 */
#include "shell/core/updater.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "shell/core/minisign.hpp"
#include "util/file.hpp"
#include "util/json.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

std::string update_host(std::string_view endpoint) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // With no flags set, curl guesses no scheme, so a bare "updates.example.com/x" does not parse
  // and gives an empty host.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(endpoint).c_str(), 0) != CURLUE_OK)
    return {};
  char* host = nullptr;
  // curl allocates the host string, so it is copied and then released with curl_free.
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return {};
  std::string out(host);
  curl_free(host);
  return out;
}

bool has_update_source(std::string_view endpoint, std::string_view pubkey) {
  return !update_host(endpoint).empty() && parse_minisign_key(pubkey).has_value();
}

std::string check_failure_text(std::string_view endpoint) {
  return "Couldn't reach " + update_host(endpoint) + " \u2014 check your connection.";
}

std::string platform_key() {
  utsname u{};
  ::uname(&u);
  return std::string("linux-") + u.machine;
}

Release parse_manifest(std::string_view json_text, std::string_view platform) {
  nlohmann::json m;
  try {
    m = util::parse_json(json_text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the update manifest is not JSON: ") + e.what());
  }
  // A missing key and a value that is not a string both read as empty, so the checks below need
  // only empty(). Testing contains first matters, as operator[] on a const object requires the key
  // to exist.
  auto text = [](const nlohmann::json& o, const char* key) -> std::string {
    if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return {};
    return o[key].get<std::string>();
  };
  Release r;
  r.version = text(m, "version");
  if (r.version.empty()) throw std::runtime_error("the update manifest has no version");
  r.notes = text(m, "notes");
  r.date = text(m, "pub_date");
  const nlohmann::json* entry = &m;
  // Once "platforms" is present, an address or signature at the top level is ignored, even when
  // this platform has no entry. entry points into m and copies nothing.
  if (m.contains("platforms")) {
    const auto& ps = m["platforms"];
    if (!ps.is_object() || !ps.contains(std::string(platform)))
      throw std::runtime_error("the update manifest has no package for " + std::string(platform));
    entry = &ps[std::string(platform)];
  }
  r.url = text(*entry, "url");
  r.signature = text(*entry, "signature");
  if (r.url.empty() || r.signature.empty())
    throw std::runtime_error("the update manifest lacks a package address or signature");
  return r;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  struct V {
    std::vector<long> parts;
    bool pre = false;
  };
  // "v1.2.0-beta" gives the parts 1, 2, 0 and pre set; "1.2.0+5" gives the same parts with pre
  // unset, so build data does not affect the order.
  auto parse = [](std::string_view s) {
    V v;
    if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
    auto dash = s.find_first_of("-+");
    if (dash != std::string_view::npos) {
      v.pre = s[dash] == '-';
      s = s.substr(0, dash);
    }
    while (!s.empty()) {
      auto dot = s.find('.');
      long n = 0;
      for (char c : s.substr(0, dot)) {
        // Digits count up to the first other character: "3rc1" reads as 3, and an empty part as 0.
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
      }
      v.parts.push_back(n);
      if (dot == std::string_view::npos) break;
      s.remove_prefix(dot + 1);
    }
    return v;
  };
  V a = parse(candidate), b = parse(current);
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  // Padding with zeros makes "1.2" equal to "1.2.0"; without it the longer vector would compare as
  // greater.
  a.parts.resize(n, 0);
  b.parts.resize(n, 0);
  if (a.parts != b.parts) return a.parts > b.parts;
  // With equal numbers only the step from pre-release to release is newer; "1.2.0-beta" to
  // "1.2.0-rc" is not.
  return b.pre && !a.pre;
}

namespace {

// The state of one transfer, which on_data reaches through CURLOPT_WRITEDATA. It lives on the
// stack of http_get, so it is valid only during that call.
struct Sink {
  std::string data;
  std::size_t max = 0;
  const Progress* progress = nullptr;
  bool started = false;
  bool too_big = false;
  CURL* curl = nullptr;
};

size_t on_data(char* ptr, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t len = size * n;
  // The length is asked for at the first body data, when the headers are in. cl stays negative
  // when the server gave none, which is reported as no value.
  if (s->progress && !s->started) {
    s->started = true;
    curl_off_t cl = -1;
    curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    if (s->progress->started)
      s->progress->started(cl >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(cl))
                                   : std::nullopt);
  }
  if (s->data.size() + len > s->max) {
    s->too_big = true;
    // Taking fewer bytes than offered makes curl abort the transfer with a write error.
    return 0;
  }
  s->data.append(ptr, len);
  if (s->progress && s->progress->chunk) s->progress->chunk(len);
  return len;
}

}  // namespace

std::string http_get(const std::string& url, std::size_t max_bytes, const Progress* progress) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("cannot start a download");
  Sink sink;
  sink.max = max_bytes;
  sink.progress = progress;
  sink.curl = curl.get();
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  // Gives up after 60 seconds below one byte per second; there is no limit on the total time, so a
  // slow but moving download goes on.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps libcurl from using signals for timeouts, which do not mix with threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Quiplocker updater");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl.get());
  // Checked before rc, which would otherwise give only curl's general write error for a body over
  // the limit.
  if (sink.too_big) throw std::runtime_error("the download is larger than allowed");
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    throw std::runtime_error("the update server answered " + std::to_string(status));
  // When no body data reached on_data, the start is still reported, with a length of 0.
  if (progress && !sink.started && progress->started) progress->started(0);
  return std::move(sink.data);
}

void verify_and_install(std::string_view package, std::string_view signature,
                        std::string_view pubkey, const fs::path& target) {
  const auto key = parse_minisign_key(pubkey);
  if (!key) throw std::runtime_error("no valid update key is configured");
  // The result is a reason for refusal, so a value here means failure and an empty optional means
  // verified.
  if (auto why = minisign_verify(*key, signature, package))
    throw std::runtime_error("the update was refused: " + *why);

  // The package bytes become the program file as they are, hence the executable mode.
  util::replace_file(target, package, {.mode = 0755, .exact_mode = true});
}

}  // namespace ql::shell
