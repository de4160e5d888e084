// Included into the test build's configuration only: its manifest
// address comes from the environment, so each test run can serve its own
// fake release server on a free port. The shipped program has no such hook.
#pragma once
#include <cstdlib>

inline const char* ql_test_updater_endpoint() {
  const char* e = std::getenv("QL_TEST_UPDATER_ENDPOINT");
  return e != nullptr ? e : "";
}
