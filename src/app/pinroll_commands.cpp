/*
 * Bridges the pinroll client to the command interface: each command reads its named arguments,
 * calls one client function and wraps the result. The client state lives in app.pinroll() and is
 * shared by all the commands except the code request.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "ipc/args.hpp"
#include "pinroll/client.hpp"

namespace ql::app {

ipc::Answer cmd_pinroll_request_code(App& /*app*/, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string server = args.text("server");
  const std::string email = args.text("email");
  pinroll::request_code(server, email);
  return ipc::Answer::null();
}

ipc::Answer cmd_pinroll_verify(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string server = args.text("server");
  const std::string email = args.text("email");
  const std::string code = args.text("code");
  // The client's result is passed on as JSON, unlike in adopt, which takes a cookie instead of an
  // email and code and answers null.
  return ipc::Answer::json(pinroll::verify(app.pinroll(), server, email, code));
}

ipc::Answer cmd_pinroll_adopt(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string server = args.text("server");
  const std::string cookie = args.text("cookie");
  pinroll::adopt(app.pinroll(), server, cookie);
  return ipc::Answer::null();
}

ipc::Answer cmd_pinroll_get(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string path = args.text("path");
  // Answered as raw bytes, not wrapped in JSON.
  return ipc::Answer::bytes(pinroll::get(app.pinroll(), path));
}

ipc::Answer cmd_pinroll_forget(App& app, const ipc::Call& /*call*/) {
  pinroll::forget(app.pinroll());
  return ipc::Answer::null();
}

}  // namespace ql::app
