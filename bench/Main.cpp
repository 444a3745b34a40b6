// `make bench`: every row in one run, then the summary table. The same binary is also the
// echo peer of the limit rows and the server of the cross-process rows, in modes of their
// own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Capacity.h"
#include "Listeners.h"
#include "Isolation.h"
#include "PingPong.h"
#include "Remote.h"
#include "Rows.h"
#include "SpinPingPong.h"
#include "Summary.h"

// Plays one of several roles chosen by argv[1]: a child process's mode, whose result becomes the
// exit code, or, when no mode matches, the benchmark run itself. Most modes are tested before the
// service directory is changed, so those children keep the environment their parent gave them; two
// client modes come after it. The benchmark run then measures the wire sizes, registers the rows
// and runs them through one reporter.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], cfgsvr_bench::kEchoPeerSwitch) == 0) {
    return cfgsvr_bench::runEchoPeer(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], cfgsvr_bench::kSpinPeerSwitch) == 0) {
    return cfgsvr_bench::runSpinPeer(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], cfgsvr_bench::kServerSwitch) == 0) {
    return cfgsvr_bench::runServer(argc > 2 ? argv[2] : nullptr);
  }
  // argc counts the program name, so 5 means the switch and three operands. With any other count
  // the test fails and control falls through to the benchmark's own argument check.
  if (argc == 5 && std::strcmp(argv[1], cfgsvr_bench::kPacedClientSwitch) == 0) {
    return cfgsvr_bench::runPacedClient(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc > 1 && std::strcmp(argv[1], cfgsvr_bench::kIdleClientSwitch) == 0) {
    return cfgsvr_bench::runIdleClient();
  }
  if (argc == 4 && std::strcmp(argv[1], cfgsvr_bench::kIdleClientsSwitch) == 0) {
    return cfgsvr_bench::runIdleClients(std::atoi(argv[2]), argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], cfgsvr_bench::kSilentConnectionsSwitch) == 0) {
    return cfgsvr_bench::runSilentConnections(std::atoi(argv[2]), argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], cfgsvr_bench::kExampleServerSwitch) == 0) {
    return cfgsvr_bench::runExampleServer(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], cfgsvr_bench::kListenersSwitch) == 0) {
    return cfgsvr_bench::runListeners(argv[2]);
  }
  if (argc == 5 && std::strcmp(argv[1], cfgsvr_bench::kTricklingReadersSwitch) == 0) {
    return cfgsvr_bench::runTricklingReaders(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc == 5 && std::strcmp(argv[1], cfgsvr_bench::kSlowCallersSwitch) == 0) {
    return cfgsvr_bench::runSlowCallers(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc == 5 && std::strcmp(argv[1], cfgsvr_bench::kWakeFloodSwitch) == 0) {
    return cfgsvr_bench::runWakeFlood(argv[2], argv[3], std::atoi(argv[4]));
  }
  // Before anything fixes the service directory: the server and the idle clients inherit it.
  cfgsvr_bench::useOwnServiceDirectory();
  if (argc == 4 && std::strcmp(argv[1], cfgsvr_bench::kSteadyCallsSwitch) == 0) {
    return cfgsvr_bench::runSteadyCalls(argv[2], std::atoi(argv[3]));
  }
  // front() needs at least one measured size; registerCapacityRows below gets the same first
  // entry.
  if (argc == 4 && std::strcmp(argv[1], cfgsvr_bench::kRoundTripsSwitch) == 0) {
    return cfgsvr_bench::runRoundTrips(std::atoi(argv[2]), std::atof(argv[3]),
                                       cfgsvr_bench::measureWireSizes().front());
  }
  // Initialize takes the flags it knows out of argv, so whatever is left is an error. A mode
  // switch with the wrong operand count, such as --listeners without an instance (argc 2, not 3),
  // also ends here with exit code 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<cfgsvr_bench::WireSize> sizes = cfgsvr_bench::measureWireSizes();

  cfgsvr_bench::registerRemoteRows(sizes);
  cfgsvr_bench::registerWaitingRows();
  cfgsvr_bench::registerCapacityRows(sizes.front());
  // The row with no stopped listeners is registered first because the later ones divide by its
  // rate: 9000 calls a second against 10000 shows as 90 percent. If a filter leaves it out, they
  // carry no percentage.
  cfgsvr_bench::registerListenerRows();
  cfgsvr_bench::registerInProcessRows();
  cfgsvr_bench::registerRecordRows();
  cfgsvr_bench::registerIsolationRows();
  cfgsvr_bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
