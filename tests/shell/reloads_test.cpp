#include "shell/core/reloads.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ql::shell {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* what;
  std::vector<int> deaths_s;  // seconds after the start
  std::vector<bool> allowed;
};

TEST(ReloadBudget, CountsTheDeathsOfTheLastWindow) {
  const std::vector<Case> cases = {
      {"three quick deaths come back, the fourth does not",
       {0, 1, 2, 3},
       {true, true, true, false}},
      {"deaths far apart always come back", {0, 60, 120, 180, 240}, {true, true, true, true, true}},
      {"once the window has passed, the page comes back again",
       {0, 1, 2, 3, 61},
       {true, true, true, false, true}},
      {"a refused death is not counted",
       {0, 1, 2, 3, 4, 60},
       {true, true, true, false, false, true}},
  };
  for (const auto& c : cases) {
    ReloadBudget budget(3, 60s);
    const auto start = ReloadBudget::Clock::time_point{} + 1000s;
    std::vector<bool> got;
    for (int s : c.deaths_s) got.push_back(budget.allow(start + std::chrono::seconds(s)));
    EXPECT_EQ(got, c.allowed) << c.what;
  }
}

}  // namespace
}  // namespace ql::shell
