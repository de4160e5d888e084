// Bad input to the headless runner: every case answers a clear error and
// the usage or bad-line status, never an abort, and a batch goes on to its
// next line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "media/images.hpp"

extern char** environ;

namespace ql {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Outcome {
  int status = -1;  // the exit status; -1 when killed by a signal
  std::vector<std::string> lines;
  std::string err;
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Quipctl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ql-quipctl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "a-folder");
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    std::ofstream(root_ / "in", std::ios::binary) << input;
    std::vector<std::string> argv = {QL_QUIPCTL, "--data", (root_ / "data").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, (root_ / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (root_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (root_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Outcome r;
    const int spawned = posix_spawn(&pid, cargv[0], &files, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << cargv[0];
      return r;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream out(slurp(root_ / "out"));
    for (std::string line; std::getline(out, line);) r.lines.push_back(line);
    r.err = slurp(root_ / "err");
    return r;
  }

  fs::path root_;
};

std::string nested(int depth, const std::string& open, char close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += "1";
  out.append(static_cast<std::size_t>(depth), close);
  return out;
}

TEST_F(Quipctl, BadInputGetsAClearErrorAndItsStatus) {
  const std::string folder = (root_ / "a-folder").string();
  const std::string deep_array = nested(100000, "[", ']');
  const std::string deep_object = nested(100000, "{\"a\":", '}');
  // One argument of a command line holds at most 128 KiB.
  const std::string deep_argument = nested(60000, "[", ']');
  const std::string sentinel = "{\"name\":\"list_memes\"}\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string error_has;  // in the batch's error line, or on stderr for a call
  };
  const Case cases[] = {
      {"batch line with invalid UTF-8",
       {"batch"},
       "{\"name\":\"list_memes\",\"args\":{\"x\":\"\xff\xfe\"}}\n" + sentinel,
       "invalid"},
      {"batch args nested 100,000 deep",
       {"batch"},
       "{\"name\":\"set_setting\",\"args\":{\"key\":\"k\",\"value\":" + deep_array + "}}\n" +
           sentinel,
       "nested more than 256 levels deep"},
      {"batch binder nested 100,000 deep",
       {"batch"},
       "{\"name\":\"upsert_binder\",\"args\":{\"binder\":" + deep_object + "}}\n" + sentinel,
       "nested more than 256 levels deep"},
      {"batch raw folder",
       {"batch"},
       "{\"name\":\"ingest_bytes\",\"raw\":\"" + folder + "\"}\n" + sentinel,
       "cannot read " + folder + ": Is a directory"},
      {"call with invalid UTF-8",
       {"call", "list_memes", "{\"x\":\"\xff\"}"},
       "",
       "invalid JSON arguments"},
      {"call nested 60,000 deep",
       {"call", "set_setting", "{\"key\":\"k\",\"value\":" + deep_argument + "}"},
       "",
       "invalid JSON arguments: nested more than 256 levels deep"},
      {"call raw folder",
       {"call", "ingest_bytes", "--raw", folder},
       "",
       "cannot read " + folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome r = run(c.args, c.input);
    EXPECT_EQ(r.status, 2) << r.err;
    for (const std::string& line : r.lines) {
      EXPECT_TRUE(Json::accept(line)) << line.substr(0, 200);
    }
    if (c.args[0] == "batch") {
      ASSERT_EQ(r.lines.size(), 2u) << r.err;
      const Json error = Json::parse(r.lines[0]);
      ASSERT_TRUE(error.contains("error")) << r.lines[0];
      EXPECT_NE(error["error"].get<std::string>().find(c.error_has), std::string::npos)
          << r.lines[0];
      EXPECT_EQ(r.lines[1], "{\"ok\":[]}");  // the next line still runs
    } else {
      EXPECT_TRUE(r.lines.empty()) << r.lines[0];
      EXPECT_NE(r.err.find(c.error_has), std::string::npos) << r.err.substr(0, 300);
    }
  }
  // The sentinel: a good call answers and exits 0.
  const Outcome good = run({"call", "list_memes"});
  EXPECT_EQ(good.status, 0) << good.err;
  ASSERT_EQ(good.lines.size(), 1u);
  EXPECT_EQ(good.lines[0], "{\"ok\":[]}");
}

// A batch line's args reach the command as written, so a repeated key is
// refused as it is when the page sends it, not read as its last copy.
TEST_F(Quipctl, BatchArgsKeepTheirRepeatedKeys) {
  struct Case {
    const char* label;
    std::string name, args, error;
  };
  const Case cases[] = {
      {"an argument twice", "set_setting", R"({"key":"a","value":1,"key":"b"})",
       "invalid args `key` for command `set_setting`: duplicate field `key`"},
      {"a field of a record twice", "upsert_binder",
       R"( {"binder":{"id":"b","name":"B","id":"c"}})",
       "invalid args `binder` for command `upsert_binder`: duplicate field `id`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string refused = Json({{"error", c.error}}).dump();
    const Outcome call = run({"call", c.name, c.args});
    EXPECT_EQ(call.lines, std::vector<std::string>{refused});
    const Outcome batch = run({"batch"}, "{\"name\":\"" + c.name + "\",\"args\":" + c.args + "}\n");
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_EQ(batch.lines, std::vector<std::string>{refused});
  }
  // Args without repeats still run, wherever they stand in the line; a
  // line naming its args twice is a bad line.
  const Outcome other =
      run({"batch"},
          "{\"args\": {\"key\":\"a\",\"value\":[1,\"}\\\"\"]}, \"name\":\"set_setting\"}\n"
          "{\"name\":\"set_setting\",\"args\":{},\"args\":{}}\n");
  EXPECT_EQ(other.status, 2);
  ASSERT_GE(other.lines.size(), 2u);
  EXPECT_EQ(other.lines[other.lines.size() - 2], "{\"ok\":null}");
  EXPECT_EQ(other.lines.back(), "{\"error\":\"a line has one \\\"args\\\"\"}");
  const Outcome stored = run({"call", "bootstrap"});
  ASSERT_FALSE(stored.lines.empty());
  EXPECT_NE(stored.lines.back().find(R"("a":[1,"}\""])"), std::string::npos) << stored.lines.back();
}

// A picture cut short is refused with the type message, raw or as a path;
// the whole picture is saved.
TEST_F(Quipctl, APictureCutShortIsRefused) {
  const std::string png = testimg::png(testimg::noise(800, 600));
  std::ofstream(root_ / "cut.png", std::ios::binary) << png.substr(0, 3072);
  std::ofstream(root_ / "whole.png", std::ios::binary) << png;
  const std::string refused =
      R"({"error":"That isn't an image, GIF or video Quiplocker can read."})";
  const Outcome raw = run({"call", "ingest_bytes", "--raw", (root_ / "cut.png").string()});
  EXPECT_EQ(raw.status, 1);
  EXPECT_EQ(raw.lines, std::vector<std::string>{refused});
  const Outcome paths =
      run({"call", "ingest_paths", Json({{"paths", {(root_ / "cut.png").string()}}}).dump()});
  ASSERT_FALSE(paths.lines.empty());
  EXPECT_EQ(paths.lines.back(), refused);
  const Outcome whole = run({"call", "ingest_bytes", "--raw", (root_ / "whole.png").string()});
  EXPECT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.lines.size(), 2u);  // the event, then the meme
  EXPECT_EQ(Json::parse(whole.lines[1])["ok"]["width"], 800);
}

}  // namespace
}  // namespace ql
