#include "app/link_collector.hpp"

#include <mutex>

#include "collect/collect.hpp"
#include "ipc/call.hpp"
#include "util/text.hpp"

namespace ql::app {

namespace {

std::mutex g_mutex;
LinkCollector g_collector;  // guarded by g_mutex

}  // namespace

void set_link_collector(LinkCollector collector) {
  std::lock_guard lock(g_mutex);
  g_collector = std::move(collector);
}

std::vector<db::Meme> collect_link(App& app, const std::string& url,
                                   const std::optional<std::string>& binder) {
  LinkCollector collector;
  {
    std::lock_guard lock(g_mutex);
    collector = g_collector;
  }
  if (!collector) return collect::collect_url(app, url, binder);
  return collector(app, url, binder);
}

std::optional<std::string> text_as_link(std::string_view text) {
  // One rule for every path that takes text as a link: the collector's.
  if (!collect::text_as_link(text)) return std::nullopt;
  return std::string(util::trim_white_space(text));
}

}  // namespace ql::app
