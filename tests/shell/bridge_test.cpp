/*
 * Checks the functions between a page's request and the app's commands: the path gives the call
 * name, the content type decides how the body is read, and the answer becomes an HTTP status, type
 * and body. The autostart test covers the desktop entry, first as text and then as a file in a
 * temporary folder, where it is enabled and disabled.
 */
#include "shell/core/bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ipc/raw.hpp"
#include "shell/core/autostart.hpp"

namespace ql::shell {

// The leading slash is dropped and the rest decoded, so %3A and %7C become the colon and bar of a
// plugin call. An empty name or a cut-off escape gives no value.
TEST(Bridge, CallNamesArePercentDecoded) {
  EXPECT_EQ(call_name_from_path("/bootstrap"), "bootstrap");
  EXPECT_EQ(call_name_from_path("/plugin%3Adialog%7Copen"), "plugin:dialog|open");
  EXPECT_EQ(call_name_from_path("/boot%20strap"), "boot strap");
  EXPECT_FALSE(call_name_from_path("/"));
  EXPECT_FALSE(call_name_from_path("/%2"));
}

TEST(Bridge, ContentTypeDecidesRawOrJson) {
  const Headers h = {{"X-Title", "Gr%C3%BC%C3%9Fe"},
                     {"Content-Type", "application/octet-stream"},
                     {"Origin", "app://localhost"}};
  auto raw = make_call("ingest_bytes", "application/octet-stream", h, "\x89PNG", "main");
  ASSERT_TRUE(raw.is_raw());
  EXPECT_EQ(raw.raw()->bytes, "\x89PNG");
  EXPECT_EQ(ipc::header_value(raw, "x-title"), "Grüße");
  ASSERT_EQ(raw.raw()->headers.size(), 1u);  // only the "x-" headers travel
  EXPECT_EQ(raw.window, "main");

  // An empty raw body is still raw.
  EXPECT_TRUE(make_call("save_bytes", "Application/Octet-Stream; x=y", {}, "", "").is_raw());

  auto json = make_call("update_meme", "application/json", {}, R"({"id":"a"})", "picker");
  ASSERT_FALSE(json.is_raw());
  EXPECT_EQ(json.json()->value["id"], "a");
  // A missing or blank body is accepted as an empty JSON value; text that doesn't parse throws
  // CommandError.
  EXPECT_TRUE(make_call("bootstrap", "application/json", {}, "", "").json()->value.empty());
  EXPECT_TRUE(make_call("bootstrap", "", {}, " \n", "").json()->value.empty());
  EXPECT_THROW(make_call("bootstrap", "application/json", {}, "{nope", ""), ipc::CommandError);
}

TEST(Bridge, AnswersMapToStatuses) {
  auto v = to_http(ipc::Answer::json_text("{\"a\":1}"));
  EXPECT_EQ(v.status, 200);
  EXPECT_EQ(v.content_type, "application/json");
  auto b = to_http(ipc::Answer::bytes(std::string("\0\1", 2)));
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.content_type, "application/octet-stream");
  EXPECT_EQ(b.body.size(), 2u);
  auto e = to_http(ipc::Answer::error("No such meme"));
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.body, "No such meme");
  auto n = not_found("nope");
  EXPECT_EQ(n.status, 404);
  EXPECT_EQ(n.body, "Command nope not found");
}

TEST(Autostart, EntryStartsInTheBackground) {
  // The quotes are escaped twice, once for the quoted Exec argument and once for the desktop
  // file's string value, so each ends up behind two backslashes.
  const std::string text = autostart_entry("/opt/my \"apps\"/quiplocker", "--background");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/my \\\\\"apps\\\\\"/quiplocker\" --background\n"),
            std::string::npos)
      << text;

  char tmpl[] = "/tmp/ql-auto-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  // The autostart folder doesn't exist yet, so autostart_enable has to create it.
  const auto entry = dir / "autostart" / "com.quiplocker.app.desktop";
  EXPECT_FALSE(autostart_is_enabled(entry));
  autostart_enable(entry, "/usr/bin/quiplocker", "--background");
  EXPECT_TRUE(autostart_is_enabled(entry));
  autostart_disable(entry);
  EXPECT_FALSE(autostart_is_enabled(entry));
  autostart_disable(entry);  // disabling twice is fine
  std::filesystem::remove_all(dir);
}

}  // namespace ql::shell
