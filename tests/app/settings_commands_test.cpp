/*
 * Drives the settings commands through the app's dispatcher and then looks at the same data from
 * two sides: the raw text in the settings table and the parsed object that bootstrap answers. Most
 * tests write with set_setting; some put a row in with plain SQL, to stand for data the command
 * did not write. The identity setting takes a path of its own, where the value is sealed with a
 * key kept in the fake keyring, so a test can take the keyring away or damage either half. The
 * nesting tests cover both directions, arguments coming in and stored text being read.
 */
#include "app/identity.hpp"
#include "app_fixture.hpp"
#include "db/settings.hpp"

namespace ql::app {
namespace {

using ipc::Json;
using testing::AppTest;

// The row holds JSON text, not the bare value: a string keeps its quotes, null becomes the four
// letters null instead of removing the row, and an object loses its spaces and has its keys sorted
// at each level.
TEST_F(AppTest, SetSettingStoresCompactJson) {
  ok("set_setting", R"({"key":"theme","value":"dark"})");
  ok("set_setting", R"({"key":"gone","value":null})");
  ok("set_setting", R"({"key":"obj","value":{ "b" : [1, 2], "a" : {"y":1,"x":2} }})");
  auto conn = app_->state().conn();
  EXPECT_EQ(db::get_setting(conn.db(), "theme"), "\"dark\"");
  EXPECT_EQ(db::get_setting(conn.db(), "gone"), "null");
  EXPECT_EQ(db::get_setting(conn.db(), "obj"), R"({"a":{"x":2,"y":1},"b":[1,2]})");
}

TEST_F(AppTest, BootstrapSendsSettingsParsedAndSorted) {
  ok("set_setting", R"({"key":"theme","value":"dark"})");
  ok("set_setting", R"({"key":"gridSize","value":3})");
  ok("set_setting", R"({"key":"gone","value":null})");
  // This row holds the bare word dark, which is not JSON. Bootstrap must fall back to the text
  // itself, so it comes out just like the properly quoted theme.
  exec("INSERT INTO settings VALUES ('raw', 'dark')");
  EXPECT_EQ(ok("bootstrap")["settings"].dump(),
            R"({"gone":null,"gridSize":3,"raw":"dark","theme":"dark"})");
  // Saving settings must not announce a library change.
  EXPECT_EQ(changed(), 0u);
}

// The hook runs for each stored key and may return a message, which then becomes the error of the
// call. It runs after the write, so an error does not undo the setting.
TEST_F(AppTest, SetSettingCallsTheHookAndAnswersItsError) {
  std::vector<std::string> seen;
  app_->hooks.setting_changed = [&](App&, std::string_view key) -> std::optional<std::string> {
    seen.emplace_back(key);
    if (key == "shortcutSave") return "Couldn't register Nope: unknown key";
    return std::nullopt;
  };
  ok("set_setting", R"({"key":"theme","value":"x"})");
  EXPECT_EQ(error("set_setting", R"({"key":"shortcutSave","value":"Nope"})"),
            "Couldn't register Nope: unknown key");
  EXPECT_EQ(seen, (std::vector<std::string>{"theme", "shortcutSave"}));
  // The value stays stored although registration failed.
  EXPECT_EQ(ok("bootstrap")["settings"]["shortcutSave"], "Nope");
}

// Looks at the row itself first, since bootstrap opens the seal and would hide a token stored in
// the clear.
TEST_F(AppTest, IdentityIsSealedAtRestAndReadableInBootstrap) {
  const char* args =
      R"({"key":"identity","value":{"id":"u1","name":"Me","token":"secret-token-123","server":"https://s"}})";
  ok("set_setting", args);
  std::string stored;
  {
    auto conn = app_->state().conn();
    stored = db::get_setting(conn.db(), "identity").value();
  }
  // The row is JSON text around the sealed value, so it is parsed before is_sealed looks at it.
  // The key has to be in the keyring by now, or the value could not be opened again.
  EXPECT_EQ(stored.find("secret-token-123"), std::string::npos);
  EXPECT_TRUE(identity::is_sealed(Json::parse(stored)));
  EXPECT_TRUE(fake_.secrets.load(identity::kSecretName));
  const Json boot = ok("bootstrap");
  EXPECT_EQ(boot["settings"]["identity"]["token"], "secret-token-123");
  EXPECT_EQ(boot["settings"]["identity"]["id"], "u1");
}

// The row is a plain JSON object with no seal, and no key was ever saved in the keyring, so
// reading it must not depend on one.
TEST_F(AppTest, IdentityStoredInTheClearBeforeIsStillRead) {
  exec(R"(INSERT INTO settings VALUES ('identity', '{"id":"u","token":"t"}'))");
  EXPECT_EQ(ok("bootstrap")["settings"]["identity"]["token"], "t");
}

// The refusal must come before the row is written: falling back to clear text would put the token
// on disk.
TEST_F(AppTest, IdentityWithoutAKeyringIsRefusedAndNothingStored) {
  fake_.secrets.reachable = false;
  EXPECT_EQ(error("set_setting", R"({"key":"identity","value":{"token":"t"}})"),
            "The system keyring is not available, so the sync identity can't be stored safely.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
  // Clearing it needs no key.
  ok("set_setting", R"({"key":"identity","value":null})");
  EXPECT_TRUE(ok("bootstrap")["settings"]["identity"].is_null());
}

// The key is missing from the answer instead of being null, because null is what a cleared
// identity looks like, as in the test above.
TEST_F(AppTest, SealedIdentityThatCannotBeOpenedIsLeftOut) {
  ok("set_setting", R"({"key":"identity","value":{"token":"t"}})");
  fake_.secrets.reachable = false;
  const Json boot = ok("bootstrap");
  EXPECT_FALSE(boot["settings"].contains("identity"));
}

// nested_array(2) gives [[1]].
std::string nested_array(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" +
         std::string(static_cast<std::size_t>(depth), ']');
}

// nested_object(2) gives {"a":{"a":1}}.
std::string nested_object(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += R"({"a":)";
  return out + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// Arguments nested 100,000 deep would overflow the stack when copied or
// written out: the call is refused before anything is built from them.
TEST_F(AppTest, ArgumentsNestedTooDeeplyAreRefused) {
  const std::string deep_array = nested_array(100000);
  const std::string deep_object = nested_object(100000);
  const std::pair<std::string, std::string> calls[] = {
      {"set_setting", R"({"key":"k","value":)" + deep_array + "}"},
      {"set_setting", R"({"key":"k","value":)" + deep_object + "}"},
      {"upsert_binder", R"({"binder":{"id":"b","name":"B","members":)" + deep_array + "}}"},
      {"upsert_binder", R"({"binder":)" + deep_object + "}"},
  };
  // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
  for (const auto& [name, args] : calls) {
    try {
      call(name, args);
      ADD_FAILURE() << name << " took arguments nested 100,000 deep";
    } catch (const ipc::CommandError& e) {
      EXPECT_STREQ(e.what(), "invalid JSON arguments: nested more than 256 levels deep") << name;
    }
  }
  // Nothing was stored, and a value nested as deep as allowed still goes in.
  EXPECT_FALSE(ok("bootstrap")["settings"].contains("k"));
  // The argument object wraps the value in one more level, and the binder call in two, hence the 2
  // and the 3: both calls come to kMaxJsonDepth - 1 brackets around the innermost 1.
  ok("set_setting", R"({"key":"k","value":)" + nested_array(util::kMaxJsonDepth - 2) + "}");
  ok("upsert_binder",
     R"({"binder":{"id":"b","name":"B","members":)" + nested_array(util::kMaxJsonDepth - 3) + "}}");
  const Json boot = ok("bootstrap");
  EXPECT_EQ(boot["settings"]["k"].dump(), nested_array(util::kMaxJsonDepth - 2));
  EXPECT_EQ(boot["binders"][0]["members"].dump(), nested_array(util::kMaxJsonDepth - 3));
}

// Text written by another tool is read with the same bound: a setting too
// deep to read is its text, a member list too deep to read is empty.
TEST_F(AppTest, StoredJsonNestedTooDeeplyStillLoads) {
  // The text is only brackets and a digit, so it can stand inside an SQL string literal. It is
  // written with SQL because the command would refuse it.
  const std::string deep = nested_array(100000);
  exec("INSERT INTO settings VALUES ('deep', '" + deep + "')");
  ok("upsert_binder", R"({"binder":{"id":"b","name":"B"}})");
  exec("UPDATE binders SET members = '" + deep + "' WHERE id = 'b'");
  const Json boot = ok("bootstrap");
  EXPECT_EQ(boot["settings"]["deep"], deep);
  EXPECT_EQ(boot["binders"][0]["members"], Json::array());
  EXPECT_EQ(ok("list_binders")[0]["id"], "b");
}

// Damaged Base64 in the stored identity or in the keyring's key: the
// identity is unreadable, the library still loads.
TEST_F(AppTest, DamagedIdentityOrKeyStillLoadsTheLibrary) {
  // The theme is the control: it must load in every case below, while the identity must not.
  ok("set_setting", R"({"key":"theme","value":"dark"})");
  ok("set_setting", R"({"key":"identity","value":{"token":"t"}})");
  std::string sealed;
  {
    auto conn = app_->state().conn();
    sealed = db::get_setting(conn.db(), "identity").value();
  }
  const std::string key = fake_.secrets.load(identity::kSecretName).value();
  struct Case {
    std::string stored_identity;  // JSON text in the settings row
    std::string keyring_key;
  };
  // The first three cases spoil the stored value and keep the good key; the last two keep the
  // stored value and spoil the key. The bad texts are padding alone, one character with three
  // pads, and data that goes on after padding.
  const Case cases[] = {
      {R"("ql-sealed:v1:====")", key},
      {R"("ql-sealed:v1:A===")", key},
      {R"("ql-sealed:v1:QQ==QQ==")", key},
      {sealed, "===="},
      {sealed, "A==="},
  };
  for (const Case& c : cases) {
    // Both halves are set in every pass, so no case inherits the damage of the one before.
    exec("UPDATE settings SET value = '" + c.stored_identity + "' WHERE key = 'identity'");
    fake_.secrets.save(identity::kSecretName, c.keyring_key);
    const Json boot = ok("bootstrap");
    EXPECT_FALSE(boot["settings"].contains("identity"))
        << c.stored_identity << " " << c.keyring_key;
    EXPECT_EQ(boot["settings"]["theme"], "dark") << c.stored_identity << " " << c.keyring_key;
  }
  // The sentinel: with its own key back, the stored identity reads again.
  exec("UPDATE settings SET value = '" + sealed + "' WHERE key = 'identity'");
  // The last pass left a damaged key behind, so the good one is put back too. Reading the token
  // now shows that the damage caused the failures above, not a lost identity.
  fake_.secrets.save(identity::kSecretName, key);
  EXPECT_EQ(ok("bootstrap")["settings"]["identity"]["token"], "t");
}

}  // namespace
}  // namespace ql::app
