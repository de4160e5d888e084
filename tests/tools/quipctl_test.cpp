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

#include "media/cut_pictures.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so the child runs in
// the same environment.
extern char** environ;

namespace ql {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What one run of the program left behind: its exit status, its standard output split into lines,
// and its standard error as one text.
struct Outcome {
  int status = -1;  // the exit status; -1 when killed by a signal
  std::vector<std::string> lines;
  std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the real program as a child process. Each test has its own temporary root, which holds the
// library as well as the redirected input and output.
class Quipctl : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a string it may modify.
    std::string tmpl = (fs::temp_directory_path() / "ql-quipctl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Given as a raw file by some cases, to see how reading a folder fails.
    fs::create_directories(root_ / "a-folder");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Standard input, output and error go through files and not pipes, so a line of several
  // megabytes cannot leave parent and child waiting for each other. The data folder stays the same
  // between calls within a test, which lets a later bootstrap read what an earlier batch stored.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the child starts.
    std::ofstream(root_ / "in", std::ios::binary) << input;
    std::vector<std::string> argv = {QL_QUIPCTL, "--data", (root_ / "data").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers lead into the strings of argv, which must not change or go away until the
    // child has been started.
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
    // The exit status can be read only after a normal exit. A crash or abort gives -1, which none
    // of the expected statuses equals.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream out(slurp(root_ / "out"));
    for (std::string line; std::getline(out, line);) r.lines.push_back(line);
    r.err = slurp(root_ / "err");
    return r;
  }

  fs::path root_;
};

// Wraps a 1 in depth levels: depth 2 with square brackets gives [[1]], and with an object opening
// for key a it gives {"a":{"a":1}}.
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
  // A good line placed after each bad one. In an empty library it answers with an empty list,
  // which proves that the batch went on.
  const std::string sentinel = "{\"name\":\"list_memes\"}\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string error_has;  // in the batch's error line, or on stderr for a call
  };
  // For a batch the expected text is looked for in the first answer, for a call on standard error,
  // and both must end with status 2.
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
      // Also checked for input with invalid UTF-8, whose bytes must not be passed through into the
      // answer.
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
      // A call with arguments that cannot be used answers nothing on standard output. The first
      // line is streamed only if the check fails, when there is one.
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

// A repeated key in a call's args is refused by the command, as it is when
// the page sends it; in a batch line, a key named twice in any one object
// is a bad line, whether or not the command would read that key, and the
// next line runs.
TEST_F(Quipctl, ARepeatedKeyIsRefusedInACallAndMakesABadBatchLine) {
  struct Case {
    const char* label;
    std::string name, args, error, key;
  };
  // The two ways word the error differently: a call reports the command's own refusal, naming the
  // argument and the field, while a batch reports the repeated key of the line.
  const Case cases[] = {
      {"an argument twice", "set_setting", R"({"key":"a","value":1,"key":"b"})",
       "invalid args `key` for command `set_setting`: duplicate field `key`", "key"},
      {"a field of a record twice", "upsert_binder",
       R"( {"binder":{"id":"b","name":"B","id":"c"}})",
       "invalid args `binder` for command `upsert_binder`: duplicate field `id`", "id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string refused = Json({{"error", c.error}}).dump();
    const Outcome call = run({"call", c.name, c.args});
    // Status 1 is for a command that refused and answered with an error line, status 2 for input
    // that was bad before any command ran.
    EXPECT_EQ(call.status, 1) << call.err;
    EXPECT_EQ(call.lines, std::vector<std::string>{refused});
    const Outcome batch = run({"batch"}, "{\"name\":\"" + c.name + "\",\"args\":" + c.args +
                                             "}\n{\"name\":\"list_memes\"}\n");
    EXPECT_EQ(batch.status, 2) << batch.err;
    const std::vector<std::string> lines = {
        Json({{"error", "a line names \"" + c.key + "\" twice in one object"}}).dump(),
        "{\"ok\":[]}"};
    EXPECT_EQ(batch.lines, lines);
  }
  // Args without repeats still run, wherever they stand in the line; a
  // line naming its args twice is a bad line.
  const Outcome other =
      run({"batch"},
          "{\"args\": {\"key\":\"a\",\"value\":[1,\"}\\\"\"]}, \"name\":\"set_setting\"}\n"
          "{\"name\":\"set_setting\",\"args\":{},\"args\":{}}\n");
  EXPECT_EQ(other.status, 2);
  ASSERT_GE(other.lines.size(), 2u);
  // Counted from the end, so the two answers are found even if other lines come before them.
  EXPECT_EQ(other.lines[other.lines.size() - 2], "{\"ok\":null}");
  EXPECT_EQ(other.lines.back(), "{\"error\":\"a line has one \\\"args\\\"\"}");
  const Outcome stored = run({"call", "bootstrap"});
  ASSERT_FALSE(stored.lines.empty());
  // The value holds a closing brace and an escaped quote inside a string. Finding it whole shows
  // that the end of the args was not taken from that brace.
  EXPECT_NE(stored.lines.back().find(R"("a":[1,"}\""])"), std::string::npos) << stored.lines.back();
}

// Lines that brought a batch down or were misread, in one batch: each is
// read once and answered on its own line, and the next one runs; the batch
// exits 2, as a bad line makes it.
TEST_F(Quipctl, EveryBatchLineIsAnsweredAndTheNextOneRuns) {
  // 8 MiB, stored by one case and cut off before its closing quote by another.
  const std::string huge(8u << 20, 'x');
  struct Case {
    const char* label;
    std::string line;
    std::string answer;  // the whole answer line, or (for an error) a part of its text
  };
  // The depth limit counts the args object itself: a value nested 255 deep makes 256 levels and is
  // accepted, while 256 deep makes 257 and is refused. The keys used here are looked up again at
  // the end of the test, so a change to them has to be made there too.
  const Case cases[] = {
      {"a byte-order mark first", "\xEF\xBB\xBF{\"name\":\"list_memes\",\"args\":{}}",
       "{\"ok\":[]}"},
      {"a byte-order mark and space first", "\xEF\xBB\xBF {\"args\":{},\"name\":\"list_memes\"}",
       "{\"ok\":[]}"},
      {"a byte-order mark in the middle", "{\"name\":\"list_memes\",\xEF\xBB\xBF\"args\":{}}",
       "syntax error"},
      {"deep JSON beside the args",
       "{\"name\":\"list_memes\",\"x\":" + nested(100000, "[", ']') + "}",
       "nested more than 256 levels deep"},
      {"args as deep as the page takes them",
       "{\"name\":\"set_setting\",\"args\":{\"key\":\"d\",\"value\":" + nested(255, "[", ']') +
           "}}",
       "{\"ok\":null}"},
      {"args a level deeper",
       "{\"name\":\"set_setting\",\"args\":{\"key\":\"d\",\"value\":" + nested(256, "[", ']') +
           "}}",
       "nested more than 256 levels deep"},
      {"a huge line",
       "{\"name\":\"set_setting\",\"args\":{\"key\":\"h\",\"value\":\"" + huge + "\"}}",
       "{\"ok\":null}"},
      {"a huge line cut short",
       "{\"name\":\"set_setting\",\"args\":{\"key\":\"h\",\"value\":\"" + huge, "invalid string"},
      {"invalid UTF-8 in a key", "{\"name\":\"list_memes\",\"\xC0\xAF\":1}", "ill-formed UTF-8"},
      {"the name twice", R"({"name":"list_memes","args":{},"name":"bootstrap"})",
       "a line has one \"name\""},
      {"the raw file twice", R"({"name":"ingest_bytes","raw":"a","raw":"b"})",
       "a line has one \"raw\""},
      {"an argument twice", R"({"name":"set_setting","args":{"key":"a","value":1,"key":"b"}})",
       "a line names \"key\" twice in one object"},
      {"an argument the command never reads twice", R"({"name":"list_memes","args":{"a":1,"a":2}})",
       "a line names \"a\" twice in one object"},
      {"a repeat in a free value",
       R"({"name":"set_setting","args":{"key":"free","value":{"a":1,"a":2}}})",
       "a line names \"a\" twice in one object"},
      {"a repeat deep in a free value",
       R"({"name":"set_setting","args":{"key":"free","value":[{"b":[{"a":1,"a":2}]}]}})",
       "a line names \"a\" twice in one object"},
      {"a header twice",
       R"({"name":"ingest_bytes","raw":"a","headers":{"x-tags":"a","x-tags":"b"}})",
       "a line names \"x-tags\" twice in one object"},
      {"a repeat beside the args", R"({"name":"list_memes","args":{},"x":{"a":1,"a":2}})",
       "a line names \"a\" twice in one object"},
      {"the same key in two objects",
       R"({"name":"set_setting","args":{"key":"two","value":{"a":{"a":1}}}})", "{\"ok\":null}"},
      {"args that are no object", R"({"name":"list_memes","args":[1]})",
       "invalid JSON arguments: invalid type: sequence, expected a map"},
      {"a line that is no object", "[1]", "each line needs a \"name\""},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  const Outcome r = run({"batch"}, input + "{\"name\":\"list_memes\"}\n");
  EXPECT_EQ(r.status, 2) << r.err;
  // One answer for each line and one for the good line at the end. A line answered twice or not at
  // all would shift the others against their cases.
  ASSERT_EQ(r.lines.size(), std::size(cases) + 1) << r.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    const std::string& line = r.lines[i];
    ASSERT_TRUE(Json::accept(line)) << line.substr(0, 200);
    // An expected text that starts with a brace is the whole answer line; otherwise it is a part
    // of the error message.
    if (cases[i].answer.front() == '{') {
      EXPECT_EQ(line, cases[i].answer);
    } else {
      EXPECT_NE(Json::parse(line).value("error", "").find(cases[i].answer), std::string::npos)
          << line.substr(0, 300);
    }
  }
  EXPECT_EQ(r.lines.back(), "{\"ok\":[]}");
  const Json settings = Json::parse(run({"call", "bootstrap"}).lines.back())["ok"]["settings"];
  // Both lines that tried to set this key had a repeat inside the value, so neither may have
  // stored anything.
  EXPECT_FALSE(settings.contains("free"));
  EXPECT_FALSE(settings.contains("a"));
  // The same key in an outer and an inner object is no repeat, so this value is stored as sent.
  EXPECT_EQ(settings["two"], Json({{"a", {{"a", 1}}}}));
  // The line that was cut short named the same key, and being refused it has not replaced the full
  // value.
  EXPECT_EQ(settings["h"], huge);
}

// The measured cuts, raw and as a path, in one batch: what paints is
// saved with its size, what paints nothing is refused with the type
// message, and the batch goes on.
TEST_F(Quipctl, APictureCutShortIsSavedWhenItPaints) {
  const std::vector<testimg::CutPicture> cuts = testimg::measured_cuts();
  std::string input;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::string file = (root_ / ("cut-" + std::to_string(i))).string();
    std::ofstream(file, std::ios::binary) << cuts[i].bytes;
    // Each picture is sent twice, as raw bytes and then by path, so its answers are at 2i and 2i +
    // 1 below.
    input += Json({{"name", "ingest_bytes"}, {"raw", file}}).dump() + "\n";
    input += Json({{"name", "ingest_paths"}, {"args", {{"paths", {file}}}}}).dump() + "\n";
  }
  const Outcome r = run({"batch"}, input);
  // A refused picture is a command that failed, not a bad line, so the batch ends with 1 and not
  // 2.
  EXPECT_EQ(r.status, 1) << r.err;
  std::vector<Json> answers;
  for (const std::string& line : r.lines) {
    const Json v = Json::parse(line);
    // Saving a meme also prints event lines, which are left out so that the positions of the
    // answers hold.
    if (!v.contains("event")) answers.push_back(v);
  }
  ASSERT_EQ(answers.size(), 2 * cuts.size());
  const Json refused = {{"error", "That isn't an image, GIF or video Quiplocker can read."}};
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(cuts[i].label);
    const Json& raw = answers[2 * i];
    const Json& paths = answers[2 * i + 1];
    if (!cuts[i].paints) {
      EXPECT_EQ(raw, refused);
      EXPECT_EQ(paths, refused);
      continue;
    }
    ASSERT_TRUE(raw.contains("ok")) << raw;
    // The size is that of the shortened file as it was given.
    EXPECT_EQ(raw["ok"]["bytes"], cuts[i].bytes.size());
    EXPECT_EQ(raw["ok"]["width"], 4000);
    ASSERT_TRUE(paths.contains("ok")) << paths;
    ASSERT_EQ(paths["ok"].size(), 1u);
    // The same bytes arriving by path give the meme that the raw call saved, not a second one.
    EXPECT_EQ(paths["ok"][0]["id"], raw["ok"]["id"]);
  }
}

// The type and both dimensions must be found from the file's content, since the raw call is given
// no headers.
TEST_F(Quipctl, AnAvifIsSavedWithItsSize) {
  std::ofstream(root_ / "cat.avif", std::ios::binary) << testimg::avif(120, 80);
  const Outcome r = run({"call", "ingest_bytes", "--raw", (root_ / "cat.avif").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);  // the event, then the meme
  const Json meme = Json::parse(r.lines[1])["ok"];
  EXPECT_EQ(meme["mime"], "image/avif");
  EXPECT_EQ(meme["width"], 120);
  EXPECT_EQ(meme["height"], 80);
}

}  // namespace
}  // namespace ql
