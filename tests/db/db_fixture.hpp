// A fresh library database in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/fixtures.hpp"
#include "db/memes.hpp"
#include "db/schema.hpp"

namespace ql::db::testing {

// Two random numbers in the name keep test runs apart, as create_directories does not fail on a
// folder that already exists.
inline std::filesystem::path fresh_dir(std::string_view prefix) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             (std::string(prefix) + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("ql-db-test");
    db_ = open_library(dir_ / "quiplocker.db");
  }
  void TearDown() override {
    // Replaces the open database with an empty one first, so that the folder is not removed under
    // an open connection.
    db_ = Database();
    std::filesystem::remove_all(dir_);
  }

  std::string insert(std::string id, std::string sha = "", std::int64_t created = 1000,
                     std::optional<std::string> owner = std::nullopt) {
    insert_meme(db_, fixtures::meme_row(id, std::move(sha), created, std::move(owner)));
    return id;
  }

  // Reads the first column of the first row, so the query has to return a row with an integer
  // there.
  std::int64_t count(const std::string& sql) {
    Statement s(db_, sql);
    s.step();
    return s.int64(0);
  }

  std::filesystem::path dir_;
  Database db_;
};

}  // namespace ql::db::testing
