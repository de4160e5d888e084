/*
 * Checks how settings are kept as JSON text and read back as one object. Values saved through
 * put_setting are compared with the exact text get_setting returns. Rows inserted with plain SQL
 * go through load_settings and settings_object, which covers text that put_setting would not
 * write.
 */
#include "db/settings.hpp"

#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace ql::db {
namespace {

using Json = nlohmann::json;
using testing::DbTest;

TEST_F(DbTest, SettingsStoreCompactTextWithSortedKeys) {
  put_setting(db_, "theme", Json("dark"));
  EXPECT_EQ(get_setting(db_, "theme"), "\"dark\"");
  put_setting(db_, "obj", Json::parse(R"({ "b": 1, "a": [ true, null ] })"));
  EXPECT_EQ(get_setting(db_, "obj"), R"({"a":[true,null],"b":1})");
  // A default Json is null and is stored as the text null, so it differs from a missing key, which
  // gives no value.
  put_setting(db_, "gone", Json());
  EXPECT_EQ(get_setting(db_, "gone"), "null");
  put_setting(db_, "theme", Json("light"));
  EXPECT_EQ(get_setting(db_, "theme"), "\"light\"");
  EXPECT_FALSE(get_setting(db_, "missing"));
}

TEST_F(DbTest, SettingsObjectParsesAndOrdersKeys) {
  // Text that is not valid JSON as a whole, such as dark or 1 2, stays a string; 42 becomes a
  // number.
  Statement(db_,
            "INSERT INTO settings VALUES ('theme', 'dark'), ('gridSize', '42'), "
            "('quoted', '\"dark\"'), ('ws', ' [1] '), ('trail', '1 2'), ('Z', 'null')")
      .run();
  const Json obj = settings_object(load_settings(db_));
  EXPECT_EQ(obj.dump(),
            R"({"Z":null,"gridSize":42,"quoted":"dark","theme":"dark","trail":"1 2","ws":[1]})");
}

TEST_F(DbTest, EmptySettingsGiveEmptyObject) {
  EXPECT_EQ(settings_object(load_settings(db_)).dump(), "{}");
}

}  // namespace
}  // namespace ql::db
