// An App on a fresh data folder with the fake desktop and recorded events.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "app/app.hpp"
#include "common/fixtures.hpp"
#include "db/memes.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "ipc/args.hpp"

namespace ql::app::testing {

// Gives each test its own App, built in SetUp and torn down with its folder. Tests drive it
// through call, ok and error, which go through the dispatcher as a real command would, and use
// insert, count and exec to reach the database directly. Events and desktop effects end up in
// events_ and fake_ for checking.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers keep tests that run at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("ql-app-test-" + std::to_string(rd()) + std::to_string(rd()));
    app_ = std::make_unique<App>(Paths::under(dir_, dir_ / "tmp"), events_, fake_.desktop());
  }
  void TearDown() override {
    // The App goes first, so that nothing it holds open is still in use when its folder is
    // deleted.
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  ipc::Answer call(const std::string& name, std::string_view json = "{}") {
    return app_->dispatcher().call(ipc::Call{name, ipc::parse_json_args(json), "main"});
  }
  // The answer's JSON value; fails the test on an error answer.
  ipc::Json ok(const std::string& name, std::string_view json = "{}") {
    const ipc::Answer a = call(name, json);
    EXPECT_TRUE(a.ok()) << name << ": " << a.body;
    if (!a.ok()) return {};
    return ipc::Json::parse(a.body);
  }
  std::string error(const std::string& name, std::string_view json = "{}") {
    const ipc::Answer a = call(name, json);
    EXPECT_FALSE(a.ok()) << name << " succeeded: " << a.body;
    return a.body;
  }

  void insert(std::string id, std::string sha = "", std::int64_t created = 1000,
              std::optional<std::string> owner = std::nullopt) {
    db::NewMeme m = fixtures::meme_row(std::move(id), std::move(sha), created, std::move(owner));
    m.bytes = 3;
    auto conn = app_->state().conn();
    db::insert_meme(conn.db(), m);
  }
  std::int64_t count(const std::string& sql) {
    // The handle is given back when the helper returns. A test that keeps one of its own must not
    // call these helpers meanwhile, since they would ask for a second.
    auto conn = app_->state().conn();
    db::Statement s(conn.db(), sql);
    s.step();
    return s.int64(0);
  }
  void exec(const std::string& sql) {
    auto conn = app_->state().conn();
    db::Statement(conn.db(), sql).run();
  }
  std::size_t changed() { return events_.count("library-changed"); }

  std::filesystem::path dir_;
  ipc::RecordingEventSink events_;
  desktop::FakeDesktop fake_;
  // Declared after the sink and the fake desktop it is built on, so it is also destroyed before
  // them.
  std::unique_ptr<App> app_;
};

}  // namespace ql::app::testing
