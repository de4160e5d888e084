// An App on a fresh library folder with the fake desktop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "app/app.hpp"
#include "app/paste.hpp"
#include "app/picker.hpp"
#include "desktop/fake/fake_desktop.hpp"

namespace ql::testing {

// The app is declared after the sink and the fake desktop it is built from, so it is also
// destroyed before them.
class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root = std::filesystem::temp_directory_path() /
           ("ql-desktop-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root / "temp");
    app = std::make_unique<app::App>(app::Paths::under(root / "data", root / "temp"), events,
                                     fake.desktop());
    // The remembered window and the erase count are shared by the whole process, so values left by
    // an earlier test are cleared.
    app::exchange_previous_window(0);
    app::take_erase_count();
  }
  void TearDown() override {
    // Pastes may still be running in the background and must end before the app goes away.
    app::wait_for_pastes();
    app.reset();
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root;
  ipc::RecordingEventSink events;
  desktop::FakeDesktop fake;
  std::unique_ptr<app::App> app;
};

}  // namespace ql::testing
