// The summary table and the goals, each a ratio of two rows measured side by side.
#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Listeners.h"
#include "Measure.h"

namespace cfgsvr_bench {

namespace {

// A row pair to divide and the limit on the result. The row names are matched by exact text
// against the finished rows, so renaming a benchmark does not fail the build or the run: its goal
// just turns into "not measured".
struct Goal {
  const char* what;
  const char* row;
  const char* baseline;
  // A counter name as the rows store it; figureOf looks it up in the row and the baseline alike.
  const char* figure;
  // Compared with the ratio or, without a baseline, with the figure in its own unit: 50.0 on
  // kServerCpuPercent means 50 percent.
  double bound;
  // True suits costs such as times, false suits rates: with 0.75 and false, the row must reach at
  // least three quarters of its baseline's round trips.
  bool atMost;  // ratio <= bound, else ratio >= bound
};

// A goal without a baseline bounds the figure itself (the ratio column shows it).
// Rows that are absent from a run (a filter, or a platform without the runtime) are
// reported as not measured rather than as met.
constexpr Goal kGoals[] = {
    {"sendCommand p50, 1 thread", "remote/sendCommand", "limit/sendCommand", kP50, 1.3, true},
    {"sendCommand p99, 1 thread", "remote/sendCommand", "limit/sendCommand", kP99, 1.5, true},
    {"sendFileDescriptor p50, 1 fd", "remote/sendFileDescriptor", "limit/sendFileDescriptor", kP50,
     1.3, true},
    {"sendBlockParam 65536 p50", "remote/sendBlockParam/65536", "limit/sendBlockParam/65536",
     kP50, 1.3, true},
    {"round trips/s, 4 threads", "remote/threads:4", "limit/threads:4", kRate, 0.75, false},
    {"socket path sendCommand p50", "remote/socket/sendCommand", "limit/socket/sendCommand", kP50,
     1.3, true},
    {"socket path sendCommand p99", "remote/socket/sendCommand", "limit/socket/sendCommand", kP99,
     1.5, true},
    {"socket path sendBlockParam 65536 p50", "remote/socket/sendBlockParam/65536",
     "limit/socket/sendBlockParam/65536", kP50, 1.3, true},
    {"hot sendCommand p50 vs spin floor", "hot/sendCommand", "floor/sendCommand", kP50, 3.0, true},
    {"hot sendBlockParam 65536 p50 vs floor", "hot/sendBlockParam/65536",
     "floor/sendBlockParam/65536", kP50, 1.5, true},
    {"idle client+server, % of one CPU", "cpu/idlePair", nullptr, kCpuPercent, 1.0, true},
    {"CPU per call, 1 call/10 ms vs socket", "cpu/callEvery10ms", "socket/callEvery10ms",
     kCpuPerCallUs, 1.2, true},
    {"listener callback p50 vs spin floor", "remote/listenerCallback", "floor/listenerCallback",
     kP50, 3.0, true},
    {"sendCommand/s, 1 stopped listener", "listeners/stopped:1", "listeners/stopped:0", kRate,
     0.8, false},
    {"sendCommand/s, 2 stopped listeners", "listeners/stopped:2", "listeners/stopped:0", kRate,
     0.8, false},
    {"sendCommand/s, 3 stopped listeners", "listeners/stopped:3", "listeners/stopped:0", kRate,
     0.8, false},
    {"p99 beside 5 trickling readers", "isolation/tricklingReaders", "quiet/tricklingReaders",
     kP99, 2.0, true},
    {"p99 beside a refused uid's flood", "isolation/refusedUidFlood", "quiet/refusedUidFlood",
     kP99, 2.0, true},
    {"p99 beside 16 threads of slow calls", "isolation/slowCallers:16", "quiet/slowCallers:16",
     kP99, 2.0, true},
    {"p99 beside 60 raw slow calls", "isolation/rawSleeps:60", "quiet/rawSleeps:60", kP99, 2.0,
     true},
    {"p99 during a wake flood", "isolation/wakeFlood", "quiet/wakeFlood", kP99, 2.0, true},
    {"server CPU in a wake flood, % of 1 CPU", "isolation/wakeFlood", nullptr, kServerCpuPercent,
     50.0, true},
    {"AssetInfo encode+decode", "record/AssetInfo", "hand/AssetInfo", kMean, 1.25, true},
    {"AssetInfo+16 fds encode+decode", "record/AssetInfo+fds", "hand/AssetInfo+fds", kMean, 1.25,
     true},
    {"VxPostProcResult encode+decode", "record/VxPostProcResult", "hand/VxPostProcResult", kMean,
     1.25, true},
    {"VxPostProcResult+16 fds encode+decode", "record/VxPostProcResult+fds",
     "hand/VxPostProcResult+fds", kMean, 1.25, true},
};

// Ratios worth seeing that no goal bounds.
struct Comparison {
  // The fields mean what they mean in Goal, and the same printing code takes them; with no bound,
  // the bound and verdict columns stay empty.
  const char* what;
  const char* row;
  const char* baseline;
  const char* figure;
};
constexpr Comparison kComparisons[] = {
    {"sendStringCommand p50 vs same bytes", "remote/sendStringCommand", "limit/sendStringCommand",
     kP50},
    {"sendBlockParam 16 p50 vs same bytes", "remote/sendBlockParam/16", "limit/sendBlockParam/16",
     kP50},
    {"sendBlockParam 4096 p50 vs same bytes", "remote/sendBlockParam/4096",
     "limit/sendBlockParam/4096", kP50},
    {"listener callback p50 vs same bytes", "remote/listenerCallback", "limit/listenerCallback",
     kP50},
    {"round trips/s, 1 thread", "remote/threads:1", "limit/threads:1", kRate},
    {"round trips/s, 8 threads", "remote/threads:8", "limit/threads:8", kRate},
    {"server threads, 1000 idle clients vs 1", "capacity/idleClients:1000",
     "capacity/idleClients:1", kServerThreads},
    {"p50 with 1 idle client vs same bytes", "capacity/idleClients:1", "limit/idleClients:1",
     kP50},
    {"p50 with 1000 idle clients vs same bytes", "capacity/idleClients:1000",
     "limit/idleClients:1000", kP50},
    {"p50 with 1000 silent vs same bytes", "capacity/silentConnections:1000",
     "limit/silentConnections:1000", kP50},
    {"p50 beside 5 trickling readers", "isolation/tricklingReaders", "quiet/tricklingReaders",
     kP50},
    {"p50 beside a refused uid's flood", "isolation/refusedUidFlood", "quiet/refusedUidFlood",
     kP50},
    {"p50 beside 16 threads of slow calls", "isolation/slowCallers:16", "quiet/slowCallers:16",
     kP50},
    {"p50 beside 60 raw slow calls", "isolation/rawSleeps:60", "quiet/rawSleeps:60", kP50},
    {"p50 during a wake flood", "isolation/wakeFlood", "quiet/wakeFlood", kP50},
    {"in-process sendCommand vs virtual call", "inproc/sendCommand", "inproc/virtualCall", kMean},
    {"in-process sendBlockParam 65536 vs memcpy", "inproc/sendBlockParam/65536",
     "inproc/memcpy/65536", kMean},
};

// One column of the row table. A counter without an entry here is still kept in its row and can
// still be used by a goal.
struct Column {
  const char* counter;
  const char* title;
  // Must take exactly one double and carry a minimum width, because printRows also formats a zero
  // with it to learn how wide the column is.
  const char* format;
};
constexpr Column kColumns[] = {
    {kMean, "mean us", "%10.3f"},      {kP50, "p50 us", "%9.2f"},
    {kP99, "p99 us", "%9.2f"},         {kCpuUs, "cpu us", "%7.2f"},
    {kRate, "round trips/s", "%14.0f"},
    {kCpuPercent, "cpu %", "%7.3f"},   {kCpuPerCallUs, "cpu us/call", "%12.2f"},
    {kIdleSeconds, "idle s", "%7.1f"},
    {kAllocs, "allocs/call", "%12.2f"}, {kServerAllocs, "server allocs", "%13.2f"},
    {kRequestBytes, "request B", "%10.0f"},
    {kReplyBytes, "reply B", "%8.0f"},  {kRecordBytes, "B/record", "%9.0f"},
    {kDescriptors, "fds", "%4.0f"},     {kRssKiB, "RSS KiB", "%9.1f"},
    {kConnected, "connected", "%9.0f"}, {kPoolThreads, "pool", "%5.0f"},
    {kServerThreads, "server threads", "%14.0f"},
    {kServerFds, "server fds", "%10.0f"},
    {kServerRssKiB, "server RSS KiB", "%14.0f"},
    {kChecksPerSecond, "checks/s", "%9.0f"},
    {kOfRateWithNone, "% of none", "%9.1f"},
    {kMaxUs, "max us", "%10.0f"},
    {kCallsTimed, "calls", "%6.0f"},       {kCallsFailed, "failed", "%6.0f"},
    {kServerCpuPercent, "server cpu %", "%12.1f"},
};

// Looks up one figure of a row and returns false when the row does not have it. The mean has a
// fallback: without a counter of that name it comes from the library's timing, so a meanNs of 2500
// gives 2.5. Use value only after a true return, since the fallback writes it either way.
bool figureOf(const std::map<std::string, double>& counters, double meanNs, const char* figure,
              double* value) {
  // Wrapping figure in a string compares the characters, not the pointers. A mean the benchmark
  // stored itself wins over the library's, and it is the only mean a baseline row can have, as its
  // meanNs is 0.
  if (std::string(figure) == kMean && counters.count(kMean) == 0) {
    // A rate row runs for a fixed time; its mean says nothing.
    *value = meanNs / 1000.0;
    return meanNs > 0 && counters.count(kRate) == 0;
  }
  auto it = counters.find(figure);
  if (it == counters.end()) return false;
  *value = it->second;
  return true;
}

}  // namespace

// Turns each run into one row, plus one for each baseline prefix among its counters, and appends
// them to rows_. Nothing is compared here, because a goal may name a row that has not run yet.
void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // A failed run leaves no row, so its goals read "not measured". Aggregates of repetitions
    // carry the same function name as the runs they sum up and would appear as duplicates.
    if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
    Row row;
    row.name = run.run_name.function_name;  // rows carry their arguments in the name
    // The accumulated time is the total in seconds over all iterations: 0.5 s over 200000
    // iterations gives 2500 ns. Zero iterations give 0, which figureOf takes as no mean.
    row.meanNs = run.iterations > 0 ? run.real_accumulated_time * 1e9 /
                                          static_cast<double>(run.iterations)
                                    : 0;
    // Counters of a baseline measured beside this row ("limit:p50_us", "floor:p50_us")
    // make rows of their own, first: "limit/..." and "floor/..." for "remote/...".
    std::vector<Row> baselines;
    const size_t slash = row.name.find('/');
    // The suffix keeps its slash, so "remote/sendBlockParam/65536" gives "/sendBlockParam/65536".
    // A name without a slash gives an empty suffix; passing npos to substr would throw instead.
    const std::string suffix = row.name.substr(slash == std::string::npos ? row.name.size() : slash);
    for (const auto& [name, counter] : run.counters) {
      const size_t colon = name.find(':');
      if (colon == std::string::npos) {
        row.counters[name] = counter.value;
        continue;
      }
      // On the row "remote/sendCommand", the counter "limit:p50_us" goes to the row
      // "limit/sendCommand" under the name "p50_us", which is how the goals address it.
      const std::string baseName = name.substr(0, colon) + suffix;
      // Counters that share a prefix gather in one baseline row.
      auto it = std::find_if(baselines.begin(), baselines.end(),
                             [&](const Row& r) { return r.name == baseName; });
      if (it == baselines.end()) {
        baselines.push_back(Row{baseName, 0, {}});
        // The push may have reallocated the vector, so the iterator is taken afresh.
        it = baselines.end() - 1;
      }
      it->counters[name.substr(colon + 1)] = counter.value;
    }
    if (!baselines.empty()) row.meanNs = 0;  // the iterations timed the baselines as well
    for (Row& b : baselines) rows_.push_back(std::move(b));
    rows_.push_back(std::move(row));
  }
}

// Returns the first row of that name, so with repeated runs the earliest one counts, or null when
// there is none. The pointer goes into rows_ and holds only until another row is appended.
const SummaryReporter::Row* SummaryReporter::find(const std::string& name) const {
  for (const Row& row : rows_) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void SummaryReporter::printRows() const {
  std::printf("\n%-34s", "row");
  for (const Column& c : kColumns) {
    char title[32];
    // Only the length of this text matters: a zero under "%10.3f" fills 10 characters, and the
    // heading is right-aligned to that width.
    std::snprintf(title, sizeof title, c.format, 0.0);
    std::printf(" %*s", static_cast<int>(std::string(title).size()), c.title);
  }
  std::printf("\n");
  for (const Row& row : rows_) {
    std::printf("%-34s", row.name.c_str());
    for (const Column& c : kColumns) {
      char cell[32];
      std::snprintf(cell, sizeof cell, c.format, 0.0);
      const int width = static_cast<int>(std::string(cell).size());
      double value = 0;
      if (figureOf(row.counters, row.meanNs, c.counter, &value)) {
        std::snprintf(cell, sizeof cell, c.format, value);
        std::printf(" %s", cell);
      } else {
        // A missing figure leaves a blank of the column's width, which keeps the later columns in
        // line and differs from a measured zero.
        std::printf(" %*s", width, "");
      }
    }
    std::printf("\n");
  }
}

void SummaryReporter::printGoals() const {
  std::printf("\n%-40s %-18s %12s %12s %8s %8s  %s\n", "goal", "figure", "measured", "limit",
              "ratio", "bound", "");
  // Prints one line for a goal, or for a comparison when goal is null.
  auto line = [this](const char* what, const char* rowName, const char* baseName,
                     const char* figure, const Goal* goal) {
    const Row* row = find(rowName);
    // Without a baseline the row stands in for it, so the null check below covers both cases.
    const Row* base = baseName != nullptr ? find(baseName) : row;
    double value = 0;
    double limit = 0;
    std::string title = what;
    // A row measured over an idle window shows its length in the title, for example ", 2 s".
    if (row != nullptr && row->counters.count(kIdleSeconds) != 0) {
      char window[32];
      std::snprintf(window, sizeof window, ", %.0f s", row->counters.at(kIdleSeconds));
      title += window;
    }
    what = title.c_str();
    char bound[16] = "";
    if (goal != nullptr) {
      std::snprintf(bound, sizeof bound, "%s%.2f", goal->atMost ? "<=" : ">=", goal->bound);
    }
    // The order matters: both pointers are checked before they are used, and a zero baseline is
    // turned away before the division.
    if (row == nullptr || base == nullptr || !figureOf(row->counters, row->meanNs, figure, &value) ||
        (baseName != nullptr && !figureOf(base->counters, base->meanNs, figure, &limit)) ||
        (baseName != nullptr && limit == 0)) {
      std::printf("%-40s %-18s %12s %12s %8s %8s  %s\n", what, figure, "-", "-", "-", bound,
                  "not measured");
      return;
    }
    // Without a baseline limit stays 0 and prints as 0.000, while the ratio column repeats the
    // figure.
    const double ratio = baseName != nullptr ? value / limit : value;
    const char* verdict = "";
    if (goal != nullptr) {
      // Hitting the bound exactly counts as met. The unrounded ratio is compared, so 1.304 against
      // 1.30 prints as 1.30 and is still MISSED.
      verdict = (goal->atMost ? ratio <= goal->bound : ratio >= goal->bound) ? "met" : "MISSED";
    }
    std::printf("%-40s %-18s %12.3f %12.3f %8.2f %8s  %s\n", what, figure, value, limit, ratio,
                bound, verdict);
  };
  for (const Goal& g : kGoals) line(g.what, g.row, g.baseline, g.figure, &g);
  for (const Comparison& c : kComparisons) line(c.what, c.row, c.baseline, c.figure, nullptr);
}

// The summary waits for the end of the run, when rows_ holds both sides of every pair that was
// measured.
void SummaryReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::printf("\n==== Summary: every row from this one run (times per call or per record) ====");
  printRows();
  printGoals();
  std::fflush(stdout);
}

}  // namespace cfgsvr_bench
