/*
 * Turns accelerator texts from the settings into registered global hotkeys and routes their
 * presses. Parsing reduces the accepted spellings to one canonical text, and that text is what the
 * shared slots hold, what a press is compared with and what is parsed again to unregister. A
 * changed shortcut setting comes in through the hook and causes both shortcuts to be registered
 * anew. The slots are guarded by shortcuts_mutex and are filled only for shortcuts that were
 * really registered.
 */
#include "app/shortcuts.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/app.hpp"
#include "app/background_saves.hpp"
#include "app/picker.hpp"
#include "app/trigger.hpp"
#include "db/settings.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace ql::app {

namespace {

// Named keys: the names the settings recorder writes, and a few spellings
// people type by hand.
struct NamedKey {
  std::string_view name;  // canonical
  // Lower-case spellings, filled up to three with "", which key_name skips. The canonical name
  // must appear here in lower case too, because register_shortcuts parses the output of
  // accelerator_text again.
  std::array<std::string_view, 3> aliases;
};
constexpr NamedKey kNamedKeys[] = {
    {"Space", {"space", "spacebar", ""}},
    {"Enter", {"enter", "return", ""}},
    {"Tab", {"tab", "", ""}},
    {"Escape", {"escape", "esc", ""}},
    {"Backspace", {"backspace", "", ""}},
    {"Delete", {"delete", "del", ""}},
    {"Insert", {"insert", "", ""}},
    {"Home", {"home", "", ""}},
    {"End", {"end", "", ""}},
    {"PageUp", {"pageup", "", ""}},
    {"PageDown", {"pagedown", "", ""}},
    {"Up", {"up", "arrowup", ""}},
    {"Down", {"down", "arrowdown", ""}},
    {"Left", {"left", "arrowleft", ""}},
    {"Right", {"right", "arrowright", ""}},
    {"Backquote", {"backquote", "`", ""}},
    {"Slash", {"slash", "/", ""}},
    {"Period", {"period", ".", ""}},
    {"Comma", {"comma", ",", ""}},
    {"Semicolon", {"semicolon", ";", ""}},
    {"Quote", {"quote", "'", ""}},
    {"BracketLeft", {"bracketleft", "[", ""}},
    {"BracketRight", {"bracketright", "]", ""}},
    {"Backslash", {"backslash", "\\", ""}},
    {"Minus", {"minus", "-", ""}},
    {"Equal", {"equal", "=", ""}},
};

// Gives the canonical name of a key, or nothing if the token is unknown. Letters and digits are
// settled first, then function keys, then the table. "KeyA" is cut to "a" and returned as "A";
// "Digit5" is cut to "5".
std::optional<std::string> key_name(std::string_view token) {
  std::string t = util::ascii_lower(token);
  if (t.size() == 4 && t.starts_with("key") && t[3] >= 'a' && t[3] <= 'z') t = t.substr(3);
  if (t.size() == 6 && t.starts_with("digit") && t[5] >= '0' && t[5] <= '9') t = t.substr(5);
  if (t.size() == 1 && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= '0' && t[0] <= '9')))
    return std::string(1, static_cast<char>(t[0] >= 'a' ? t[0] - 'a' + 'A' : t[0]));
  // A lone "f" has already been returned as the letter F, so a number must follow here. "f12"
  // gives n = 12 and "F12", while "f0", "f05" and "f25" are refused. The early returns are sound
  // only as long as no alias of two or three characters starts with "f".
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      n = n * 10 + (t[i] - '0');
    }
    if (n >= 1 && n <= 24 && t[1] != '0') return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& k : kNamedKeys)
    for (auto a : k.aliases)
      if (!a.empty() && a == t) return std::string(k.name);
  return std::nullopt;
}

// Gives the modifier's bit, or nothing if the token is no modifier, in which case
// parse_accelerator tries it as a key. "Cmd" alone means Super, but the combined spellings such as
// "CmdOrCtrl" mean Control.
std::optional<unsigned> modifier(std::string_view token) {
  using A = desktop::Accelerator;
  std::string t = util::ascii_lower(token);
  if (t == "commandorcontrol" || t == "cmdorctrl" || t == "commandorctrl" || t == "cmdorcontrol" ||
      t == "control" || t == "ctrl")
    return A::Control;
  if (t == "alt" || t == "option") return A::Alt;
  if (t == "shift") return A::Shift;
  if (t == "super" || t == "command" || t == "cmd" || t == "meta") return A::Super;
  return std::nullopt;
}

}  // namespace

// Walks the text from one "+" to the next. "Ctrl+Shift+s" sets Control, then Shift, then the key
// "S", and ends because no further "+" is found. A repeated modifier just sets the same bit again.
desktop::Accelerator parse_accelerator(std::string_view text) {
  desktop::Accelerator acc;
  bool have_key = false;
  std::size_t pos = 0;
  while (true) {
    std::size_t plus = text.find('+', pos);
    std::string_view token =
        util::trim(text.substr(pos, plus == std::string_view::npos ? plus : plus - pos), " \t");
    // Catches empty text, a leading or doubled "+", and a trailing one: after "Ctrl+" pos equals
    // the length, and substr then yields an empty view. The "+" character itself therefore can't
    // be named as the key.
    if (token.empty()) throw std::invalid_argument("empty part in the accelerator");
    if (have_key) throw std::invalid_argument("the key must come last, after the modifiers");
    if (auto mod = modifier(token)) {
      acc.modifiers |= *mod;
    } else if (auto key = key_name(token)) {
      acc.key = *key;
      have_key = true;
    } else {
      throw std::invalid_argument("unknown key \"" + std::string(token) + "\"");
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  if (!have_key) throw std::invalid_argument("no key after the modifiers");
  return acc;
}

// The modifier order is fixed, so equal combinations give equal strings however they were typed:
// "shift+ctrl+a" comes back as "CommandOrControl+Shift+A". on_global_shortcut depends on this, as
// it compares texts.
std::string accelerator_text(const desktop::Accelerator& a) {
  using A = desktop::Accelerator;
  std::string out;
  if (a.modifiers & A::Control) out += "CommandOrControl+";
  if (a.modifiers & A::Super) out += "Super+";
  if (a.modifiers & A::Alt) out += "Alt+";
  if (a.modifiers & A::Shift) out += "Shift+";
  return out + a.key;
}

std::string setting_or(App& app, std::string_view key, std::string_view fallback) {
  try {
    auto conn = app.state().conn();
    if (auto stored = db::get_setting(*conn, key)) {
      auto value = util::parse_json_or_discarded(*stored);
      // A stored empty string is still a string and is returned as it is, not replaced by the
      // fallback. That is how a shortcut or the trigger word can be turned off.
      if (value.is_string()) return value.get<std::string>();
    }
  } catch (const std::exception&) {
    // A database error reads as no setting.
  }
  return std::string(fallback);
}

std::optional<std::string> register_shortcuts(App& app) {
  auto& state = app.state();
  auto* hotkeys = app.desktop().hotkeys;
  // Held for the whole exchange, so two setting changes can't mix their removals and additions.
  // The settings are read while it is held, so the order is this mutex first, then a database
  // connection.
  std::lock_guard lock(state.shortcuts_mutex);
  // Both old shortcuts go before either new one is added. Otherwise swapping the two combinations
  // would try to add one that the other slot still holds. The slot is emptied even if the removal
  // throws.
  for (auto* slot : {&state.shortcuts.picker, &state.shortcuts.save}) {
    auto old = std::exchange(*slot, std::nullopt);
    if (old && hotkeys) {
      try {
        hotkeys->remove(parse_accelerator(*old));
      } catch (const std::exception&) {
      }
    }
  }
  std::string texts[2] = {setting_or(app, "shortcutPicker", kDefaultPickerShortcut),
                          setting_or(app, "shortcutSave", kDefaultSaveShortcut)};
  std::optional<std::string>* slots[2] = {&state.shortcuts.picker, &state.shortcuts.save};
  std::vector<std::string> failures;
  for (int i = 0; i < 2; ++i) {
    // An empty text means no shortcut: the slot stays empty and this is no failure.
    if (texts[i].empty()) continue;
    desktop::Accelerator acc;
    try {
      acc = parse_accelerator(texts[i]);
    } catch (const std::invalid_argument& e) {
      // A bad text doesn't stop the loop, so the other shortcut is still registered and both
      // reasons can end up in the one message.
      failures.push_back(texts[i] + ": " + e.what());
      continue;
    }
    std::optional<std::string> error =
        hotkeys ? hotkeys->add(acc)
                : std::optional<std::string>("global shortcuts are not available");
    if (error)
      failures.push_back(texts[i] + ": " + *error);
    else
      *slots[i] = accelerator_text(acc);
  }
  if (failures.empty()) return std::nullopt;
  std::string joined;
  for (const auto& f : failures) joined += (joined.empty() ? "" : ", ") + f;
  return "Couldn't register " + joined;
}

void on_global_shortcut(App& app, const desktop::Accelerator& pressed, bool is_press) {
  if (!is_press) return;
  Shortcuts slots;
  {
    std::lock_guard lock(app.state().shortcuts_mutex);
    // Copied so that the mutex is free again before the picker is opened or a save started.
    slots = app.state().shortcuts;
  }
  std::string text = accelerator_text(pressed);
  if (slots.picker && *slots.picker == text)
    open_picker(app, 0);
  else if (slots.save && *slots.save == text)
    spawn_save_clipboard(app);
}

void install_setting_hooks(App& app) {
  // Shortcut changes can return an error text for the user; trigger changes have none to report,
  // and other keys do nothing here.
  app.hooks.setting_changed = [](App& a, std::string_view key) -> std::optional<std::string> {
    if (key == "shortcutPicker" || key == "shortcutSave") return register_shortcuts(a);
    if (key == "triggerEnabled" || key == "triggerPrefix") apply_trigger_settings(a);
    return std::nullopt;
  };
  if (auto* hotkeys = app.desktop().hotkeys)
    hotkeys->set_handler([&app](const desktop::Accelerator& acc, bool pressed) {
      on_global_shortcut(app, acc, pressed);
    });
}

}  // namespace ql::app
