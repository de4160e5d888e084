#include "app/link_collector.hpp"

#include <mutex>

#include "app/trigger.hpp"
#include "collect/collect.hpp"
#include "ipc/call.hpp"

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

std::string_view trim_white_space(std::string_view text) {
  std::u32string chars = code_points(text);
  std::size_t lead = 0, trail = 0;
  while (lead < chars.size() && is_white_space(chars[lead])) ++lead;
  while (trail < chars.size() - lead && is_white_space(chars[chars.size() - 1 - trail])) ++trail;
  // Back to bytes: every code point counted here is one UTF-8 sequence.
  auto bytes_of = [](char32_t c) -> std::size_t {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  };
  std::size_t front = 0, back = 0;
  for (std::size_t i = 0; i < lead; ++i) front += bytes_of(chars[i]);
  for (std::size_t i = 0; i < trail; ++i) back += bytes_of(chars[chars.size() - 1 - i]);
  return text.substr(front, text.size() - front - back);
}

std::optional<std::string> text_as_link(std::string_view text) {
  // One rule for every path that takes text as a link: the collector's.
  if (!collect::text_as_link(text)) return std::nullopt;
  return std::string(trim_white_space(text));
}

}  // namespace ql::app
