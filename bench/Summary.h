// The one table that `make bench` ends with: every row of the run with the figures it
// measured, then each goal as the ratio of two rows of this same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace cfgsvr_bench {

// Prints Google Benchmark's own lines as they come and keeps every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Row {
    std::string name;
    double meanNs = 0;
    std::map<std::string, double> counters;
  };
  const Row* find(const std::string& name) const;
  void printRows() const;
  void printGoals() const;

  std::vector<Row> rows_;
};

}  // namespace cfgsvr_bench
