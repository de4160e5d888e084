// Matches a call's name, runs the command (on this thread, or as a task for
// the ones listed to run as tasks) and answers exactly once.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "ipc/call.hpp"
#include "ipc/command_names.hpp"

namespace ql::ipc {

// A command body: decodes its arguments, does its work, returns the answer
// or throws (CommandError or any std::exception) to reject with a text.
using Handler = std::function<Answer(const Call&)>;
using TaskSpawner = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  Dispatcher(std::array<Handler, kCommandCount> handlers, TaskSpawner spawn);

  // False when the name is not a command: the call is left to the caller,
  // which answers not_found_text. Otherwise `respond` is called once, now or
  // from the command's task.
  bool dispatch(Call call, Responder respond);

  // Runs one call to its end and returns the answer; for tools and tests.
  Answer call(Call call);

  static std::string not_found_text(std::string_view name);

 private:
  Answer run(CommandId id, const Call& call) const;

  std::array<Handler, kCommandCount> handlers_;
  TaskSpawner spawn_;
};

}  // namespace ql::ipc
