// The stand-ins of this folder as one program, for tests that run in
// another process (the browser tests).
//
//   standins
//     Starts a test certificate authority and, on 127.0.0.1, the PaperMC,
//     Modrinth (with a sample catalog) and IP-lookup stand-ins over HTTPS
//     and a router (SSDP responder and device descriptions). Prints one JSON
//     line: the CA file, the address settings that point a panel at them,
//     and under "facts" what a test may expect of their answers. Runs until
//     its standard input closes or it gets SIGINT, SIGTERM or SIGHUP.
//
//   standins prepare-server DIR [--jar FILE] [--minecraft-version V]
//                               [--port N] [NAME=VALUE ...]
//     Writes a server folder for the fake Paper server (see
//     server_folder.h); NAME=VALUE are the fake server's switches.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "support/fake_ip_lookup.h"
#include "support/fake_modrinth.h"
#include "support/fake_papermc.h"
#include "support/fake_router.h"
#include "support/server_folder.h"
#include "support/tls_stand_in.h"

namespace cobbleden::testing {
namespace {

constexpr char kUsage[] =
    "usage: standins\n"
    "       standins prepare-server DIR [--jar FILE] [--minecraft-version V] [--port N] [NAME=VALUE ...]\n";

int PrepareServer(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  ServerFolder folder;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--jar" && has_value) {
      folder.jar = args[++i];
    } else if (arg == "--minecraft-version" && has_value) {
      folder.minecraft_version = args[++i];
    } else if (arg == "--port" && has_value) {
      folder.game_port = std::stoi(args[++i]);
    } else if (size_t eq = arg.find('='); eq != std::string::npos && eq > 0 && arg[0] != '-') {
      folder.switches[arg.substr(0, eq)] = arg.substr(eq + 1);
    } else {
      std::cerr << "standins: unexpected argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  Status written = WriteServerFolder(args[0], folder);
  if (!written.ok()) {
    std::cerr << "standins: " << written.message() << "\n";
    return 1;
  }
  return 0;
}

int Serve() {
  // Every thread started from here on leaves these signals to sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  TestCA ca;
  FakePaperMC paper(ca);
  // Releases the panel must leave out sit beside the stable ones.
  const std::vector<std::string> stable = {"1.21.4", "1.21.3", "1.20.6"};
  paper.SetVersions({"1.21.4", "1.21.4-rc1", "1.21.3", "1.20.6", "1.20.5-pre1"});
  FakeModrinth modrinth(ca);
  modrinth.ServeSampleCatalog(kSampleMinecraftVersion);
  FakeIpLookup lookup(ca);
  FakeRouter router;
  // The router's own address is the one the lookup sees, as at home without
  // carrier-grade NAT; a test may change it (FakeRouter::kExternalIpSetter).
  router.SetExternalIp(FakeIpLookup::kPublicIp);
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::cerr << "standins: the stand-ins could not start\n";
    return 1;
  }

  const ServiceSettings modrinth_settings = modrinth.Settings();
  Json started = {
      {"caFile", ca.ca_file()},
      {"paperApi", paper.BaseUrl()},
      {"modrinthApi", modrinth_settings.modrinth_api},
      {"modrinthDownloadDomain", modrinth_settings.modrinth_download_domain},
      {"ipLookupUrl", lookup.Url()},
      {"ssdpTarget", router.SsdpTarget()},
      {"facts",
       {{"minecraftVersion", kSampleMinecraftVersion},
        {"papermc", {{"versions", stable}, {"defaultJarSetter", paper.BaseUrl() + FakePaperMC::kDefaultJarSetter}}},
        {"modrinth",
         {{"totalHits", FakeModrinth::kSampleCatalogSize},
          {"noMatchQuery", "zzz-nothing-like-this"},
          {"installQuery", "backpacks"},
          {"installTitle", "Backpacks"},
          {"update",
           {{"project", "prj00000"},
            {"title", FakeModrinth::kSampleOldJar},
            {"jar", FakeModrinth::kSampleOldJar},
            {"content", FakeModrinth::kSampleOldJarContent},
            {"current", "0.9.0"},
            {"latest", "1.0.0"}}}}},
        {"network",
         {{"isp", FakeIpLookup::kIsp},
          {"routerExternalIpSetter", router.DescriptionUrl(FakeRouter::kExternalIpSetter)},
          {"publicLine", std::string(FakeIpLookup::kPublicIp) + " · " + FakeIpLookup::kRegion + ", " +
                             FakeIpLookup::kCountry}}}}}};
  std::cout << started.dump() << std::endl;

  // The end of standard input (the test process went away) stops us too.
  std::thread([] {
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}

}  // namespace
}  // namespace cobbleden::testing

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "prepare-server") {
    return cobbleden::testing::PrepareServer({args.begin() + 1, args.end()});
  }
  if (!args.empty()) {
    std::cerr << cobbleden::testing::kUsage;
    return 2;
  }
  return cobbleden::testing::Serve();
}
