// quipctl killed with SIGKILL at random moments while it edits 100 memes
// (title and 30 tags each) and imports pictures with 40 tags into a binder:
// after every kill each meme is either wholly as before or wholly changed.
//
// QL_KILL_QUIPCTL runs another quipctl instead of the one built here (to
// measure an older build); QL_KILL_SEED repeats a run's random choices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "common/fixtures.hpp"
#include "db/binders.hpp"
#include "db/memes.hpp"
#include "db/schema.hpp"
#include "ipc/call.hpp"
#include "media/fixture.hpp"
#include "media/images.hpp"
#include "media/leftovers.hpp"

namespace ql {
namespace {

namespace fs = std::filesystem;
using ipc::Json;

// The ids run from m0 to m99, at most three characters. half_changed() and the final count tell
// edited memes from imported ones by that length, so more than 100 memes would break both checks.
constexpr int kMemes = 100;
constexpr int kKills = 24;
constexpr int kImportsPerRound = 8;
constexpr const char* kBinder = "kept";

std::string quipctl() {
  // A variable that is set but empty counts as not set.
  const char* other = std::getenv("QL_KILL_QUIPCTL");
  return other != nullptr && *other != '\0' ? other : QL_QUIPCTL;
}

// A tmpfs when there is one: a kill tests the process, not the disk, and
// there the loop takes seconds.
fs::path scratch_root() {
  // With an error code, a system without /dev/shm gives false here instead of an exception. The
  // access check covers a directory that exists but cannot be written.
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
  // mkdtemp writes the real name over the X characters in this buffer, which is why it is a plain
  // string and is returned afterwards.
  std::string tmpl = (base / "ql-kill-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// The tags follow from the title alone, so after a kill the title of a row is enough to know its
// full tag list, with no record of which edits got through. Sorting is by text, with "r1-10"
// before "r1-2", as the tags read back are sorted too.
std::vector<std::string> edit_tags(const std::string& title) {
  std::vector<std::string> tags;
  for (int t = 0; t < 30; ++t) tags.push_back(title + "-" + std::to_string(t));
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Imports use the same scheme with 40 tags, checked against the import's own title.
std::vector<std::string> import_tags(const std::string& title) {
  std::vector<std::string> tags;
  for (int t = 0; t < 40; ++t) tags.push_back(title + "-" + std::to_string(t));
  std::sort(tags.begin(), tags.end());
  return tags;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// A running quipctl and the read end of its standard output. Whoever calls start() must close the
// descriptor and wait for the process.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const fs::path& data, const fs::path& batch) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork, so the child has little left to do but redirect its streams and call
  // execv.
  const std::string bin = quipctl(), data_arg = data.string(), temp_arg = (data / "tmp").string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(batch.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    // Exit codes 126 here and 127 after a failed execv let the kill loop tell a quipctl that never
    // ran from one that ended by itself.
    if (in < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(null, 2);
    ::close(pipe_fds[0]);
    const char* argv[] = {bin.c_str(),      "--data", data_arg.c_str(), "--temp",
                          temp_arg.c_str(), "batch",  nullptr};
    ::execv(bin.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent's copy of the write end is closed by now. If it stayed open, reading would never
  // reach the end of the output once the child is dead.
  return Child{pid, pipe_fds[0]};
}

// Reads answers (not events) until `count` have come or the output ends.
void await_answers(int fd, int count) {
  std::string pending;
  char buf[65536];
  int seen = 0;
  while (seen < count) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // One read can hold many lines or stop inside one. Whole lines are taken off the front, so
    // starts_with tests the start of a line, and the rest waits for the next read.
    while ((nl = pending.find('\n')) != std::string::npos) {
      if (pending.starts_with("{\"ok\"") || pending.starts_with("{\"error\"")) ++seen;
      pending.erase(0, nl + 1);
    }
  }
}

// Holds one library that lives through all the kills of a test. SetUp() fills it, write_batch()
// prepares the work for a round, and half_changed() inspects what the killed process left. Damage
// therefore carries over from round to round.
class KillLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_root();
    data_ = root_ / "data";
    db::Library library(db::LibraryPaths::under(data_, data_ / "tmp"));
    auto conn = library.conn();
    db::Transaction tx(conn.db());
    db::Statement(conn.db(), "INSERT INTO binders (id, name, created_at) VALUES (?1, 'Kept', 1)")
        .bind(1, kBinder)
        .run();
    for (int i = 0; i < kMemes; ++i) {
      // The seed follows the rule of the edits, with title "seed" and tags from edit_tags("seed"),
      // so a meme no round has reached yet already passes as whole.
      db::NewMeme m = fixtures::meme_row("m" + std::to_string(i), "", 1);
      m.bytes = 1;
      m.title = "seed";
      db::insert_meme(conn.db(), m);
      db::set_tags(conn.db(), m.id, edit_tags("seed"));
      db::set_membership_row(conn.db(), kBinder, m.id, true);
    }
    tx.commit();
  }
  void TearDown() override {
    // The error code keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // One round's batch: every meme edited, imports in between. Returns the
  // number of answers it asks for.
  int write_batch(int round, std::mt19937& gen) {
    // The stream is closed, and so flushed, when this function returns; start() must open the file
    // only after that.
    std::ofstream batch(root_ / "batch.jsonl", std::ios::trunc);
    int answers = 0;
    // A title of its own for each round shows a mix: title r3 with tags from r2 cannot pass.
    const std::string title = "r" + std::to_string(round);
    for (int i = 0; i < kMemes; ++i) {
      const Json patch = {{"title", title}, {"tags", edit_tags(title)}};
      batch << Json{{"name", "update_meme"},
                    {"args", {{"id", "m" + std::to_string(i)}, {"patch", patch}}}}
                   .dump()
            << "\n";
      ++answers;
      // The step is 100 / 8 = 12 in whole numbers, so pictures go in after memes 0, 12, 24 and on
      // to 96. With 100 edits, that makes 109 answers.
      if (i % (kMemes / kImportsPerRound) != 0) continue;
      // A picture of its own each time, large enough that writing it takes a moment.
      testimg::Rgba img(96, 96);
      // Random bytes hardly compress, and taking them from the seeded generator lets the same seed
      // give the same pictures.
      for (auto& b : img.px) b = static_cast<std::uint8_t>(gen());
      const std::string name = "import-" + title + "-" + std::to_string(i);
      const fs::path file = root_ / (i % 2 == 0 ? name + ".png" : "path_" + name + ".png");
      testlib::write_file(file, testimg::png(img));
      if (i % 2 == 0) {
        batch << Json{{"name", "ingest_bytes"},
                      {"raw", file.string()},
                      {"headers",
                       {{"x-title", name},
                        {"x-tags", joined(import_tags(name))},
                        {"x-binder", kBinder}}}}
                     .dump()
              << "\n";
      } else {
        batch << Json{{"name", "ingest_paths"},
                      {"args", {{"paths", {file.string()}}, {"binderId", kBinder}}}}
                     .dump()
              << "\n";
      }
      ++answers;
    }
    return answers;
  }

  // The memes that are neither wholly as before nor wholly changed, with
  // what is wrong with each.
  std::map<std::string, std::string> half_changed() {
    // SQLite recovers from the dead process's journal when the library is opened and read again,
    // so the checks see what the next start would see.
    db::Database db = db::open_library(data_ / "quiplocker.db");
    {
      // integrity_check gives the single row "ok" for a sound file, while foreign_key_check gives
      // a row for each violation, so there no row is the good result.
      db::Statement check(db, "PRAGMA integrity_check");
      EXPECT_TRUE(check.step() && check.text(0) == "ok");
      db::Statement keys(db, "PRAGMA foreign_key_check");
      EXPECT_FALSE(keys.step());
    }
    std::map<std::string, std::string> half;
    for (const db::Meme& m : db::load_memes(db, data_ / "media")) {
      std::vector<std::string> tags = m.tags;
      std::sort(tags.begin(), tags.end());
      const bool member = std::find(m.binders.begin(), m.binders.end(), kBinder) != m.binders.end();
      bool whole = false;
      // Title, tags, membership and the dirty mark must agree. A meme titled "seed" must not be
      // dirty; one titled r3 must be dirty and have exactly r3-0 to r3-29.
      if (m.id.starts_with("m") && m.id.size() <= 3) {
        // An edited meme: its title tells which round's tags it must have.
        whole = member && tags == edit_tags(m.title) && m.dirty == (m.title != "seed");
      } else if (m.title.starts_with("import-")) {
        whole = member && tags == import_tags(m.title);
      } else {
        whole = member && tags.empty();  // from ingest_paths: no tags, in the binder
      }
      if (!whole) {
        half[m.id] = "\"" + m.title + "\" " + std::to_string(tags.size()) + " tags" +
                     (member ? "" : ", no membership") + (m.dirty ? ", dirty" : "");
      }
    }
    return half;
  }

  fs::path root_, data_;
};

TEST_F(KillLoop, EveryMemeIsWhollyOldOrWhollyNew) {
  const char* seed_text = std::getenv("QL_KILL_SEED");
  // The seed is printed at the end of the loop, so a run with a random one can be repeated through
  // the variable.
  const unsigned seed = seed_text != nullptr
                            ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                            : std::random_device{}();
  std::mt19937 gen(seed);
  int kills = 0, rounds = 0, broken_kills = 0;
  // Each meme counts once, at the kill that broke it: a later kill may
  // leave it as it was.
  std::map<std::string, std::string> broken;
  // Rounds that finish before the signal do not count as kills. The limit of 96 rounds ends the
  // loop even if quipctl keeps winning, and the check on kills then fails.
  while (kills < kKills && rounds < kKills * 4) {
    ++rounds;
    const int answers = write_batch(rounds, gen);
    const Child run = start(data_, root_ / "batch.jsonl");
    // At most answers - 1 are awaited, so some work is still unanswered. The pause of up to 2 ms
    // then moves the kill away from the moment just after an answer.
    await_answers(run.out, std::uniform_int_distribution<int>(0, answers - 1)(gen));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(gen)));
    ::kill(run.pid, SIGKILL);
    // kill() does not wait for the process to be gone. It must be reaped before half_changed()
    // opens the library, or the two could overlap.
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    ::close(run.out);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 2)
        << "quipctl could not run: status " << WEXITSTATUS(status);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) continue;  // finished first
    ++kills;
    bool new_damage = false;
    for (auto& [id, what] : half_changed()) {
      // emplace keeps the first entry for an id and says whether it was new. It stands left of the
      // || because on the right it would be skipped once new_damage is true, and later memes would
      // go unrecorded.
      new_damage =
          broken.emplace(id, "kill " + std::to_string(kills) + ": " + what).second || new_damage;
    }
    if (new_damage) ++broken_kills;
    // What the next start does with the partial files the kill left.
    media::remove_leftover_partials(data_ / "media", data_ / "thumbs", data_ / "tmp");
  }
  const auto edits = std::count_if(broken.begin(), broken.end(), [](const auto& entry) {
    return entry.first.size() <= 3 && entry.first.starts_with("m");
  });
  std::printf(
      "kill -9 (seed %u): %d kills in %d rounds; %d kills left %zu half-changed memes "
      "(%ld edited, %ld imported)\n",
      seed, kills, rounds, broken_kills, broken.size(), static_cast<long>(edits),
      static_cast<long>(broken.size()) - static_cast<long>(edits));
  EXPECT_EQ(kills, kKills);
  EXPECT_EQ(broken.size(), 0u);
  int shown = 0;
  for (const auto& [id, what] : broken) {
    if (++shown > 10) break;
    ADD_FAILURE() << id << " " << what;
  }
}

TEST(Quipctl, RefusesALibraryFromALaterVersionAndLeavesItAsItWas) {
  const fs::path root = scratch_root();
  const fs::path db_file = root / "quiplocker.db";
  {
    db::Database db = db::open_library(db_file);
    // Leaving write-ahead mode folds the log into the main file, so comparing that one file byte
    // for byte covers the whole library.
    db.exec_batch("PRAGMA user_version = 7; PRAGMA journal_mode = DELETE;");
  }
  std::ifstream before_in(db_file, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(before_in), {}};
  const fs::path batch = root / "batch.jsonl";
  testlib::write_file(batch, R"({"name":"upsert_binder","args":{"binder":{"id":"b","name":"B"}}})"
                             "\n");
  const Child run = start(root, batch);
  std::string out;
  char buf[4096];
  // Reading to the end comes before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(run.out, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(run.out);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  // Status 1 is an orderly refusal; 126 or 127 would mean that quipctl never ran.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const Json refused = {{"error", std::string("database: ") + db::kNewerLibraryText}};
  // The refusal is the whole output, so the binder command in the batch got no answer of its own.
  EXPECT_EQ(out, refused.dump() + "\n");
  std::ifstream after_in(db_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_in), {}), before);
  fs::remove_all(root);
}

}  // namespace
}  // namespace ql
