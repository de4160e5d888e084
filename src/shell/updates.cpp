// The updater's operations: the check and the download with its progress.
#include <mutex>

#include "shell/plugin_ops.hpp"

namespace ql::shell {

using ipc::Json;

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
// 512 * 1,048,576 = 536,870,912 bytes; http_get returns the package as one string, so this also
// bounds the memory it takes.
constexpr std::size_t kMaxPackageBytes = 512u << 20;

}  // namespace

// Injected at document start, so the flag is set before the page's own scripts can read it.
void tell_update_source(ShellWindow& w) {
  const bool source = has_update_source(config().updater_endpoint, config().updater_pubkey);
  const std::string script =
      std::string("window.__quiplocker_update_source = ") + (source ? "true;" : "false;");
  // Kept by the view's content manager for every later load of its page.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(w.view),
                                         user_script);
  // The content manager holds its own reference, so ours can go.
  webkit_user_script_unref(user_script);
}

// Without a source the failure is sent at once; otherwise a task on the runtime replies with null
// when nothing newer exists, or with the offer. The endpoint is captured as a view, so the
// configuration's text must outlive the task.
void updater_check(Shell& shell, Reply reply) {
  const std::string_view endpoint = config().updater_endpoint;
  if (!has_update_source(endpoint, config().updater_pubkey))
    return reply->send(failure(std::string(kNoUpdateSourceText)));
  shell.app->runtime().spawn([&shell, reply, endpoint] {
    try {
      const std::string manifest = http_get(std::string(endpoint), kMaxManifestBytes);
      Release r = parse_manifest(manifest, platform_key());
      if (!is_newer(r.version, config().version)) return reply->send(value(nullptr));
      // Built before the release is moved into the shell, since the move may empty its strings.
      Json offer = {{"version", r.version},
                    {"currentVersion", std::string(config().version)},
                    {"body", r.notes},
                    {"date", r.date}};
      std::lock_guard lock(shell.release_mutex);
      // Stored before the reply goes out, so an install requested on seeing the offer finds it.
      shell.offered = std::move(r);
      reply->send(value(offer));
    } catch (const std::exception& e) {
      // The user is told which server failed; the reason goes to the log.
      g_message("update check failed: %s", e.what());
      reply->send(failure(check_failure_text(endpoint)));
    }
  });
}

void updater_install(Shell& shell, ShellWindow& w, const Json& args, Reply reply) {
  std::optional<Release> r;
  {
    // Copied under the lock, which is then released: the download doesn't block a check, and a
    // later offer doesn't change what this one installs.
    std::lock_guard lock(shell.release_mutex);
    r = shell.offered;
  }
  if (!r) return reply->send(failure("No update has been found to install"));
  std::string channel = text_arg(args, "channel");
  if (channel.empty()) channel = "updater-progress";
  const std::string label = w.label;
  // Runs on the download's task, so delivery is posted to the main thread. The window is looked up
  // again by label each time; if it has been destroyed, the event is dropped.
  auto progress_event = [&shell, label, channel](Json payload) {
    post_to_main([&shell, label, channel, p = util::json_text(payload)] {
      if (ShellWindow* x = shell.windows.find(label)) shell.windows.deliver_to(*x, channel, p);
    });
  };
  shell.app->runtime().spawn([&shell, r = *r, reply, progress_event] {
    try {
      Progress progress;
      progress.started = [&](std::optional<std::uint64_t> len) {
        Json data = Json::object();
        // The length is left out when unknown or zero, so the page must cope without a total.
        if (len && *len > 0) data["contentLength"] = *len;
        progress_event({{"event", "Started"}, {"data", data}});
      };
      progress.chunk = [&](std::uint64_t n) {
        progress_event({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      };
      const std::string package = http_get(r.url, kMaxPackageBytes, &progress);
      progress_event({{"event", "Finished"}});
      // Runs after "Finished", which marks only the end of the download: a failed verification
      // still reaches the page as a failure reply.
      verify_and_install(package, r.signature, config().updater_pubkey, shell.program);
      reply->send(value(nullptr));
    } catch (const std::exception& e) {
      reply->send(failure(e.what()));
    }
  });
}

}  // namespace ql::shell
