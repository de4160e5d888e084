// A library of 50,000 memes (3 tags each, a fifth of them in one of 20
// binders): the whole bootstrap answer, reading one meme, and editing one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "app/app.hpp"
#include "db/memes.hpp"
#include "desktop/fake/fake_desktop.hpp"

namespace {

using namespace ql;

constexpr int kMemes = 50000;
constexpr int kBinders = 20;

std::string meme_id(int i) {
  char buf[40];
  // The text is 36 characters plus the terminator, so 40 bytes hold it. Both ends carry i, once in
  // hex and once in decimal: 255 gives 000000ff-0000-4000-8000-000000000255.
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", i, i);
  return buf;
}

std::string sha_of(int i) {
  char buf[65];
  // The product is unsigned and wraps modulo 2^32. Since the multiplier is odd, different i still
  // give different values, so no two memes share a hash. Zero padding fills the 64 digits, and the
  // buffer has one more byte for the terminator.
  std::snprintf(buf, sizeof buf, "%064x", i * 2654435761u);
  return buf;
}

// Linux reports the peak in kilobytes. A peak never falls, so the difference of two readings shows
// only growth beyond the highest point reached before.
long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Library {
  std::filesystem::path dir;
  ipc::RecordingEventSink events;
  desktop::FakeDesktop fake;
  std::unique_ptr<app::App> app;

  Library() {
    dir = std::filesystem::temp_directory_path() / "ql-library-bench";
    // Clears what a run that ended without the destructor may have left, so that the ids below are
    // inserted into an empty library.
    std::filesystem::remove_all(dir);
    app = std::make_unique<app::App>(app::Paths::under(dir, dir / "tmp"), events, fake.desktop());
    auto conn = app->state().conn();
    db::Database& db = conn.db();
    // One transaction only to seed quickly.
    db.exec_batch("BEGIN");
    for (int b = 0; b < kBinders; ++b) {
      db::Statement s(
          db, "INSERT INTO binders (id, name, position, created_at) VALUES (?1, ?2, ?3, 1)");
      s.bind(1, "binder-" + std::to_string(b))
          .bind(2, "Binder " + std::to_string(b))
          .bind(3, b + 1);
      s.run();
    }
    for (int i = 0; i < kMemes; ++i) {
      db::NewMeme m;
      m.id = meme_id(i);
      m.sha256 = sha_of(i);
      m.kind = i % 7 == 0 ? "gif" : "image";
      m.mime = i % 7 == 0 ? "image/gif" : "image/png";
      m.ext = i % 7 == 0 ? "gif" : "png";
      m.bytes = 10000 + i;
      m.width = 640;
      m.height = 480;
      m.title = "Funny meme number " + std::to_string(i);
      m.slug = "funny-meme-number-" + std::to_string(i);
      if (i % 3 == 0) m.source_url = "https://example.com/posts/" + std::to_string(i);
      m.created_at = 1700000000000 + i;
      db::insert_meme(db, m);
      for (int t = 0; t < 3; ++t) {
        db::Statement s(db, "INSERT INTO tags (meme_id, tag) VALUES (?1, ?2)");
        // The offsets 0, 17 and 34 stay apart modulo 500, so a meme gets three different tags:
        // meme 490 gets tag490, tag7 and tag24. Each of the 500 tags ends up on 300 memes.
        s.bind(1, m.id).bind(2, "tag" + std::to_string((i + t * 17) % 500)).run();
      }
      if (i % 5 == 0) {
        db::Statement s(
            db, "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES (?1, ?2, 1)");
        // Dividing by 5 first numbers the members in sequence, which deals them evenly, 500 to a
        // binder. Meme 105 is member 21 and goes to binder-1.
        s.bind(1, "binder-" + std::to_string(i / 5 % kBinders)).bind(2, m.id).run();
      }
    }
    db.exec_batch("COMMIT");
  }
  ~Library() {
    // The app goes first, so that nothing is still using the folder when it is deleted.
    app.reset();
    std::filesystem::remove_all(dir);
  }
};

// Seeded on the first call and shared by the benchmarks here, so a change one of them makes is
// seen by those after it. Each calls this before its timing loop, which keeps the seeding out of
// the measured time.
Library& library() {
  static Library lib;
  return lib;
}

ipc::Call bootstrap_call() {
  return ipc::Call::with_json("bootstrap", ipc::Json::object());
}

// First: the memory one answer costs above the seeded process.
void BM_BootstrapMemory(benchmark::State& state) {
  Library& lib = library();
  // Read after library(), so that the peak of seeding is already included and only what the answer
  // adds above it is counted.
  const long before = max_rss_kb();
  std::size_t size = 0;
  for (auto _ : state) {
    const ipc::Answer a = lib.app->dispatcher().call(bootstrap_call());
    size = a.body.size();
    benchmark::DoNotOptimize(a.body.data());
  }
  state.counters["extra_rss_MB"] = static_cast<double>(max_rss_kb() - before) / 1024.0;
  state.counters["answer_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BootstrapMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Bootstrap(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    const ipc::Answer a = lib.app->dispatcher().call(bootstrap_call());
    if (!a.ok()) state.SkipWithError(a.body.c_str());
    benchmark::DoNotOptimize(a.body.data());
  }
}
BENCHMARK(BM_Bootstrap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void get_memes(benchmark::State& state) {
  Library& lib = library();
  int i = 0;
  for (auto _ : state) {
    auto conn = lib.app->state().conn();
    auto meme = db::get_meme(conn.db(), lib.app->state().media_dir, meme_id(i));
    if (!meme) state.SkipWithError("missing meme");
    benchmark::DoNotOptimize(meme);
    // 4999 shares no factor with 50000, so the walk reaches every meme before repeating one, and
    // neighbouring reads lie far apart: 0, 4999, ... 49990, then 4989.
    i = (i + 4999) % kMemes;
  }
}

void BM_GetMeme(benchmark::State& state) {
  get_memes(state);
}
BENCHMARK(BM_GetMeme)->Unit(benchmark::kMicrosecond);

// The same without the memberships-by-meme index, to show what it buys.
void BM_GetMemeWithoutMembershipIndex(benchmark::State& state) {
  Library& lib = library();
  {
    // The handle lives only in this block, because get_memes takes conn itself in each iteration.
    auto conn = lib.app->state().conn();
    conn.db().exec_batch("DROP INDEX IF EXISTS binder_memes_meme");
  }
  get_memes(state);
  auto conn = lib.app->state().conn();
  // The library is shared, so the index must be back before the next benchmark runs. Dropping and
  // rebuilding it both lie outside the timed loop.
  conn.db().exec_batch("CREATE INDEX IF NOT EXISTS binder_memes_meme ON binder_memes(meme_id)");
}
BENCHMARK(BM_GetMemeWithoutMembershipIndex)->Unit(benchmark::kMicrosecond);

// An edit as the page sends it: a new title and 30 tags. Last, since it
// changes the library the benchmarks above read.
db::MemePatch edit(int n) {
  db::MemePatch patch;
  patch.title = "Edited " + std::to_string(n);
  patch.tags.emplace();
  // The 30 tags of one edit are distinct, and the next edit shares 29 of them. For n = 690 they
  // run from edit690 to edit699 and then from edit0 to edit19.
  for (int t = 0; t < 30; ++t) patch.tags->push_back("edit" + std::to_string((n + t) % 700));
  return patch;
}

ipc::Call update_call(int i, int n) {
  const db::MemePatch patch = edit(n);
  ipc::Json tags = *patch.tags;
  return ipc::Call::with_json(
      "update_meme",
      ipc::Json{{"id", meme_id(i)}, {"patch", {{"title", *patch.title}, {"tags", tags}}}});
}

void BM_UpdateMeme(benchmark::State& state) {
  Library& lib = library();
  int i = 0, n = 0;
  for (auto _ : state) {
    // n grows with each iteration, so every edit in a run brings a title not used before in that
    // run. Building the JSON is part of the measured time.
    const ipc::Answer a = lib.app->dispatcher().call(update_call(i, ++n));
    if (!a.ok()) state.SkipWithError(a.body.c_str());
    i = (i + 4999) % kMemes;
  }
}
BENCHMARK(BM_UpdateMeme)->Unit(benchmark::kMicrosecond);

// The reference: the same statements, each committed on its own.
void BM_UpdateMemeStatementByStatement(benchmark::State& state) {
  Library& lib = library();
  int i = 0, n = 0;
  for (auto _ : state) {
    auto conn = lib.app->state().conn();
    db::apply_meme_patch(conn.db(), meme_id(i), edit(++n), true);
    auto meme = db::get_meme(conn.db(), lib.app->state().media_dir, meme_id(i));
    if (!meme) state.SkipWithError("missing meme");
    benchmark::DoNotOptimize(meme);
    i = (i + 4999) % kMemes;
  }
}
BENCHMARK(BM_UpdateMemeStatementByStatement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
