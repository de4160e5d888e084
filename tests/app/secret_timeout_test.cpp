// A Secret Service that takes calls and never answers them (as a keyring does
// while it waits on a prompt nobody can see) must cost a bounded wait, never a
// frozen program. Runs on a session bus of its own, so it needs no display;
// a machine without dbus-daemon fails the test rather than skipping it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/identity.hpp"
#include "desktop/secret/secret_store.hpp"

namespace ql::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Drops every method call addressed to it: no reply, no error.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

class SilentSecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (out == nullptr) {
      failure_ = "dbus-daemon could not be run";
      return;
    }
    char address[512] = {};
    char pid[32] = {};
    const bool read =
        fgets(address, sizeof address, out) != nullptr && fgets(pid, sizeof pid, out) != nullptr;
    pclose(out);
    if (!read) {
      failure_ = "dbus-daemon gave no address";
      return;
    }
    std::string addr(address);
    while (!addr.empty() && (addr.back() == '\n' || addr.back() == '\r')) addr.pop_back();
    daemon_pid_ = std::atoi(pid);
    setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);

    GError* error = nullptr;
    service_ = g_dbus_connection_new_for_address_sync(
        addr.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (service_ == nullptr) {
      failure_ = std::string("no connection to the private bus: ") + error->message;
      g_error_free(error);
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        service_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      failure_ = std::string("the Secret Service name was not given: ") + error->message;
      g_error_free(error);
      return;
    }
    g_variant_unref(reply);
    g_dbus_connection_add_filter(service_, swallow_calls, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (service_ != nullptr) g_object_unref(service_);
    if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
  }
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

  static inline GDBusConnection* service_ = nullptr;
  static inline int daemon_pid_ = 0;
  static inline std::string failure_;
};

TEST_F(SilentSecretService, CallsFailAfterTheirLimit) {
  LibsecretStore store(std::chrono::milliseconds(600));
  auto start = Clock::now();
  EXPECT_FALSE(store.save("k", "v"));
  EXPECT_FALSE(store.load("k"));
  // Generous: the bound is what matters, not its exact size.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));

  start = Clock::now();
  EXPECT_THROW(app::identity::seal(&store, ipc::Json::parse(R"({"token":"t"})")),
               ipc::CommandError);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
}  // namespace ql::desktop
