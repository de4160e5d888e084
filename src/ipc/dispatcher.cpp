/*
 * Turns a call into one Answer: the name gives a CommandId, whose index picks the handler, and
 * run() makes an error answer of whatever that handler throws. Commands listed as tasks go through
 * the spawner, the others run before dispatch() returns.
 */
#include "ipc/dispatcher.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

namespace ql::ipc {

Dispatcher::Dispatcher(std::array<Handler, kCommandCount> handlers, TaskSpawner spawn)
    : handlers_(std::move(handlers)), spawn_(std::move(spawn)) {}

std::string Dispatcher::not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

Answer Dispatcher::run(CommandId id, const Call& call) const {
  const Handler& handler = handlers_[static_cast<std::size_t>(id)];
  if (!handler) return Answer::error(fmt::format("{} is not available here", call.name));
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  } catch (...) {
    // Every call is answered once, whatever a body throws.
    return Answer::error(fmt::format("{} failed", call.name));
  }
}

bool Dispatcher::dispatch(Call call, Responder respond) {
  const auto id = find_command(call.name);
  if (!id) return false;
  if (!runs_async(*id)) {
    respond(run(*id, call));
    return true;
  }
  // The task owns the call and the responder; nobody waits for it here.
  auto owned = std::make_shared<std::pair<Call, Responder>>(std::move(call), std::move(respond));
  // std::function needs a copyable callable, hence the shared pointer. The task also keeps `this`,
  // so the dispatcher must outlive it.
  spawn_([this, id = *id, owned] { owned->second(run(id, owned->first)); });
  return true;
}

Answer Dispatcher::call(Call call) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // Copied because the call is moved away before the not-found text needs its name.
  const std::string name = call.name;
  if (!dispatch(std::move(call), [promise](Answer a) { promise->set_value(std::move(a)); })) {
    return Answer::error(not_found_text(name));
  }
  // Blocks until the responder has run, so the spawner must not need this thread to run the task.
  return future.get();
}

}  // namespace ql::ipc
