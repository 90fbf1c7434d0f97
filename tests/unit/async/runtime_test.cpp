#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "async/primitives.h"

namespace zc::async {
namespace {

// Runs `body` as the main task. Coroutine lambdas that capture must outlive
// their coroutine: the ones spawned below take what they use as parameters.
int run(std::function<Task<int>()> body) { return run_main(body()); }

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Task<void> fail_after(double seconds, std::string what) {
  co_await sleep(seconds);
  throw Failure(what);
}

TEST(Cancellation, EndsEveryKindOfWaitAtItsSuspensionPoint) {
  Semaphore busy(0);
  const struct {
    const char* name;
    std::function<Task<void>()> wait;
  } cases[] = {
      {"sleep", [] { return sleep(30); }},
      {"semaphore acquire", [&busy] { return busy.acquire(); }},
      {"join",
       []() -> Task<void> {
         auto other = spawn(sleep(30));
         try {
           co_await other.join();
         } catch (const Cancelled&) {
           other.cancel();  // the awaited fiber is not cancelled with us
           throw;
         }
       }},
      {"wait_first",
       []() -> Task<void> {
         std::vector<std::shared_ptr<Fiber>> fibers{spawn(sleep(30)).fiber(),
                                                    spawn(sleep(30)).fiber()};
         try {
           co_await wait_first(fibers);
         } catch (const Cancelled&) {
           for (auto& f : fibers) f->cancel();
           throw;
         }
       }},
      {"gather",
       []() -> Task<void> {
         std::vector<TaskHandle<void>> tasks{spawn(sleep(30)), spawn(sleep(30))};
         co_await gather(tasks);  // cancels and awaits both before it ends
       }},
      {"with_timeout", [] { return with_timeout(sleep(30), 20); }},
  };
  for (const auto& c : cases) {
    bool observed = false;
    bool went_on = false;
    run([&]() -> Task<int> {
      auto waiter = spawn([](Task<void> wait, bool& observed, bool& went_on) -> Task<void> {
        try {
          co_await wait;
        } catch (const Cancelled& e) {
          observed = e.reason == "stop";
        }
        // Cleaning up may await again after a cancellation.
        co_await sleep(0.001);
        went_on = true;
      }(c.wait(), observed, went_on));
      co_await sleep(0.01);
      waiter.cancel("stop");
      co_await waiter.join();
      EXPECT_FALSE(waiter.cancelled()) << c.name;
      co_return 0;
    });
    EXPECT_TRUE(observed) << c.name;
    EXPECT_TRUE(went_on) << c.name;
    EXPECT_EQ(0u, live_fibers()) << c.name;
    EXPECT_EQ(0u, busy.waiting()) << c.name;
  }
}

TEST(Cancellation, FiberCancelledBeforeItStartsNeverRuns) {
  bool ran = false;
  run([&]() -> Task<int> {
    auto h = spawn([](bool& ran) -> Task<void> {
      ran = true;
      co_return;
    }(ran));
    h.cancel();
    try {
      co_await h.join();
    } catch (const Cancelled&) {
    }
    EXPECT_TRUE(h.cancelled());
    co_return 0;
  });
  EXPECT_FALSE(ran);
}

TEST(Cancellation, EachCancelCallIsDeliveredOnce) {
  int delivered = 0;
  run([&]() -> Task<int> {
    auto h = spawn([](int& delivered) -> Task<void> {
      for (int i = 0; i < 3; ++i) {
        try {
          co_await sleep(0.05);
        } catch (const Cancelled&) {
          ++delivered;
        }
      }
    }(delivered));
    co_await sleep(0.01);
    h.cancel();
    h.cancel();
    co_await h.join();
    co_return 0;
  });
  EXPECT_EQ(2, delivered);
}

TEST(SemaphoreTest, NeverMoreThanItsSlotsAndFirstComeFirstServed) {
  Semaphore sem(2);
  int holders = 0, most = 0;
  std::vector<int> order;
  run([&]() -> Task<int> {
    std::vector<TaskHandle<void>> tasks;
    for (int i = 0; i < 6; ++i) {
      tasks.push_back(spawn([](Semaphore& sem, int i, int& holders, int& most,
                               std::vector<int>& order) -> Task<void> {
        co_await sem.acquire();
        SemaphoreSlot slot(sem);
        order.push_back(i);
        most = std::max(most, ++holders);
        co_await sleep(0.005 * (6 - i));
        --holders;
      }(sem, i, holders, most, order)));
    }
    co_await gather(tasks);
    co_return 0;
  });
  EXPECT_EQ(2, most);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
  EXPECT_EQ(2, sem.free_slots());
}

TEST(SemaphoreTest, SlotGrantedToACancelledWaiterPassesOn) {
  Semaphore sem(1);
  bool second_got_it = false, third_got_it = false;
  run([&]() -> Task<int> {
    co_await sem.acquire();
    auto take = [](Semaphore& sem, bool& got_it) -> Task<void> {
      co_await sem.acquire();
      got_it = true;
      sem.release();
    };
    auto second = spawn(take(sem, second_got_it));
    auto third = spawn(take(sem, third_got_it));
    co_await sleep(0.01);
    sem.release();   // hands the slot to `second`...
    second.cancel(); // ...which is cancelled before it resumes
    try {
      co_await second.join();
    } catch (const Cancelled&) {
    }
    co_await third.join();
    co_return 0;
  });
  EXPECT_FALSE(second_got_it);
  EXPECT_TRUE(third_got_it);
  EXPECT_EQ(1, sem.free_slots());
}

TEST(Timeout, LimitsTheWaitAndCancelsTheWork) {
  bool work_cancelled = false;
  bool timed_out = false;
  int value = 0;
  run([&]() -> Task<int> {
    try {
      co_await with_timeout(
          [](bool& work_cancelled) -> Task<void> {
            try {
              co_await sleep(30);
            } catch (const Cancelled&) {
              work_cancelled = true;
              throw;
            }
          }(work_cancelled),
          0.02);
    } catch (const TimeoutError& e) {
      timed_out = true;
      EXPECT_STREQ("timed out", e.what());
    }
    value = co_await with_timeout(
        []() -> Task<int> {
          co_await sleep(0.001);
          co_return 42;
        }(),
        30);
    co_return 0;
  });
  EXPECT_TRUE(work_cancelled);
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(42, value);
  EXPECT_EQ(0u, live_fibers());
}

TEST(Gather, RethrowsTheFirstFailureInCompletionOrderAfterAllFinished) {
  std::string caught;
  bool all_done = false;
  run([&]() -> Task<int> {
    std::vector<TaskHandle<void>> tasks{spawn(fail_after(0.03, "late")),
                                        spawn(fail_after(0.01, "early")),
                                        spawn(sleep(0.05))};
    try {
      co_await gather(tasks);
    } catch (const Failure& e) {
      caught = e.what();
      all_done = std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t.done(); });
    }
    co_return 0;
  });
  EXPECT_EQ("early", caught);
  EXPECT_TRUE(all_done);
}

TEST(Gather, YieldsResultsInTaskOrder) {
  std::vector<int> got;
  run([&]() -> Task<int> {
    auto after = [](double s, int v) -> Task<int> {
      co_await sleep(s);
      co_return v;
    };
    std::vector<TaskHandle<int>> tasks{spawn(after(0.02, 1)), spawn(after(0.01, 2))};
    got = co_await gather(tasks);
    co_return 0;
  });
  EXPECT_EQ((std::vector<int>{1, 2}), got);
}

TEST(RunMain, CancelsWhatIsStillPendingAndRunsTheCancellationPaths) {
  std::vector<std::string> events;
  int status = run([&]() -> Task<int> {
    spawn([](std::vector<std::string>& events) -> Task<void> {
      try {
        co_await sleep(30);
      } catch (const Cancelled& e) {
        events.push_back("cancelled: " + e.reason);
      }
      co_await sleep(0.01);  // a cleanup that takes its time
      events.push_back("cleaned up");
    }(events));
    spawn(sleep(30));  // never started before main ends
    co_await sleep(0.01);
    co_return 3;
  });
  EXPECT_EQ(3, status);
  EXPECT_EQ((std::vector<std::string>{"cancelled: shutdown", "cleaned up"}), events);
  EXPECT_EQ(0u, live_fibers());
}

TEST(RunMain, RethrowsTheFailureOfMainAfterTheShutdown) {
  bool cleaned = false;
  EXPECT_THROW(run([&]() -> Task<int> {
                 spawn([](bool& cleaned) -> Task<void> {
                   try {
                     co_await sleep(30);
                   } catch (const Cancelled&) {
                     cleaned = true;
                   }
                 }(cleaned));
                 co_await sleep(0.01);
                 throw Failure("boom");
               }),
               Failure);
  EXPECT_TRUE(cleaned);
}

TEST(OnSignal, CallsTheHookOnTheLoop) {
  // The hook stays installed for the life of the process.
  static int calls = 0;
  on_signal(SIGUSR2, [] { ++calls; });
  run([&]() -> Task<int> {
    ::raise(SIGUSR2);
    for (int i = 0; i < 100 && calls == 0; ++i) co_await sleep(0.005);
    co_return 0;
  });
  EXPECT_EQ(1, calls);
}

}  // namespace
}  // namespace zc::async
