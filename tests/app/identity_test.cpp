/*
 * Checks that sealing a JSON value and opening it again gives the same value, and that opening
 * yields nothing on a wrong store, no store or damaged text. Each FakeSecretStore stands for a
 * separate keychain.
 */
#include "app/identity.hpp"

#include <gtest/gtest.h>

#include "desktop/fake/fake_desktop.hpp"

namespace ql::app::identity {
namespace {

using ipc::Json;

TEST(Identity, SealAndOpenRoundTrip) {
  desktop::FakeSecretStore store;
  const Json value = Json::parse(R"({"id":"u","token":"tok"})");
  const Json sealed = seal(&store, value);
  ASSERT_TRUE(is_sealed(sealed));
  EXPECT_NE(seal(&store, value), sealed);  // a fresh nonce every time
  EXPECT_EQ(open(&store, sealed), value);
  EXPECT_TRUE(seal(&store, Json()).is_null());
}

TEST(Identity, ClearValuesPassThrough) {
  desktop::FakeSecretStore store;
  EXPECT_EQ(open(&store, Json("plain")), Json("plain"));
  // A value that was not sealed needs no store to be read.
  EXPECT_EQ(open(nullptr, Json::object()), Json::object());
}

TEST(Identity, WrongKeyOrDamageFailsToOpen) {
  desktop::FakeSecretStore a, b;
  const Json sealed = seal(&a, Json("x"));
  // Puts b to use first, so the check below runs against a store that has already sealed
  // something.
  seal(&b, Json("y"));
  EXPECT_FALSE(open(&b, sealed));
  EXPECT_FALSE(open(nullptr, sealed));
  std::string text = sealed.get<std::string>();
  // A character well inside the data: every one of its bits counts.
  text[20] = text[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open(&a, Json(text)));
  EXPECT_FALSE(open(&a, Json("ql-sealed:v1:@@@")));
}

TEST(Identity, NoStoreRefusesToSeal) {
  EXPECT_THROW(seal(nullptr, Json("x")), ipc::CommandError);
}

}  // namespace
}  // namespace ql::app::identity
