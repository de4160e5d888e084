#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ql::ipc {
namespace {

TEST(CommandNames, EveryNameRoundTrips) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto id = static_cast<CommandId>(i);
    const std::string_view name = command_name(id);
    ASSERT_FALSE(name.empty()) << i;
    EXPECT_EQ(find_command(name), id) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kCommandCount);
}

TEST(CommandNames, ExactMatchOnly) {
  for (const char* name : {"Bootstrap", "bootstrap ", "bootstrap2", "", "boot", " bootstrap",
                           "pinroll_request_codes", "list_meme"}) {
    EXPECT_FALSE(find_command(name)) << name;
  }
}

// Each name changed by one byte at either end, cut short or made longer
// finds nothing: the lookup compares whole names of the call's length.
TEST(CommandNames, NearMissesOfEveryNameAreNotFound) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string name(command_name(static_cast<CommandId>(i)));
    std::string first = name, last = name;
    first.front() ^= 0x20;
    last.back() ^= 0x20;
    for (const std::string& miss : {first, last, name.substr(0, name.size() - 1), name + "_",
                                    "_" + name, name + std::string(1, '\0')}) {
      EXPECT_FALSE(find_command(miss)) << miss;
    }
  }
}

// The commands that wait on the network or the clipboard run as tasks, and
// no other: every other one runs to its end on the main thread.
TEST(CommandNames, SlowOnesRunAsTasks) {
  const std::set<std::string_view> tasks = {
      "ingest_url", "ingest_clipboard", "pinroll_request_code", "pinroll_verify", "pinroll_get"};
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto id = static_cast<CommandId>(i);
    EXPECT_EQ(runs_async(id), tasks.contains(command_name(id))) << command_name(id);
  }
  for (std::string_view name : tasks) EXPECT_TRUE(find_command(name)) << name;
}

TEST(Dispatcher, AnswersOnceAndTasksRunThroughTheSpawner) {
  std::array<Handler, kCommandCount> handlers;
  handlers[static_cast<std::size_t>(CommandId::bootstrap)] = [](const Call&) {
    return Answer::json_text("1");
  };
  handlers[static_cast<std::size_t>(CommandId::ingest_url)] = [](const Call&) -> Answer {
    throw CommandError("failed in task");
  };
  std::vector<std::function<void()>> tasks;
  Dispatcher d(handlers, [&](std::function<void()> t) { tasks.push_back(std::move(t)); });

  std::vector<Answer> answers;
  EXPECT_TRUE(d.dispatch(Call::with_json("bootstrap", Json::object()),
                         [&](Answer a) { answers.push_back(a); }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "1");

  EXPECT_TRUE(d.dispatch(Call::with_json("ingest_url", Json::object()),
                         [&](Answer a) { answers.push_back(a); }));
  EXPECT_EQ(answers.size(), 1u);  // not yet: the task has not run
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].kind, Answer::Kind::Error);
  EXPECT_EQ(answers[1].body, "failed in task");

  EXPECT_FALSE(d.dispatch(Call::with_json("nope", Json::object()), [&](Answer) { FAIL(); }));
  EXPECT_EQ(Dispatcher::not_found_text("nope"), "Command nope not found");
}

}  // namespace
}  // namespace ql::ipc
