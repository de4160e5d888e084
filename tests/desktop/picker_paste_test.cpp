/*
 * Checks the picker's round trip: opening it, giving the focus back and pasting into the window
 * used before. open_picker stores that window and a count of characters to erase, both shared by
 * the process, and the later steps use them up. Window work waits in the fake main loop until
 * drain is called, and keys are typed in the background, so wait_for_pastes has to come before a
 * look at what was sent. The answer pasted or copied tells whether keys will be typed.
 */
#include <thread>

#include "app/paste.hpp"
#include "app/picker.hpp"
#include "fixture.hpp"
#include "media/picture.hpp"

namespace ql::app {
namespace {

using desktop::Key;
using desktop::KeyStroke;

class PickerTest : public testing::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // Twenty reads of the active window are kept, but the waits shrink to one millisecond so that
    // late-focus cases end quickly.
    paste_timing = PasteTiming{20, std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  }
  void TearDown() override {
    // The base class waits for running pastes first, so the shared timing is not changed under
    // them.
    DesktopFixture::TearDown();
    paste_timing = PasteTiming{};
  }
  // Returns the recorded calls and empties the list, so each check sees only what happened since
  // the last one.
  std::vector<std::string> calls() { return std::exchange(fake.windows.calls, {}); }
};

TEST_F(PickerTest, OpenRemembersAnotherProgramsWindowAndCentresOnThePointersMonitor) {
  fake.focus.set_active(0x5000);
  fake.focus.work_area = desktop::Rect{1920, 0, 1280, 1024};
  fake.windows.size = {0, 0, 400, 300};
  open_picker(*app, 5);
  EXPECT_EQ(peek_previous_window(), 0x5000u);
  EXPECT_EQ(peek_erase_count(), 5u);
  // Centred in the work area: 1920 + (1280 - 400) / 2 = 2360 across and (1024 - 300) / 2 = 362
  // down.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"move picker 2360 362", "show picker", "focus picker"}));
  auto ev = events.take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "picker-open");
  EXPECT_EQ(ev[0].payload, "5");
  // The picker's own window, 0x200, is activated only when the main loop runs.
  fake.main_loop.drain();
  EXPECT_EQ(fake.focus.activations(), std::vector<desktop::WindowId>{0x200});
}

TEST_F(PickerTest, OwnWindowOrNoPickerWindow) {
  fake.focus.own = {0x100};
  fake.focus.set_active(0x100);
  open_picker(*app, 0);
  // A window of this program is not a place to paste into, so zero, meaning none, is stored.
  EXPECT_EQ(peek_previous_window(), 0u);
  // No window labelled picker: the values change, nothing is shown or sent.
  fake.windows.labels = {"main"};
  fake.focus.set_active(0x7000);
  events.take();
  calls();
  open_picker(*app, 3);
  EXPECT_EQ(peek_previous_window(), 0x7000u);
  EXPECT_EQ(peek_erase_count(), 3u);
  EXPECT_TRUE(events.take().empty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(PickerTest, CentringKeepsALargeWindowsCornerOnScreen) {
  EXPECT_EQ(centred_in({0, 0, 1920, 1080}, {0, 0, 400, 300}), std::make_pair(760, 390));
  // Plain centring would give 100 + (300 - 400) / 2 = 50, left of the area, so the area's own
  // corner is used instead.
  EXPECT_EQ(centred_in({100, 50, 300, 200}, {0, 0, 400, 300}), std::make_pair(100, 50));
}

TEST_F(PickerTest, OpenFromAWorkerThreadRunsTheWindowWorkOnTheMainThread) {
  fake.focus.set_active(0x5000);
  std::thread([&] { open_picker(*app, 5); }).join();
  // The window is remembered on the calling thread, before the main loop has run; moving, showing
  // and focusing wait for drain.
  EXPECT_EQ(peek_previous_window(), 0x5000u);
  EXPECT_TRUE(calls().empty());
  fake.main_loop.drain();
  EXPECT_EQ(calls().size(), 3u);
  EXPECT_EQ(events.count("picker-open"), 1u);
}

TEST_F(PickerTest, RestoreForegroundGivesTheFocusBackOnce) {
  fake.focus.set_active(0x5000);
  open_picker(*app, 5);
  fake.main_loop.drain();
  // Plays the part of the picker having the focus, so that giving it back is a real change.
  fake.focus.set_active(0x200);
  auto r = app->dispatcher().call(ipc::Call::with_json("dismiss_picker", {}));
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(fake.focus.activations().back(), 0x5000u);
  EXPECT_EQ(peek_erase_count(), 0u);
  auto before = fake.focus.activations().size();
  restore_foreground(*app);
  // The first call used up the remembered window, so a second one has nothing to activate.
  EXPECT_EQ(fake.focus.activations().size(), before);
}

// A missing or null view sends no navigate event, while an empty string is still a view and is
// sent. A view that is not a string makes the command fail.
TEST_F(PickerTest, OpenMainForgetsTheWindowAndNavigates) {
  struct Case {
    ipc::Json args;
    std::vector<std::string> navigate;
  } cases[] = {{ipc::Json::object(), {}},
               {{{"view", nullptr}}, {}},
               {{{"view", ""}}, {"\"\""}},
               {{{"view", "settings"}}, {"\"settings\""}}};
  for (const auto& c : cases) {
    fake.focus.set_active(0x5000);
    open_picker(*app, 2);
    events.take();
    calls();
    EXPECT_TRUE(app->dispatcher().call(ipc::Call::with_json("open_main", c.args)).ok());
    EXPECT_EQ(peek_previous_window(), 0u);
    EXPECT_EQ(peek_erase_count(), 0u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"hide picker", "unminimize main", "show main",
                                                 "focus main"}));
    std::vector<std::string> nav;
    for (const auto& e : events.take()) {
      EXPECT_EQ(e.name, "navigate");
      EXPECT_EQ(e.audience, ipc::Audience::Main);
      nav.push_back(e.payload);
    }
    EXPECT_EQ(nav, c.navigate);
  }
  EXPECT_FALSE(app->dispatcher().call(ipc::Call::with_json("open_main", {{"view", 3}})).ok());
}

// Held modifiers are released first, since a held Shift would turn Ctrl+V into another shortcut.
// Each character to erase takes a press and a release, so five give 10 strokes, plus 4 for Ctrl+V,
// 14 in all.
TEST(PasteSequence, HeldModifiersThenBackspacesThenCtrlV) {
  std::vector<KeyStroke> ctrl_v = {
      {Key::Control, true}, {Key::V, true}, {Key::V, false}, {Key::Control, false}};
  EXPECT_EQ(paste_key_sequence({}, 0), ctrl_v);
  desktop::HeldKeys held{true, true, true, true};
  auto all = paste_key_sequence(held, 2);
  std::vector<KeyStroke> expected = {{Key::Shift, false},    {Key::Alt, false},
                                     {Key::SuperL, false},   {Key::SuperR, false},
                                     {Key::Backspace, true}, {Key::Backspace, false},
                                     {Key::Backspace, true}, {Key::Backspace, false}};
  expected.insert(expected.end(), ctrl_v.begin(), ctrl_v.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(paste_key_sequence({}, 5).size(), 14u);
}

TEST_F(PickerTest, PasteGoesToTheRememberedWindow) {
  fake.focus.set_active(0x5000);
  open_picker(*app, 5);
  fake.main_loop.drain();
  fake.keys.held.shift = true;
  EXPECT_EQ(paste_into_previous(*app), "pasted");
  // Checked before waiting: the window is taken during the call itself, not by the background
  // work.
  EXPECT_EQ(peek_previous_window(), 0u);
  wait_for_pastes();
  auto sent = fake.keys.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], paste_key_sequence({true, false, false, false}, 5));
  EXPECT_EQ(fake.focus.active_window(), 0x5000u);
  EXPECT_EQ(peek_erase_count(), 0u);
}

TEST_F(PickerTest, NothingRememberedOrNoKeysOnlyCopies) {
  store_erase_count(4);
  EXPECT_EQ(paste_into_previous(*app), "copied");
  // With no window remembered, the erase count is left alone.
  EXPECT_EQ(peek_erase_count(), 4u);
  EXPECT_EQ(calls(), std::vector<std::string>{"hide picker"});
  // No key session can be opened: nothing will be typed, and the answer says so.
  exchange_previous_window(0x5000);
  fake.keys.available = false;
  EXPECT_EQ(paste_into_previous(*app), "copied");
  wait_for_pastes();
  EXPECT_TRUE(fake.keys.sent().empty());
  // The window is used up even though no keys could be sent.
  EXPECT_EQ(peek_previous_window(), 0u);
}

// The first call takes the remembered window, so the second finds none and only copies.
TEST_F(PickerTest, TwoDropsPasteOnce) {
  fake.focus.set_active(0x5000);
  open_picker(*app, 1);
  EXPECT_EQ(paste_into_previous(*app), "pasted");
  EXPECT_EQ(paste_into_previous(*app), "copied");
  wait_for_pastes();
  EXPECT_EQ(fake.keys.sent().size(), 1u);
}

// The focus wait is 20 reads of the active window: the 20th may still see
// the target arrive; after that the focus counts as late.
TEST_F(PickerTest, ALateFocusPastesOnlyWhenNothingMustBeErased) {
  // The lag counts the reads that still see the old window: 19 leaves the twentieth to succeed, 20
  // is one too many. Backspaces in the wrong window would delete text there, so a late focus with
  // words to erase only copies. A closed window gets no keys even with nothing to erase.
  struct Case {
    const char* what;
    bool refused;
    int lag;
    std::uint64_t erase;
    const char* answer;
    bool typed;
    bool gone = false;
  } cases[] = {
      {"at once", false, 0, 5, "pasted", true},
      {"on the last read", false, 19, 5, "pasted", true},
      {"late, words to erase", false, 20, 5, "copied", false},
      {"late, nothing to erase", false, 20, 0, "pasted", true},
      {"refused, words to erase", true, 0, 1, "copied", false},
      {"refused, nothing to erase", true, 0, 0, "pasted", true},
      {"closed, nothing to erase", true, 0, 0, "copied", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.focus.gone = {};
    if (c.gone) fake.focus.gone = {0x5000};
    // Activation is set back to working before the picker opens, so a case's refusal or lag
    // applies to the paste alone.
    fake.focus.activation_works = true;
    fake.focus.activation_lag = 0;
    fake.focus.set_active(0x5000);
    open_picker(*app, c.erase);
    fake.main_loop.drain();
    // Sent sequences pile up over the cases, so each case compares against the number before it.
    auto before = fake.keys.sent().size();
    fake.focus.set_active(0x200);  // the picker has the focus
    fake.focus.activation_works = !c.refused;
    fake.focus.activation_lag = c.lag;
    EXPECT_EQ(paste_into_previous(*app), c.answer);
    wait_for_pastes();
    EXPECT_EQ(fake.focus.activations().back(), 0x5000u);
    auto sent = fake.keys.sent();
    EXPECT_EQ(sent.size() - before, c.typed ? 1u : 0u);
    if (c.typed) {
      EXPECT_EQ(sent.back(), paste_key_sequence({}, c.erase));
    }
    // Whatever happened, the remembered target and count are used up.
    EXPECT_EQ(peek_previous_window(), 0u);
    EXPECT_EQ(peek_erase_count(), 0u);
  }
}

TEST_F(PickerTest, DropMemeAnswersWhatHappened) {
  // Four pixels of four bytes each make the 16 bytes.
  auto png = media::encode_png({2, 2, std::string(16, '\x7f')});
  auto saved = app->dispatcher().call(ipc::Call::with_raw("ingest_bytes", png));
  ASSERT_TRUE(saved.ok()) << saved.body;
  const std::string id = ipc::Json::parse(saved.body)["id"];
  fake.focus.set_active(0x5000);
  open_picker(*app, 5);
  fake.main_loop.drain();
  fake.focus.set_active(0x200);
  // Far more than the twenty reads, so with five characters to erase the focus counts as late and
  // nothing is typed.
  fake.focus.activation_lag = 1000;
  auto late = app->dispatcher().call(ipc::Call::with_json("drop_meme", {{"id", id}}));
  EXPECT_EQ(late.body, "\"copied\"");
  wait_for_pastes();
  EXPECT_TRUE(fake.keys.sent().empty());
  // The meme is on the clipboard all the same.
  EXPECT_FALSE(fake.clipboard.content().empty());

  fake.focus.activation_lag = 0;
  fake.focus.set_active(0x5000);
  open_picker(*app, 5);
  fake.main_loop.drain();
  auto pasted = app->dispatcher().call(ipc::Call::with_json("drop_meme", {{"id", id}}));
  EXPECT_EQ(pasted.body, "\"pasted\"");
  wait_for_pastes();
  // One in total, since the first drop typed nothing.
  EXPECT_EQ(fake.keys.sent().size(), 1u);
}

}  // namespace
}  // namespace ql::app
