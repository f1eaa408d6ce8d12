// World import benchmark: a world ZIP made from the world folder of a
// realistic server fixture (about 1 GB of server by default) is imported
// through the running panel's API and, for comparison, unpacked with
// `unzip -q`, with the peak memory of each.
//
//   build/bench/world_import [--size-mb N] [--fixture DIR] [--script PATH] [--keep]
//
// --fixture reuses an existing server folder instead of generating one;
// --script points at make_server_fixture.py (default: ../shared/bench/
// beside the checkout).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/file_util.h"
#include "base/strings.h"
#include "bench_support.h"
#include "config/config.h"
#include "platform/process.h"

using namespace cobbleden;
using bench::Memory;
using bench::Quote;
using bench::Seconds;
using bench::Timed;
using bench::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::FixtureOptions options;
  if (!bench::ParseFixtureOptions(argc, argv, "world_import", &options)) return 2;
  std::string fixture = options.fixture;
  Result<std::string> dir = MakeTempDir("cobbleden-bench-world-");
  if (!dir.ok()) return 1;
  if (fixture.empty()) {
    fixture = JoinPath(*dir, "fixture");
    printf("generating a %d MB server fixture...\n", options.size_mb);
    Timed("python3 " + Quote(options.script) + " --out " + Quote(fixture) + StrFormat(" --size-mb %d --seed 1", options.size_mb) +
          " > /dev/null");
  }
  const std::string zip = JoinPath(*dir, "world.zip");
  Timed("cd " + Quote(JoinPath(fixture, "world")) + " && zip -r -q -6 " + Quote(zip) + " .");
  printf("world archive: %.1f MB\n", double(FileSize(zip)) / 1e6);

  // The panel, with the companion installed through its API.
  const std::string server = JoinPath(*dir, "server"), data = JoinPath(*dir, "data");
  (void)MakeDirs(server);
  (void)MakeDirs(data);
  const int panel_port = bench::FreePort();
  Config c = DefaultConfig();
  c.first_run_done = true;
  c.server_dir = server;
  c.server_software = "paper";
  c.minecraft_version = "1.21.4";
  c.panel_port = panel_port;
  (void)WriteFileDurably(JoinPath(data, "config.json"), ToJson(c, 2) + "\n");
  bench::KeepOutsideAddressesOnLoopback();
  Result<std::unique_ptr<platform::ChildProcess>> panel =
      platform::ChildProcess::Spawn({COBBLEDEN_BINARY, {"-no-browser", "-data-dir", data}, *dir});
  if (!panel.ok()) return 1;
  const int pid = (*panel)->pid();
  httplib::Client client("127.0.0.1", panel_port);
  client.set_read_timeout(3600, 0);
  client.set_write_timeout(3600, 0);
  if (!WaitFor([&] { return bool(client.Get("/api/config")); })) return 1;
  httplib::Result installed = client.Post("/api/pro/bridge/install", R"({"confirm":true})", "application/json");
  if (!installed || installed->status != 200) {
    fprintf(stderr, "companion install failed\n");
    return 1;
  }
  const long idle_kib = Memory(pid).second;

  // The upload streams from the file, so the client holds little too.
  const uint64_t zip_size = FileSize(zip);
  std::ifstream in(zip, std::ios::binary);
  auto t0 = Clock::now();
  httplib::Result imported = client.Post(
      "/api/pro/world/import?name=imported", zip_size,
      [&](size_t offset, size_t length, httplib::DataSink& sink) {
        static thread_local std::string buf;
        buf.resize(std::min<size_t>(length, 1 << 20));
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        sink.write(buf.data(), static_cast<size_t>(in.gcount()));
        return true;
      },
      "application/zip");
  const double import_s = Seconds(t0);
  if (!imported || imported->status != 200) {
    fprintf(stderr, "import failed: %s\n", imported ? imported->body.c_str() : "no answer");
    return 1;
  }
  const long peak_kib = Memory(pid).second;

  const std::string unzip_rss = JoinPath(*dir, "unzip-rss.txt");
  const double unzip_s = Timed("/usr/bin/time -f %M -o " + Quote(unzip_rss) + " unzip -q " + Quote(zip) + " -d " +
                               Quote(JoinPath(*dir, "unzipped")));
  const std::string du = JoinPath(*dir, "du.txt");
  Timed("du -sb " + Quote(JoinPath(server, "imported")) + " | cut -f1 > " + Quote(du));

  printf("expanded world: %.1f MB\n", double(std::stoull(Trim(ReadFile(du).value_or("0")))) / 1e6);
  printf("import through the API (upload + checks + unpack + move): %.2f s\n", import_s);
  printf("unzip -q of the same file: %.2f s (ratio %.2f)\n", unzip_s, import_s / unzip_s);
  printf("panel peak RSS: %ld KiB before the import, %ld KiB after\n", idle_kib, peak_kib);
  printf("unzip peak RSS: %s KiB\n", Trim(ReadFile(unzip_rss).value_or("?")).c_str());

  (void)(*panel)->Kill();
  (*panel)->Wait();
  if (!options.keep) (void)RemoveAll(*dir);
  return 0;
}
