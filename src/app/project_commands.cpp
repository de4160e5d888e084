#include "app/app.hpp"
#include "app/commands.hpp"

namespace ql::app {

ipc::Answer cmd_list_projects(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("list_projects is not built yet");
}

ipc::Answer cmd_get_project(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("get_project is not built yet");
}

ipc::Answer cmd_save_project(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("save_project is not built yet");
}

ipc::Answer cmd_delete_project(App& /*app*/, const ipc::Call& /*call*/) {
  return ipc::Answer::error("delete_project is not built yet");
}

}  // namespace ql::app
