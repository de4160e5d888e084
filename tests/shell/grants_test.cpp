/*
 * Checks which calls a page may make. is_granted answers for the operation alone, may_call also
 * weighs the window and whether it shows the app's origin, and is_web_address accepts http and
 * https addresses.
 */
#include "shell/core/grants.hpp"

#include <gtest/gtest.h>

namespace ql::shell {

TEST(Grant, HoldsTheOperationsThePageCalls) {
  for (const char* op :
       {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|hide",
        "plugin:window|start_dragging", "plugin:autostart|enable", "plugin:autostart|disable",
        "plugin:autostart|is_enabled", "plugin:dialog|open", "plugin:dialog|save",
        "plugin:drag|start_drag", "plugin:drop|ingest", "plugin:media|stream_base",
        "plugin:opener|open_url", "plugin:process|restart", "plugin:studio|keep",
        "plugin:studio|kept", "plugin:updater|check", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(is_granted(op)) << op;
  }
}

// Names must match exactly: a capital, a trailing space or a missing prefix is enough to refuse.
// Sharing a plugin with a granted operation doesn't help either: opener|open_url is granted,
// opener|open_path is not.
TEST(Grant, RefusesEverythingElse) {
  for (const char* op : {"plugin:fs|read_file", "plugin:shell|execute", "plugin:opener|open_path",
                         "plugin:window|close", "plugin:window|set_size", "plugin:process|exit",
                         "plugin:dialog|message", "plugin:drop|read", "plugin:Dialog|open",
                         "plugin:dialog|open ", "dialog|open", "plugin:dialog", ""}) {
    EXPECT_FALSE(is_granted(op)) << op;
  }
}

TEST(Grant, OnlyOurTwoWindowsShowingOurOrigin) {
  struct Case {
    const char* window;
    bool app_origin;
    bool allowed;
  };
  for (const Case& c :
       {Case{"main", true, true}, Case{"picker", true, true}, Case{"main", false, false},
        Case{"picker", false, false}, Case{"automation-1", true, false}, Case{"", true, false}}) {
    // The operation here is a granted one, so the window and origin alone decide each row.
    EXPECT_EQ(may_call("plugin:window|hide", c.window, c.app_origin), c.allowed)
        << c.window << " " << c.app_origin;
  }
  EXPECT_FALSE(may_call("plugin:fs|read_file", "main", true));
}

TEST(Grant, OpenUrlTakesWebAddressesOnly) {
  for (const char* ok : {"https://example.com/a", "http://example.com", "HTTPS://EXAMPLE.COM/"})
    EXPECT_TRUE(is_web_address(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "https:",
                          "https://", "httpx://a", " https://a", "ftp://a", "app://localhost/"})
    EXPECT_FALSE(is_web_address(bad)) << bad;
}

}  // namespace ql::shell
