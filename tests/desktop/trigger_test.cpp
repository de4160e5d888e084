/*
 * Checks the matcher that watches typed keys for a trigger word, first alone and then wired to
 * settings, the keyboard hook and the picker. The plain tests feed key events to a local
 * TriggerMatcher, whose on_press returns the length of the word when a key completes it. The
 * fixture tests go through the shared trigger_matcher(), which apply_trigger_settings sets up from
 * the database. There a match becomes the erase count that the picker keeps until the paste
 * removes the typed word.
 */
#include "app/trigger.hpp"

#include "db/settings.hpp"
#include "fixture.hpp"

namespace ql::app {
namespace {

using desktop::KeyEvent;
using Kind = KeyEvent::Kind;

KeyEvent ch(std::u32string text, desktop::WindowId w = 1) {
  KeyEvent e;
  e.window = w;
  e.text = std::move(text);
  return e;
}
KeyEvent kind(Kind k, desktop::WindowId w = 1) {
  KeyEvent e;
  e.kind = k;
  e.window = w;
  return e;
}

// Types each character as one key; returns the counts of the matches.
std::vector<std::uint64_t> type(TriggerMatcher& m, std::u32string_view text,
                                desktop::WindowId w = 1) {
  std::vector<std::uint64_t> out;
  for (char32_t c : text)
    if (auto n = m.on_press(ch(std::u32string(1, c), w))) out.push_back(*n);
  return out;
}

TEST(Trigger, MatchesAtStartOrAfterWhiteSpaceOnly) {
  struct Case {
    std::u32string typed;
    std::vector<std::uint64_t> matches;
  } cases[] = {
      {U"/meme", {5}},
      {U"hello /meme", {5}},
      {U"a\u00a0/meme", {5}},
      {U"a/meme", {}},
      {U"9/meme", {}},
      {U"/MEME", {}},
      {U"/meme/meme", {5, 5}},  // the list is
                                // empty after a
                                // match
      {U"/meme /meme", {5, 5}},
      {U"/mem", {}},
  };
  for (const auto& c : cases) {
    // A new matcher for each case, since text left from the case before would decide whether the
    // word stands at the start.
    TriggerMatcher m;
    m.apply(true, U"/meme");
    EXPECT_EQ(type(m, c.typed), c.matches);
    // The list of typed characters holds at most 64 code points, whatever was typed.
    EXPECT_LE(m.typed_length(), 64u);
  }
}

TEST(Trigger, ResetsAndKeysThatChangeNothing) {
  TriggerMatcher m;
  m.apply(true, U"/meme");
  auto ctrl_c = ch(U"c");
  ctrl_c.ctrl = true;
  auto altgr = ch(U"\u20ac");
  // The AltGr key shows up as Ctrl and Alt held together, which is why both flags mean a typed
  // character while one alone means a command.
  altgr.ctrl = altgr.alt = true;
  auto ours = ch(U"e");
  ours.ours = true;
  struct Case {
    KeyEvent between;
    bool still_matches;
  } cases[] = {
      {kind(Kind::Modifier), true},  // Shift, Ctrl, Alt, Super, Caps Lock alone
      {ours, true},                  // our own paste's keys
      {ctrl_c, false},               // one of Ctrl and Alt held
      {kind(Kind::Other), false},    // arrows, dead keys: no character
      {ch(U"\r"), false},            // Enter
      {ch(U"\t"), false},            // Tab
      {ch(U"\x1b"), false},          // Escape
      {ch(U"e", 2), false},          // another window
  };
  for (const auto& c : cases) {
    // Four of the five characters are in place, so the final "e" matches only if the key between
    // neither emptied the list nor added to it.
    type(m, U"/mem");
    m.on_press(c.between);
    EXPECT_EQ(!type(m, U"e").empty(), c.still_matches);
    // Applying the settings again empties the list. Without this, an "e" left by a case that did
    // not match would stand before the next "/" and stop the word from matching.
    m.apply(true, U"/meme");
  }
  // AltGr (both held) appends its character.
  m.apply(true, U"\u20ac");
  EXPECT_EQ(m.on_press(altgr), std::optional<std::uint64_t>(1));
}

TEST(Trigger, BackspaceAndControlCharactersInsideOneKey) {
  TriggerMatcher m;
  m.apply(true, U"/meme");
  // Backspace takes the "x" off "/memx", leaving "/mem", so a single "e" completes the word.
  type(m, U"/memx");
  m.on_press(kind(Kind::Backspace));
  EXPECT_EQ(type(m, U"e"), std::vector<std::uint64_t>{5});
  m.on_press(kind(Kind::Backspace));  // empty list: nothing happens
  EXPECT_EQ(m.typed_length(), 0u);
  // A control character empties the list; what follows it still counts.
  EXPECT_EQ(m.on_press(ch(U"x\r/meme")), std::optional<std::uint64_t>(5));
}

TEST(Trigger, LongInputShrinksAndLongPrefixesNeverMatch) {
  TriggerMatcher m;
  m.apply(true, U"/meme");
  type(m, std::u32string(64, U'x'));
  EXPECT_EQ(m.typed_length(), 64u);
  type(m, U"x");
  // The 65th character does not fit, and the list is cut to its newest half instead of growing.
  EXPECT_EQ(m.typed_length(), 32u);
  // One longer than the list can hold, so even typing it twice in a row finds no match.
  std::u32string long_prefix(65, U'z');
  m.apply(true, long_prefix);
  EXPECT_TRUE(type(m, long_prefix + long_prefix).empty());
}

TEST(Trigger, CountsCodePointsAndHonoursTheSwitch) {
  TriggerMatcher m;
  // Five bytes of UTF-8 but two code points, so the match count is 2.
  m.apply(true, code_points("!\xf0\x9f\x98\x80"));  // "!" and an emoji
  EXPECT_EQ(type(m, U"!\U0001F600"), std::vector<std::uint64_t>{2});
  m.apply(false, U"/meme");
  EXPECT_TRUE(type(m, U"/meme").empty());
  // An empty prefix switches the matcher off even when the first argument is true.
  m.apply(true, U"");
  EXPECT_FALSE(m.enabled());
  // A new prefix drops what was typed before it.
  m.apply(true, U"/meme");
  type(m, U"/me");
  m.apply(true, U"/meme");
  // Had "/me" survived the call to apply, these two characters would have completed "/meme".
  EXPECT_TRUE(type(m, U"me").empty());
}

TEST(Trigger, CodePointsOfInvalidUtf8) {
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  EXPECT_EQ(code_points("a\xff"
                        "b"),
            U"a\ufffdb");
  // A lead byte with nothing after it becomes one replacement character.
  EXPECT_EQ(code_points("\xc3"), U"\ufffd");
  // These three bytes would encode a surrogate, which UTF-8 forbids, so each byte is replaced on
  // its own.
  EXPECT_EQ(code_points("\xed\xa0\x80"), U"\ufffd\ufffd\ufffd");
}

class TriggerSettings : public testing::DesktopFixture {
 protected:
  void put(std::string_view key, const ipc::Json& value) {
    auto conn = app->state().conn();
    db::put_setting(*conn, key, value);
  }
};

TEST_F(TriggerSettings, ReadsTheSettings) {
  struct Case {
    // An absent value means the row is not written at all, which differs from a stored value of
    // the wrong type. Both end at the default: the switch on and "/meme".
    std::optional<ipc::Json> enabled, prefix;
    bool on;
    std::u32string word;
  } cases[] = {
      {std::nullopt, std::nullopt, true, U"/meme"},
      {false, std::nullopt, false, U"/meme"},
      {"no", std::nullopt, true, U"/meme"},
      {1, std::nullopt, true, U"/meme"},
      {true, "", false, U""},
      {true, 7, true, U"/meme"},
      {true, ";;", true, U";;"},
  };
  for (const auto& c : cases) {
    {
      auto conn = app->state().conn();
      // Clears what the case before stored, so that absent values really are absent.
      db::Statement(*conn, "DELETE FROM settings").run();
    }
    if (c.enabled) put("triggerEnabled", *c.enabled);
    if (c.prefix) put("triggerPrefix", *c.prefix);
    apply_trigger_settings(*app);
    auto& m = trigger_matcher();
    EXPECT_EQ(m.enabled(), c.on);
    if (c.on) {
      // The count is in code points, which is what the size of a u32string gives.
      EXPECT_EQ(type(m, c.word), std::vector<std::uint64_t>{c.word.size()});
    }
  }
}

TEST_F(TriggerSettings, HookStartsOnceAndOpensThePickerFromItsOwnThread) {
  apply_trigger_settings(*app);
  start_keyboard_hook(*app);
  start_keyboard_hook(*app);
  // The second call finds the hook running and does not start the backend again.
  EXPECT_EQ(fake.keyboard.starts, 1);
  fake.focus.set_active(0x5000);
  // The leading space gives the word a white space before it whatever was typed earlier. It is not
  // part of the count, which stays 5.
  for (char32_t c : std::u32string(U" /meme"))
    fake.keyboard.press(ch(std::u32string(1, c), 0x5000));
  // The picker opens on a thread of its own, which posts the window work.
  for (int i = 0; i < 200 && peek_erase_count() != 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(peek_erase_count(), 5u);
  EXPECT_EQ(peek_previous_window(), 0x5000u);
  // Drains until some task has run, for at most about a second (200 rounds of 5 ms), because the
  // picker's thread may not have posted yet.
  for (int i = 0; i < 200 && fake.main_loop.drain() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(events.count("picker-open"), 1u);
}

TEST_F(TriggerSettings, TheWordTypedIntoOurOwnWindowOpensNothing) {
  apply_trigger_settings(*app);
  // Short waits keep the paste quick. The timing is shared state, so the end of the test puts the
  // default back.
  paste_timing = PasteTiming{20, std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  fake.focus.own = {0x200};
  fake.focus.set_active(0x5000);
  // Opens the picker over 0x5000 with 5 characters to erase, the state that typing into our own
  // window must leave alone.
  open_picker(*app, 5);
  fake.main_loop.drain();
  // Throws away the event of this first opening, so the counts below see later ones only.
  events.take();
  // Returns how many of the keys opened the picker: 0 or 1 for one pass over the word.
  auto type_into = [&](desktop::WindowId w) {
    int opened = 0;
    for (char32_t c : std::u32string(U" /meme"))
      opened += on_trigger_key(*app, ch(std::u32string(1, c), w));
    return opened;
  };
  // The picker's own search field has the focus: nothing opens, and what the
  // picker was opened over stays remembered for the drop.
  EXPECT_EQ(type_into(0x200), 0);
  EXPECT_EQ(peek_previous_window(), 0x5000u);
  EXPECT_EQ(peek_erase_count(), 5u);
  EXPECT_EQ(events.count("picker-open"), 0u);
  EXPECT_EQ(paste_into_previous(*app), "pasted");
  wait_for_pastes();
  ASSERT_EQ(fake.keys.sent().size(), 1u);
  // The remembered count arrives in the paste as 5 erasing keys before the paste itself.
  EXPECT_EQ(fake.keys.sent()[0], paste_key_sequence({}, 5));

  // Another program's window still opens it.
  fake.focus.set_active(0x6000);
  EXPECT_EQ(type_into(0x6000), 1);
  for (int i = 0; i < 200 && fake.main_loop.drain() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(peek_previous_window(), 0x6000u);
  EXPECT_EQ(events.count("picker-open"), 1u);
  paste_timing = PasteTiming{};
}

}  // namespace
}  // namespace ql::app
