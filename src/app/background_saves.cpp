/*
 * Saves memes from the clipboard or a link without a window waiting for the answer. Both ways
 * collect first, then show a notification and emit "collected" with the new records; if collecting
 * throws, the error text becomes the notification and no event follows. A link save also records
 * the page it came from and may take over its title.
 */
#include "app/background_saves.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/clipboard.hpp"
#include "app/link_collector.hpp"
#include "app/trigger.hpp"
#include "util/text.hpp"

namespace ql::app {

std::string clipboard_saved_body(const std::vector<db::Meme>& memes) {
  // Also covers an empty list, which reads "Saved 0 memes", so front() below always has an
  // element.
  if (memes.size() != 1) return fmt::format("Saved {} memes", memes.size());
  const auto& m = memes.front();
  if (!m.title.empty()) return fmt::format("Saved \u201c{}\u201d", m.title);
  std::string_view word = m.kind == "gif"       ? "GIF"
                          : m.kind == "video"   ? "video"
                          : m.kind == "sticker" ? "sticker"
                                                : "picture";
  return fmt::format("Saved a {}", word);
}

std::string link_saved_body(std::size_t count) {
  return count == 1 ? std::string("Saved a meme from the web")
                    : fmt::format("Saved {} memes from the web", count);
}

// A missing notifier or one that throws is ignored, since the save itself is already decided by
// then.
void notify(App& app, std::string_view title, std::string_view body) {
  auto* notifier = app.desktop().notifier;
  if (!notifier) return;
  try {
    notifier->notify(title, body);
  } catch (const std::exception&) {
  }
}

void save_clipboard_in_background(App& app) {
  std::vector<db::Meme> kept;
  try {
    kept = read_clipboard(app, std::nullopt);
  } catch (const std::exception& e) {
    notify(app, kSaveFailedTitle, e.what());
    return;
  }
  notify(app, kSavedTitle, clipboard_saved_body(kept));
  app.emit_collected(db::meme_list_json(kept));
}

void save_from_link(App& app, const std::string& url, const std::optional<std::string>& page,
                    const std::optional<std::string>& title) {
  std::vector<db::Meme> kept;
  try {
    try {
      kept = collect_link(app, url, std::nullopt);
    } catch (const std::exception&) {
      // The page is the second choice when the link itself yields nothing. Without a page, the
      // first error goes on to the outer handler.
      if (!page) throw;
      kept = collect_link(app, *page, std::nullopt);
    }
  } catch (const std::exception& e) {
    notify(app, kSaveFailedTitle, e.what());
    return;
  }
  if (page) {
    std::optional<std::string> new_title;
    if (title) {
      std::u32string chars = code_points(util::trim_white_space(*title));
      if (!chars.empty()) {
        // Cuts to 80 code points, not bytes, so no character is split. The minimum keeps resize
        // from padding a shorter title.
        chars.resize(std::min<std::size_t>(chars.size(), 80));
        std::string utf8;
        // Encodes as UTF-8, with one to four bytes by size: U+00E9 takes the second branch and
        // becomes C3 A9.
        for (char32_t c : chars) {
          if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
          } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xc0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3f)));
          } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xe0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3f)));
          } else {
            utf8.push_back(static_cast<char>(0xf0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3f)));
          }
        }
        new_title = std::move(utf8);
      }
    }
    // One transaction for all of them. These touches never fail the save:
    // a failure leaves the memes exactly as they were collected.
    try {
      auto conn = app.state().conn();
      // If a statement throws, commit is never reached and none of the memes keeps a partial
      // change.
      db::Transaction tx(*conn);
      for (const auto& meme : kept) {
        db::Statement(*conn, "UPDATE memes SET source_url = ?2 WHERE id = ?1")
            .bind(1, meme.id)
            .bind(2, *page)
            .run();
        // Only memes collected without a title get the page's. The title is the trimmed and cut
        // text, while the slug is given the full one.
        if (new_title && meme.title.empty()) {
          db::MemePatch patch;
          patch.title = *new_title;
          patch.slug = *title;
          db::apply_meme_patch(*conn, meme.id, patch, false);
        }
      }
      tx.commit();
    } catch (const std::exception&) {
    }
  }
  notify(app, kSavedTitle, link_saved_body(kept.size()));
  app.emit_collected(db::meme_list_json(kept));
}

void spawn_save_clipboard(App& app) {
  // The task holds a reference, so the App must outlive it; App declares its runtimes last so that
  // their workers finish first.
  app.runtime().spawn([&app] { save_clipboard_in_background(app); });
}

}  // namespace ql::app
