/*
 * Stores one setting and then applies it to the running program. The value is sealed first if it
 * is the sync credential, written to the database, and followed by the setting_changed hook, whose
 * error text becomes the command's error.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/identity.hpp"
#include "db/settings.hpp"
#include "ipc/args.hpp"

namespace ql::app {

ipc::Answer cmd_set_setting(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string key = args.text("key");
  const ipc::Json& given = args.any("value");
  // The sync credential never reaches the database in the clear.
  const ipc::Json value =
      key == identity::kSettingKey ? identity::seal(app.desktop().secrets, given) : given;
  {
    // The connection goes out of scope before the hook runs, because the hook reads the new value
    // back through a connection of its own.
    auto conn = app.state().conn();
    db::put_setting(conn.db(), key, value);
  }
  if (app.hooks.setting_changed) {
    if (auto error = app.hooks.setting_changed(app, key)) throw ipc::CommandError(*error);
  }
  return ipc::Answer::null();
}

}  // namespace ql::app
