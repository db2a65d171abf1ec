// SPDX-License-Identifier: BSD-3-Clause
// The engine tests' watcher: says stop from its n-th question on, counts
// the questions and keeps every progress report.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/watcher.h"

class TestWatcher final : public ComputationWatcher {
 public:
  struct Report {
    uint64_t done;
    uint64_t total;
  };

  // 0: never stop.
  explicit TestWatcher(int stop_from_question = 0) : stop_from_(stop_from_question) {}

  bool should_stop() noexcept override {
    ++questions_;
    return stop_from_ != 0 && questions_ >= stop_from_;
  }
  void work_done(uint64_t done, uint64_t total) noexcept override {
    reports_.push_back({done, total});
  }

  int questions() const { return questions_; }
  const std::vector<Report> &reports() const { return reports_; }

 private:
  int stop_from_;
  int questions_ = 0;
  std::vector<Report> reports_;
};
