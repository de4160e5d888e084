// Ingest throughput against sha256sum + cp, the whole-picture check of a
// 4000 x 3000 picture against hashing it (and of a 30000 x 30000 PNG cut
// short), the peak memory of ingesting a huge (but small on disk) PNG and
// lossless WebP, and sync_apply of one page on a large library.
//
//   media_bench [--benchmark_filter=...]      (QL_BENCH_DIR sets the work folder)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "db/database.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "ipc/args.hpp"
#include "media/fixture.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"
#include "media/sha256.hpp"
#include "media/whole.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ql;

// The folder is chosen on the first call and stays the same for the whole process. main deletes it
// with everything in it at the end, so QL_BENCH_DIR should name a folder kept for this purpose.
fs::path work_dir() {
  static const fs::path dir = [] {
    const char* env = std::getenv("QL_BENCH_DIR");
    fs::path d = env != nullptr ? fs::path(env) : testlib::make_temp_root();
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

constexpr std::size_t kVideoBytes = 100u << 20;

// 100 MB that detect as an MP4; the last 8 bytes vary so that each run
// ingests new content.
std::string video_bytes(std::uint64_t variant) {
  std::string bytes(kVideoBytes, '\0');
  // The length is given because the text contains zero bytes, which would otherwise end it at
  // once. The literal is split before "ftyp" because f is a hex digit and would be read as part of
  // the \x18 escape.
  const std::string head(
      "\x00\x00\x00\x18"
      "ftypisom\x00\x00\x02\x00isommp41",
      24);
  // The fixed seed makes the filling the same in every call, so two results differ only in their
  // variant.
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&bytes[i], &v, 8);
  }
  // The head and the variant go in after the random filling, which would overwrite them otherwise.
  std::memcpy(bytes.data(), head.data(), head.size());
  std::memcpy(&bytes[bytes.size() - 8], &variant, 8);
  return bytes;
}

// Each benchmark that ingests or syncs builds its own library under a name of its own, starting
// from an empty folder. The destructor drops the app before deleting the folder the app works in.
struct Library {
  fs::path root;
  ipc::RecordingEventSink events;
  desktop::FakeDesktop fake;
  std::unique_ptr<app::App> app;
  explicit Library(const std::string& name) : root(work_dir() / name) {
    fs::remove_all(root);
    app = std::make_unique<app::App>(app::Paths::under(root / "data", root / "temp"), events,
                                     fake.desktop());
  }
  ~Library() {
    app.reset();
    fs::remove_all(root);
  }
  ipc::Answer call(ipc::Call c) { return app->dispatcher().call(std::move(c)); }
};

// Every run starts with no dirty pages waiting, so that write-back of the
// previous run does not slow the next one.
void settle() {
  ::sync();
}

// Deletes the meme(s) an ingest answered, and with them the media file.
void forget(Library& lib, const ipc::Answer& a) {
  if (!a.ok()) return;
  ipc::Json v = ipc::Json::parse(a.body);
  // One meme is answered as an object and several as an array. Wrapping the single object lets one
  // loop serve both.
  if (!v.is_array()) v = ipc::Json::array({v});
  for (const auto& m : v) {
    lib.call(ipc::Call::with_json("delete_meme", {{"id", m["id"]}}));
  }
}

void BM_IngestBytes100MB(benchmark::State& state) {
  Library lib("ingest-bytes");
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The body is moved into the call, so each iteration needs a fresh one. Making it, flushing
    // the disk and deleting the meme all happen while the clock is paused, which leaves only the
    // ingest measured.
    std::string body = video_bytes(++n);
    settle();
    state.ResumeTiming();
    const ipc::Answer a = lib.call(ipc::Call::with_raw("ingest_bytes", std::move(body)));
    state.PauseTiming();
    if (!a.ok()) state.SkipWithError(a.body.c_str());
    forget(lib, a);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

void write_video(const fs::path& file, std::uint64_t variant) {
  testlib::write_file(file, video_bytes(variant));
}

void BM_IngestPaths100MB(benchmark::State& state) {
  Library lib("ingest-paths");
  const fs::path file = work_dir() / "video.mp4";
  // The three 100 MB benchmarks count from 0, 1000 and 2000, so with five iterations each no
  // content occurs twice among them.
  std::uint64_t n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    write_video(file, ++n);
    const ipc::Json args = {{"paths", {file.string()}}};
    ipc::Call call = ipc::Call::with_json("ingest_paths", args);
    // Comes after the file is written, so that its 100 MB are on their way out of the cache's
    // dirty pages before the clock starts.
    settle();
    state.ResumeTiming();
    const ipc::Answer a = lib.call(std::move(call));
    state.PauseTiming();
    if (!a.ok()) state.SkipWithError(a.body.c_str());
    forget(lib, a);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

// The reference: hashing the file with sha256sum, then copying it with cp.
void BM_Sha256sumPlusCp100MB(benchmark::State& state) {
  const fs::path file = work_dir() / "video.mp4";
  const fs::path copy = work_dir() / "video-copy.mp4";
  std::uint64_t n = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    write_video(file, ++n);
    // With the old copy gone, cp creates a new file each time, as an ingest does, instead of
    // overwriting one.
    fs::remove(copy);
    settle();
    const std::string cmd = "sha256sum '" + file.string() + "' >/dev/null && cp '" + file.string() +
                            "' '" + copy.string() + "'";
    state.ResumeTiming();
    // The measured time includes starting the shell and the two programs, which is small beside
    // 100 MB of work. Because of &&, a failure of either command gives a non-zero status.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum or cp failed");
  }
  fs::remove(copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

BENCHMARK(BM_IngestBytes100MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IngestPaths100MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sha256sumPlusCp100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// 4000 x 3000 pictures on disk, whole and cut at half, for the
// whole-picture check that every ingest of a picture runs.
struct CheckedPicture {
  // label and mime point at string literals, so they stay valid after the table they are copied
  // from is gone.
  const char* label;
  const char* mime;
  fs::path whole, cut;
};

// Encodes and writes all five pictures on the first call, then only looks them up. The index
// follows the order of the table below and must be 0 to 4, as the access isn't checked; a new
// picture also needs the argument ranges of both benchmarks extended.
const CheckedPicture& checked_picture(int index) {
  static const std::vector<CheckedPicture> pictures = [] {
    const testimg::Rgba img = testimg::noise(4000, 3000);
    const struct {
      const char* label;
      const char* mime;
      std::string bytes;
    } made[] = {{"png", "image/png", testimg::png(img)},
                {"jpeg", "image/jpeg", testimg::jpeg(img)},
                {"webp", "image/webp", testimg::webp_lossy(img)},
                {"gif", "image/gif", testimg::gif(img)},
                {"progressive jpeg", "image/jpeg", testimg::jpeg(img, {.progressive = true})}};
    std::vector<CheckedPicture> out;
    for (const auto& m : made) {
      // The count of finished pictures serves as the file name: the PNG becomes check-0 and
      // check-cut-0, the JPEG check-1 and check-cut-1. The names carry no extension, so the type
      // is passed along as mime.
      const std::string name = std::to_string(out.size());
      CheckedPicture p{m.label, m.mime, work_dir() / ("check-" + name),
                       work_dir() / ("check-cut-" + name)};
      testlib::write_file(p.whole, m.bytes);
      testlib::write_file(p.cut, m.bytes.substr(0, m.bytes.size() / 2));
      out.push_back(p);
    }
    return out;
  }();
  return pictures[static_cast<std::size_t>(index)];
}

// Arguments: the picture (PNG, JPEG, WebP, GIF, progressive JPEG), and 1
// for the file cut at half.
void BM_WholePictureCheck(benchmark::State& state) {
  const CheckedPicture& p = checked_picture(static_cast<int>(state.range(0)));
  const fs::path& file = state.range(1) == 1 ? p.cut : p.whole;
  state.SetLabel(std::string(p.label) + (state.range(1) == 1 ? ", cut at half" : ", whole"));
  for (auto _ : state) {
    // Opened anew in each iteration, so the time covers opening the file as well as checking it.
    // The hashing benchmark does the same, which keeps the two comparable.
    media::FileSource source(file);
    benchmark::DoNotOptimize(media::picture_is_whole(source, p.mime));
  }
}

// The reference: hashing the same whole file, as every ingest does.
void BM_Sha256OfThePicture(benchmark::State& state) {
  const CheckedPicture& p = checked_picture(static_cast<int>(state.range(0)));
  state.SetLabel(p.label);
  for (auto _ : state) {
    media::FileSource source(p.whole);
    media::Sha256 hash;
    hash.update(source.view());
    benchmark::DoNotOptimize(hash.hex());
  }
}

// Five pictures, each whole and cut, make ten runs.
BENCHMARK(BM_WholePictureCheck)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);
BENCHMARK(BM_Sha256OfThePicture)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A 30000 × 30000 RGBA PNG, fully transparent, valid and a few MB small:
// one compressed band of zero rows is repeated, each band ending on a full
// flush so that the copies chain into one zlib stream.
std::string huge_png() {
  // band_rows must divide h evenly, since the stream holds h / band_rows copies of the band, here
  // 30. A remainder would leave rows missing at the end.
  const std::uint32_t w = 30000, h = 30000, band_rows = 1000;
  // PNG numbers and the zlib checksum are stored with the high byte first: 30000 becomes 00 00 75
  // 30.
  auto be32 = [](std::string& s, std::uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>((v >> sh) & 0xFF));
  };
  // The length field counts the data alone, while the CRC runs over the four type letters and the
  // data.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string c;
    be32(c, static_cast<std::uint32_t>(data.size()));
    c += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    be32(c, static_cast<std::uint32_t>(crc));
    return c;
  };
  // Each row starts with one filter byte, followed by four bytes per pixel: 1 + 120000 = 120001. A
  // band is therefore 120,001,000 bytes, and all rows together would be about 3.6 GB, which is why
  // they are never built in memory.
  const std::size_t row = 1 + std::size_t{w} * 4;
  const std::string band(row * band_rows, '\0');
  z_stream z{};
  // Negative window bits ask for raw deflate without header or checksum. With those in place the
  // copies couldn't be joined; the stream gets one header and one checksum of its own further
  // down.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound reckons with a stream that is finished in one go, so the extra 64 bytes leave
  // room for the flush marker. The single deflate call below needs space for its whole output.
  std::string packed(deflateBound(&z, band.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(band.data()));
  z.avail_in = static_cast<uInt>(band.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  // A full flush ends on a byte boundary and forgets the earlier data, so no copy refers back into
  // the one before it. It doesn't mark the end of the stream, which is why a final block is added
  // after the last copy.
  deflate(&z, Z_FULL_FLUSH);
  packed.resize(packed.size() - z.avail_out);
  deflateEnd(&z);
  const uLong band_adler =
      adler32(1, reinterpret_cast<const Bytef*>(band.data()), static_cast<uInt>(band.size()));
  std::string stream("\x78\xDA", 2);
  // 1 is the Adler-32 value of no data, the right start for combining.
  uLong adler = 1;
  for (std::uint32_t i = 0; i < h / band_rows; ++i) {
    stream += packed;
    // Works out the checksum of the joined data from the two checksums and the length of the
    // second part, without going through 3.6 GB of zeros.
    adler = adler32_combine(adler, band_adler, static_cast<z_off_t>(band.size()));
  }
  stream += std::string("\x03\x00", 2);  // an empty final fixed block
  be32(stream, static_cast<std::uint32_t>(adler));
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += chunk("IHDR", ihdr);
  // Readers join the data of consecutive IDAT chunks into one stream, so it may be cut anywhere.
  // The last piece is simply shorter.
  for (std::size_t at = 0; at < stream.size(); at += 1u << 20) {
    png += chunk("IDAT", stream.substr(at, 1u << 20));
  }
  png += chunk("IEND", "");
  return png;
}

// Runs in a child process so that its peak resident size is its own.
long peak_kib_of(void (*work)()) {
  // The child inherits a copy of unwritten output, and would print it a second time when it
  // flushes its own.
  std::fflush(stdout);
  // fork carries only the calling thread into the child. main therefore measures before any App,
  // with its worker threads, exists in the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    // Ends the child without running exit handlers or static destructors, which belong to the
    // parent. It doesn't flush stdout either, so work that prints must flush for itself.
    std::_Exit(0);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  // A child that was killed or reported an error gives -1 in place of a size.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : -1;
}

fs::path huge_png_file() {
  return work_dir() / "huge.png";
}

// The whole-picture check of the 30000 x 30000 PNG cut at half: its first
// row, not the file, is decoded.
void BM_WholePictureCheckOfAHugePngCut(benchmark::State& state) {
  const fs::path cut = work_dir() / "huge-cut.png";
  // The function may be called several times while the iteration count is worked out, so the half
  // file is made just once. It needs the huge PNG that main writes before the benchmarks start.
  if (!fs::exists(cut)) {
    const std::string png = testlib::read_file(huge_png_file());
    testlib::write_file(cut, png.substr(0, png.size() / 2));
  }
  for (auto _ : state) {
    media::FileSource source(cut);
    // True is the expected answer although half the file is missing: only the first row is
    // decoded, and that lies before the cut.
    if (!media::picture_is_whole(source, "image/png")) state.SkipWithError("refused");
  }
}

BENCHMARK(BM_WholePictureCheckOfAHugePngCut)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// Only the ingest runs in the child: the PNG is made by the parent first.
void ingest_huge_png() {
  const fs::path file = huge_png_file();
  const std::string png = testlib::read_file(file);
  Library lib("huge-png");
  const ipc::Answer a = lib.call(ipc::Call::with_raw("ingest_bytes", png));
  // Deletes the meme so that ingest_paths meets the same bytes as new content.
  lib.call(ipc::Call::with_json("delete_meme", {{"id", ipc::Json::parse(a.body)["id"]}}));
  const ipc::Json args = {{"paths", {file.string()}}};
  const ipc::Answer b = lib.call(ipc::Call::with_json("ingest_paths", args));
  std::printf("huge PNG: %zu bytes on disk; ingest_bytes kind %s; ingest_paths %s\n", png.size(),
              a.ok() ? ipc::Json::parse(a.body)["kind"].dump().c_str() : a.body.c_str(),
              b.ok() ? "ok" : b.body.c_str());
  std::fflush(stdout);
  // Makes peak_kib_of return -1. The library's destructor doesn't run on this way out, and its
  // folder stays until main clears the work folder.
  if (!a.ok() || !b.ok()) std::_Exit(1);
}

fs::path huge_webp_file() {
  return work_dir() / "huge-lossless.webp";
}

void ingest_huge_webp() {
  const std::string webp = testlib::read_file(huge_webp_file());
  Library lib("huge-webp");
  const ipc::Answer a = lib.call(ipc::Call::with_raw("ingest_bytes", webp));
  std::printf("huge lossless WebP: %zu bytes on disk; ingest_bytes kind %s\n", webp.size(),
              a.ok() ? ipc::Json::parse(a.body)["kind"].dump().c_str() : a.body.c_str());
  std::fflush(stdout);
  if (!a.ok()) std::_Exit(1);
}

// Measures a child that does nothing, which gives the memory a forked process has from the start
// and so the figure to compare the others with.
void baseline() {}

// sync_apply of one 500-meme page on a library of 50,000 memes that are
// all members of the shared binder.
void BM_SyncApplyPage(benchmark::State& state) {
  const bool known = state.range(0) == 1;
  Library lib("sync-apply");
  {
    // The block ends the use of conn before the calls below go through the dispatcher.
    auto conn = lib.app->state().conn();
    conn->exec_batch("BEGIN");
    conn->exec_batch("INSERT INTO binders (id, name, shared, created_at) VALUES ('s','S',1,1)");
    for (int i = 0; i < 50000; ++i) {
      const std::string id = "m" + std::to_string(i);
      // Hashing the id gives each row a different sha256. The rows have no media files behind
      // them.
      const std::string sha = media::sha256_hex(id);
      db::Statement ins(conn.db(),
                        "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, slug, "
                        "owner_id, owner_name, created_at, updated_at) VALUES (?1, ?2, 'image', "
                        "'image/png', 'png', 10, 'T', 't', 'peer', 'Peer', 1, 1)");
      ins.bind(1, id).bind(2, sha).run();
      db::Statement bm(conn.db(),
                       "INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES "
                       "('s', ?1, 1, 1)");
      bm.bind(1, id).run();
      db::Statement tag(conn.db(), "INSERT INTO tags (meme_id, tag) VALUES (?1, 'cat')");
      tag.bind(1, id).run();
    }
    conn->exec_batch("COMMIT");
  }
  ipc::Json page = ipc::Json::array();
  for (int i = 0; i < 500; ++i) {
    // The known ids are spread across the library: m0, m100, up to m49900. The others start with
    // "new", which no seeded id does.
    const std::string id = known ? "m" + std::to_string(i * 100) : "new" + std::to_string(i);
    const std::string body = "GIF89a page " + id;
    const std::string sha = media::sha256_hex(body);
    if (!known) {
      // The new memes' contents are stored ahead of the loop, so this work stays out of the
      // measured time.
      lib.call(ipc::Call::with_raw("store_blob", body, {{"x-sha", sha}, {"x-ext", "gif"}}));
    }
    page.push_back({{"id", id},
                    {"sha256", sha},
                    {"kind", "gif"},
                    {"mime", "image/gif"},
                    {"ext", "gif"},
                    {"bytes", 20},
                    {"title", "Title " + id},
                    {"slug", "title"},
                    {"tags", {"a", "b"}},
                    {"ownerId", "peer"},
                    {"ownerName", "Peer"},
                    {"createdAt", 5},
                    {"deleted", false}});
  }
  const ipc::Json args = {{"binderId", "s"}, {"me", "me"}, {"memes", page}, {"cursor", 9}};
  for (auto _ : state) {
    state.PauseTiming();
    if (!known) {
      auto conn = lib.app->state().conn();
      // Takes out what the previous iteration added, so that each one applies 500 memes the
      // library doesn't have. With known ids nothing is reset, and later iterations apply the same
      // page again.
      conn->exec_batch("DELETE FROM memes WHERE id LIKE 'new%'");
    }
    ipc::Call call = ipc::Call::with_json("sync_apply", args);
    state.ResumeTiming();
    const ipc::Answer a = lib.call(std::move(call));
    // The answer is the number 500 as text, one for each meme of the page. Anything else stops the
    // benchmark.
    if (!a.ok() || a.body != "500") state.SkipWithError(a.body.c_str());
  }
}

BENCHMARK(BM_SyncApplyPage)
    ->ArgName("known")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Written before the measurements, so that making the picture doesn't count towards the child's
  // work. The benchmark of the cut PNG reads this file too.
  testlib::write_file(huge_png_file(), huge_png());
  const long base = peak_kib_of(baseline);
  const long huge = peak_kib_of(ingest_huge_png);
  std::printf(
      "peak resident memory, ingesting a 30000 x 30000 PNG: %.1f MB (process at rest %.1f MB)\n",
      huge / 1024.0, base / 1024.0);
  testlib::write_file(huge_webp_file(), testimg::webp_lossless_flat(16384, 4096, 0));
  const long webp = peak_kib_of(ingest_huge_webp);
  std::printf(
      "peak resident memory, ingesting a 16384 x 4096 lossless WebP: %.1f MB (process at rest "
      "%.1f MB)\n",
      webp / 1024.0, base / 1024.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
