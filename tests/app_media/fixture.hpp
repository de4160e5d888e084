// An App on a fresh library with the fake desktop, called through its dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/app.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "ipc/args.hpp"
#include "media/fixture.hpp"

namespace ql::app_media {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Gives each test its own folder and app. The helpers go through the dispatcher as real calls do,
// while count and exec go around it to the database.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testlib::make_temp_root();
    paths_ = app::Paths::under(root_ / "data", root_ / "temp");
    app_ = std::make_unique<app::App>(paths_, events_, fake_.desktop());
  }
  void TearDown() override {
    // The app has to close its library before the folder goes. The error code keeps a failed
    // clean-up from throwing.
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  ipc::Answer json(const std::string& name, const std::string& args = "{}") {
    return app_->dispatcher().call(ipc::Call{name, ipc::parse_json_args(args), "main"});
  }
  ipc::Answer raw(const std::string& name, std::string bytes, Headers headers = {}) {
    return app_->dispatcher().call(ipc::Call::with_raw(name, std::move(bytes), std::move(headers)));
  }
  // A failed call is recorded and gives null, but the test goes on; so does an answer of raw
  // bytes, without a failure.
  static ipc::Json value(const ipc::Answer& a) {
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() && a.kind == ipc::Answer::Kind::Value ? ipc::Json::parse(a.body) : ipc::Json();
  }
  static std::string error(const ipc::Answer& a) {
    EXPECT_FALSE(a.ok()) << "succeeded: " << a.body;
    return a.ok() ? "" : a.body;
  }
  std::int64_t count(const std::string& sql) {
    auto conn = app_->state().conn();
    return testlib::count(conn.db(), sql);
  }
  void exec(const std::string& sql) {
    auto conn = app_->state().conn();
    conn->exec_batch(sql);
  }
  // Counts from the start of the test, ingests included, as nothing clears the events.
  std::size_t changed() { return events_.count("library-changed"); }
  // Ingests `bytes` and answers the new Meme.
  ipc::Json add(const std::string& bytes, Headers headers = {}) {
    return value(raw("ingest_bytes", bytes, std::move(headers)));
  }

  fs::path root_;
  app::Paths paths_;
  ipc::RecordingEventSink events_;
  desktop::FakeDesktop fake_;
  // Declared last and so destroyed first, while the event sink and the fake desktop it was given
  // still exist.
  std::unique_ptr<app::App> app_;
};

}  // namespace ql::app_media
