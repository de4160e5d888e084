/*
 * Checks the XDG folder lookups by setting the environment for one table row at a time and
 * restoring it after the row.
 */
#include "util/xdg.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ql::util {
namespace {

// Sets or clears an environment variable for one test, and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to "".
  std::optional<std::string> old_;
};

TEST(Xdg, FoldersFromVariablesOrHome) {
  struct Case {
    const char* value;  // of each XDG variable
    const char* home;
    std::string data, config;
    std::optional<std::string> runtime;
  };
  // Relative and empty values count as unset. Data and config then fall back to HOME, or to /tmp
  // without one, but the runtime folder has no fallback.
  const Case cases[] = {
      {"/x", "/home/q", "/x", "/x", "/x"},
      {nullptr, "/home/q", "/home/q/.local/share", "/home/q/.config", std::nullopt},
      {"relative", "/home/q", "/home/q/.local/share", "/home/q/.config", std::nullopt},
      {"", nullptr, "/tmp/.local/share", "/tmp/.config", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(xdg_data_home(), c.data);
    EXPECT_EQ(xdg_config_home(), c.config);
    EXPECT_EQ(xdg_runtime_dir(), c.runtime);
  }
}

}  // namespace
}  // namespace ql::util
