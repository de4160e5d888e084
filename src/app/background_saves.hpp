// Saves that no window waits for: what is on the clipboard (tray, save
// shortcut) and a link sent by the browser bookmark. Each reports through one
// desktop notification and tells the windows what it kept ("collected").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/memes.hpp"

namespace ql::app {

class App;

inline constexpr std::string_view kSaveFailedTitle = "Quiplocker couldn't save that";
inline constexpr std::string_view kSavedTitle = "Quiplocker";

// The notification body after a clipboard save kept `memes`.
std::string clipboard_saved_body(const std::vector<db::Meme>& memes);
// The body after a link save kept `count` memes.
std::string link_saved_body(std::size_t count);

// Shows one notification; a failure to show it is dropped.
void notify(App& app, std::string_view title, std::string_view body);

void save_clipboard_in_background(App& app);
void save_from_link(App& app, const std::string& url, const std::optional<std::string>& page,
                    const std::optional<std::string>& title);

// Starts save_clipboard_in_background on the runtime and returns at once.
void spawn_save_clipboard(App& app);

}  // namespace ql::app
