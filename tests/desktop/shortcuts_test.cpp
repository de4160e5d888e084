/*
 * Drives the shortcut code through the fake desktop from fixture.hpp, after two plain tests of
 * parsing accelerator texts and printing one back. The fixture installs the setting hooks once the
 * app exists, so storing a setting and calling setting_changed registers the hotkeys again as the
 * running program would. The tests then look at what the fake hotkey backend holds, at the error
 * text returned, and at the events and notes that a fired key leaves behind.
 */
#include "app/shortcuts.hpp"

#include "app/trigger.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"

namespace ql::app {
namespace {

using A = desktop::Accelerator;

TEST(Accelerator, ParsesTheRecordersTexts) {
  struct Case {
    std::string text;
    A expected;
  } cases[] = {
      {"CommandOrControl+Shift+Space", {A::Control | A::Shift, "Space"}},
      {"CommandOrControl+Shift+Alt+S", {A::Control | A::Shift | A::Alt, "S"}},
      {"CommandOrControl+Alt+F12", {A::Control | A::Alt, "F12"}},
      {"CommandOrControl+Backquote", {A::Control, "Backquote"}},
      {"ctrl + shift + m", {A::Control | A::Shift, "M"}},
      {"Super+KeyQ", {A::Super, "Q"}},
      {"Alt+Digit7", {A::Alt, "7"}},
      {"F5", {0, "F5"}},
      {"CmdOrCtrl+BracketRight", {A::Control, "BracketRight"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
  }
  // The printed order is fixed whatever the input order was: "shift+ctrl+alt+s" comes back with
  // Control first, then Alt, then Shift, and the key in upper case.
  EXPECT_EQ(accelerator_text(parse_accelerator("shift+ctrl+alt+s")),
            "CommandOrControl+Alt+Shift+S");
}

TEST(Accelerator, RefusesWithAReason) {
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"CommandOrControl+Shift", "no key after the modifiers"},
      {"Ctrl+Bogus", "unknown key \"Bogus\""},
      {"Ctrl++S", "empty part in the accelerator"},
      {"S+Ctrl", "the key must come last, after the modifiers"},
      {"Ctrl+F25", "unknown key \"F25\""},
  };
  for (const auto& c : cases) {
    try {
      parse_accelerator(c.text);
      // Reached only when the parser accepted the text, which is a failure for each of these
      // cases.
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.reason);
    }
  }
}

class ShortcutsTest : public testing::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    install_setting_hooks(*app);
  }
  // Stores the value and then tells the app which key changed. The inner block lets go of the
  // connection before the hook runs. The result is the hook's message, or nullopt when there is
  // nothing to report.
  std::optional<std::string> set(std::string_view key, const ipc::Json& value) {
    {
      auto conn = app->state().conn();
      db::put_setting(*conn, key, value);
    }
    return app->hooks.setting_changed(*app, key);
  }
};

TEST_F(ShortcutsTest, DefaultsAndEmptyTexts) {
  EXPECT_EQ(register_shortcuts(*app), std::nullopt);
  EXPECT_EQ(fake.hotkeys.registered, (std::vector<A>{{A::Control | A::Shift, "Space"},
                                                     {A::Control | A::Shift | A::Alt, "S"}}));
  // An empty text turns the shortcut off without an error, so one hotkey stays registered and the
  // picker flag goes false.
  EXPECT_EQ(set("shortcutPicker", ""), std::nullopt);
  EXPECT_EQ(fake.hotkeys.registered, (std::vector<A>{{A::Control | A::Shift | A::Alt, "S"}}));
  EXPECT_FALSE(app->state().shortcuts.picker);
  // A number counts as no setting: the default comes back.
  EXPECT_EQ(set("shortcutPicker", 5), std::nullopt);
  EXPECT_EQ(fake.hotkeys.registered.size(), 2u);
}

TEST_F(ShortcutsTest, FailuresAreReportedTogetherAndTheOtherStillWorks) {
  fake.hotkeys.taken = {{A::Control | A::Shift | A::Alt, "S"}};
  EXPECT_EQ(register_shortcuts(*app),
            "Couldn't register CommandOrControl+Shift+Alt+S: the key combination is already taken");
  EXPECT_TRUE(app->state().shortcuts.picker);
  EXPECT_FALSE(app->state().shortcuts.save);
  // Both failures share one "Couldn't register" and are joined by a comma, the picker's first.
  // Each is named by the text in the setting, not by the normalized form.
  EXPECT_EQ(set("shortcutPicker", "Ctrl+Nope"),
            "Couldn't register Ctrl+Nope: unknown key \"Nope\", CommandOrControl+Shift+Alt+S: the "
            "key combination is already taken");
  EXPECT_TRUE(fake.hotkeys.registered.empty());
  fake.hotkeys.taken.clear();
  // Changing one shortcut tries both again, so the bad picker text is still reported although the
  // save key now registers.
  EXPECT_EQ(set("shortcutSave", "Alt+F2"), "Couldn't register Ctrl+Nope: unknown key \"Nope\"");
  EXPECT_EQ(fake.hotkeys.registered, (std::vector<A>{{A::Alt, "F2"}}));
  // A key that is no shortcut returns nothing, even while the picker's text is still bad.
  EXPECT_EQ(set("gridSize", 3), std::nullopt);
}

TEST_F(ShortcutsTest, PressesOpenThePickerOrSave) {
  register_shortcuts(*app);
  fake.focus.set_active(0x5000);
  // The second argument is false for a release, which must not open the picker.
  fake.hotkeys.fire({A::Control | A::Shift, "Space"}, false);
  EXPECT_EQ(events.count("picker-open"), 0u);
  fake.hotkeys.fire({A::Control | A::Shift, "Space"}, true);
  EXPECT_EQ(events.count("picker-open"), 1u);
  EXPECT_EQ(peek_previous_window(), 0x5000u);
  fake.hotkeys.fire({A::Control | A::Shift | A::Alt, "S"}, true);
  app->runtime().wait_idle();
  ASSERT_EQ(fake.notifier.notes.size(), 1u);
  EXPECT_EQ(fake.notifier.notes[0].body, "The clipboard is empty.");
  // Ctrl+Q was not registered, so the count of notes stays at the one from the save key.
  fake.hotkeys.fire({A::Control, "Q"}, true);
  app->runtime().wait_idle();
  EXPECT_EQ(fake.notifier.notes.size(), 1u);
}

TEST_F(ShortcutsTest, TriggerSettingsFollowSetSetting) {
  EXPECT_EQ(set("triggerPrefix", ";;"), std::nullopt);
  desktop::KeyEvent e;
  e.window = 1;
  e.text = U";";
  trigger_matcher().on_press(e);
  // The second ";" completes the prefix, and the match reports its length of 2.
  EXPECT_EQ(trigger_matcher().on_press(e), std::optional<std::uint64_t>(2));
  EXPECT_EQ(set("triggerEnabled", false), std::nullopt);
  EXPECT_FALSE(trigger_matcher().enabled());
}

}  // namespace
}  // namespace ql::app
