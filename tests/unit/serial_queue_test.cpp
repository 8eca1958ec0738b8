// Work handed over in order: to the main loop, posting from the loop's own thread too.
#include "shell/serial_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SerialQueue, PostedOnTheLoopsOwnThreadRunsAtOnceWithoutDeadlock) {
  // g_main_context_invoke runs the drain inside the call when made on the loop's thread.
  std::vector<std::string> ran;
  shell::SerialQueue queue([](int (*run)(void*), void* data) { run(data); });
  std::promise<void> done;
  std::thread caller([&] {
    queue.post([&] {
      ran.push_back("first");
      queue.post([&] { ran.push_back("posted while draining"); });
      ran.push_back("first ends");
    });
    queue.post([&] { ran.push_back("second"); });
    done.set_value();
  });
  auto finished = done.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!finished) {
    caller.detach();
    FAIL() << "post deadlocked when the drain ran inside it";
  }
  caller.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "first ends", "posted while draining", "second"}));
}

TEST(SerialQueue, OneScheduleUntilDrainedThenAgain) {
  std::vector<std::pair<int (*)(void*), void*>> scheduled;
  shell::SerialQueue queue([&](int (*run)(void*), void* data) { scheduled.emplace_back(run, data); });
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) queue.post([&ran, i] { ran.push_back(i); });
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].first(scheduled[0].second), 0);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  queue.post([&ran] { ran.push_back(3); });
  EXPECT_EQ(scheduled.size(), 2u);
}

}  // namespace
