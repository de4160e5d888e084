// ingest_url and the pinroll_* commands through the dispatcher, on a fresh
// library with the real ingest, against the fake sites.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "app/app.hpp"
#include "fake_web.hpp"
#include "ipc/args.hpp"

namespace ql::collect {
namespace {

namespace fs = std::filesystem;
using ipc::Json;

// A 1 x 1 GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// Members are built in declaration order and destroyed in reverse: app_ needs root_ and events_
// ready before it, and web_, declared last, goes first, so the fake servers are stopped and the
// client's route cleared while the app still exists.
class CollectCommands : public ::testing::Test {
 protected:
  CollectCommands()
      : root_(fs::temp_directory_path() / ("ql-collect-" + std::to_string(std::random_device{}()))),
        app_(app::Paths::under(root_ / "data", root_ / "temp"), events_, desktop::Desktop{}) {}
  ~CollectCommands() override {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test process.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Parses the argument text and sends it as a call from "main". The default is an empty object,
  // for commands that take no arguments.
  ipc::Answer call(const std::string& name, const std::string& args = "{}") {
    return app_.dispatcher().call(ipc::Call{name, ipc::parse_json_args(args), "main"});
  }

  fs::path root_;
  ipc::RecordingEventSink events_;
  app::App app_;
  ::ql::testing::FakeWeb web_;
};

TEST_F(CollectCommands, IngestUrlSavesTheFileAndTellsTheWindows) {
  web_.on(
      "media.example.com", "/funny_cat.gif",
      [](const httplib::Request&, httplib::Response& res) { res.set_content(kGif, "image/gif"); });
  ASSERT_TRUE(call("upsert_binder", R"({"binder":{"id":"b1","name":"Cats"}})").ok());
  // Empties the sink after the binder set-up, so the single library-changed event counted at the
  // end belongs to ingest_url.
  events_.take();
  // The blanks are deliberate: the address must be trimmed before it is fetched, yet sourceUrl has
  // to come back exactly as it was passed in.
  const std::string link = " https://media.example.com/funny_cat.gif ";
  const ipc::Answer a = call("ingest_url", Json{{"url", link}, {"binderId", "b1"}}.dump());
  ASSERT_TRUE(a.ok()) << a.body;
  const Json memes = Json::parse(a.body);
  ASSERT_EQ(memes.size(), 1u);
  EXPECT_EQ(memes[0]["kind"], "gif");
  EXPECT_EQ(memes[0]["title"], "funny cat");
  EXPECT_EQ(memes[0]["sourceUrl"], link);
  EXPECT_EQ(memes[0]["binders"], Json::array({"b1"}));
  EXPECT_EQ(events_.count("library-changed"), 1u);
}

// A download cut short before anything of it paints (a GIF cut inside its
// image descriptor) is refused as ingest refuses it, and nothing is stored.
TEST_F(CollectCommands, ADownloadCutShortIsRefused) {
  web_.on("media.example.com", "/cut.gif", [](const httplib::Request&, httplib::Response& res) {
    // Keeps 30 of the 43 bytes of kGif. The reply itself is complete and well typed, so the
    // refusal has to come from reading the file, not from the transfer.
    res.set_content(kGif.substr(0, 30), "image/gif");
  });
  const ipc::Answer a = call("ingest_url", R"({"url":"https://media.example.com/cut.gif"})");
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.body, "That isn't an image, GIF or video Quiplocker can read.");
  EXPECT_EQ(call("list_memes").body, "[]");
}

TEST_F(CollectCommands, RouteErrorsEmitNothing) {
  // Refused by its scheme, so no site needs to be registered for it.
  const ipc::Answer a = call("ingest_url", R"({"url":" ftp://x "})");
  EXPECT_EQ(a.body, "That doesn't look like a link.");
  web_.on("www.example.com", "/doc", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("%PDF", "application/pdf");
  });
  // A null binderId is accepted like a missing one; the failure comes from the content type.
  EXPECT_EQ(call("ingest_url", R"({"url":"https://www.example.com/doc","binderId":null})").body,
            "That link is application/pdf, not a meme.");
  EXPECT_EQ(events_.count("library-changed"), 0u);
}

TEST_F(CollectCommands, PinrollCommandsShareTheSession) {
  web_.on("pinroll.example.com", "/api/stickers/1.png",
          [](const httplib::Request& req, httplib::Response& res) {
            // An exact match proves two things about pinroll_adopt: " tok " was trimmed to "tok",
            // and the cookie name was put in front of it.
            if (req.get_header_value("cookie") != "pinroll_session=tok") {
              res.status = 401;
              return;
            }
            res.set_content(kGif, "image/gif");
          });
  EXPECT_EQ(call("pinroll_get", R"({"path":"/api/stickers/1.png"})").body,
            "Sign in to Pinroll first.");
  // The server address ends in a slash and the path begins with one. FakeWeb looks up host plus
  // path, so a doubled slash would miss the handler and give a 404.
  EXPECT_EQ(
      call("pinroll_adopt", R"({"server":"http://pinroll.example.com/","cookie":" tok "})").body,
      "null");
  const ipc::Answer got = call("pinroll_get", R"({"path":"/api/stickers/1.png"})");
  EXPECT_EQ(got.kind, ipc::Answer::Kind::Bytes);
  EXPECT_EQ(got.body, kGif);
  EXPECT_EQ(call("pinroll_forget").body, "null");
  // The same request that just succeeded must fail again, which shows that pinroll_forget dropped
  // the session.
  EXPECT_EQ(call("pinroll_get", R"({"path":"/api/stickers/1.png"})").body,
            "Sign in to Pinroll first.");
  EXPECT_EQ(call("pinroll_request_code", R"({"server":"nope","email":"a@b.c"})").body,
            "That Pinroll address doesn't look right.");
}

TEST(Runtime, OneWorkerPerLogicalProcessorAndFailuresStayInTheirTask) {
  app::Runtime runtime;
  // hardware_concurrency may return 0 when the count is unknown; one task is then still started.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::mutex m;
  std::condition_variable cv;
  unsigned started = 0;
  // Each task waits until all n run at once: that needs n workers.
  for (unsigned i = 0; i < n; ++i) {
    runtime.spawn([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      // The time limit keeps a task from holding its worker forever, so wait_idle can return even
      // when the tasks do not meet.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == n; });
    });
  }
  // An int is not a std::exception, so a worker that caught just that type would let this one
  // escape and end the process.
  runtime.spawn([] { throw 42; });
  runtime.spawn([] { throw std::runtime_error("boom"); });
  std::atomic<bool> later{false};
  runtime.spawn([&] { later = true; });
  // The tasks use m, cv, started and later by reference, and those locals are destroyed before
  // runtime, so the tasks must be finished before the test returns.
  runtime.wait_idle();
  EXPECT_EQ(started, n);
  EXPECT_TRUE(later);
}

}  // namespace
}  // namespace ql::collect
