// Tasks side by side: each task in the order given runs once, whatever the
// threads, and a skipped one not at all.

#include "app/run/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SideBySide, EachTaskInTheOrderRunsOnceUnlessSkipped) {
  struct Case {
    std::size_t threads, tasks;
  };
  for (const Case& c : {Case{1, 0}, Case{1, 7}, Case{3, 7}, Case{8, 3}, Case{16, 200}}) {
    std::vector<std::atomic<int>> runs(c.tasks);
    std::vector<std::function<void()>> tasks(c.tasks);
    for (std::size_t i = 0; i < c.tasks; ++i) tasks[i] = [&runs, i] { ++runs[i]; };
    // Every task but the last, backwards; every fifth skipped.
    std::vector<std::size_t> order;
    for (std::size_t i = c.tasks; i-- > 1;) order.push_back(i - 1);
    runSideBySide(c.threads, tasks, order, [](std::size_t i) { return i % 5 == 4; });
    const std::string what = std::to_string(c.threads) + " threads, " + std::to_string(c.tasks) + " tasks";
    for (std::size_t i = 0; i < c.tasks; ++i) {
      EXPECT_EQ(runs[i].load(), i + 1 == c.tasks || i % 5 == 4 ? 0 : 1) << what << ", task " << i;
    }
  }
}

// One thread is today's serial path: the tasks in order, on the caller's
// thread.
TEST(SideBySide, OneThreadRunsTheTasksInOrderOnTheCaller) {
  std::vector<std::size_t> seen;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  std::vector<std::function<void()>> tasks(4);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks[i] = [&, i] {
      // Long enough for a second thread, if there were one, to take a task.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen.push_back(i);
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
  }
  runSideBySide(1, tasks, {2, 0, 3, 1}, [](std::size_t) { return false; });
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 0, 3, 1}));
  EXPECT_FALSE(elsewhere);
}

}  // namespace
