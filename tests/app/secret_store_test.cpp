// Runs against a real Secret Service: a keyring daemon started on the test's
// own session bus (scripts/with-desktop.sh provides the bus). Where there is
// no bus or no daemon the tests fail: the runs that carry them always have
// both, and a skip would hide a keyring that no longer starts.
#include "desktop/secret/secret_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/identity.hpp"

namespace ql::desktop {
namespace {

class SecretStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      failure_ = "no session bus (run under scripts/with-desktop.sh)";
      return;
    }
    // The keyring reads its unlock password on standard input.
    const int rc = std::system(
        "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
    if (rc != 0)
      failure_ = "gnome-keyring-daemon did not start (status " + std::to_string(rc) + ")";
  }
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }
  static inline std::string failure_;
};

TEST_F(SecretStoreTest, SavesAndLoads) {
  LibsecretStore store;
  EXPECT_FALSE(store.load("never-saved"));
  ASSERT_TRUE(store.save("test-key", "s3cr3t"));
  EXPECT_EQ(store.load("test-key"), "s3cr3t");
  ASSERT_TRUE(store.save("test-key", "other"));
  EXPECT_EQ(store.load("test-key"), "other");
}

TEST_F(SecretStoreTest, SealsTheIdentity) {
  LibsecretStore store;
  const ipc::Json value = ipc::Json::parse(R"({"token":"t"})");
  const ipc::Json sealed = app::identity::seal(&store, value);
  EXPECT_TRUE(app::identity::is_sealed(sealed));
  EXPECT_EQ(app::identity::open(&store, sealed), value);
}

}  // namespace
}  // namespace ql::desktop
