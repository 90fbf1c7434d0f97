#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// A wait that only a cancellation ends.
Task<void> forever() {
  Semaphore never(0);
  co_await never.acquire();
}

// Waits until `ready` gives the go, then fails with `what` after letting
// `next` go on: the tests choose the order in which tasks end.
Task<void> fail_when(Semaphore& ready, Semaphore& next, std::string what) {
  co_await ready.acquire();
  next.release();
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
         auto other = spawn(forever());
         try {
           co_await other.join();
         } catch (const Cancelled&) {
           other.cancel();  // the awaited fiber is not cancelled with us
           throw;
         }
       }},
      {"wait_first",
       []() -> Task<void> {
         std::vector<std::shared_ptr<Fiber>> fibers{spawn(forever()).fiber(),
                                                    spawn(forever()).fiber()};
         try {
           co_await wait_first(fibers);
         } catch (const Cancelled&) {
           for (auto& f : fibers) f->cancel();
           throw;
         }
       }},
      {"gather",
       []() -> Task<void> {
         std::vector<TaskHandle<void>> tasks{spawn(forever()), spawn(forever())};
         co_await gather(tasks);  // cancels and awaits both before it ends
       }},
      {"with_timeout", [] { return with_timeout(forever(), 20); }},
  };
  for (const auto& c : cases) {
    bool observed = false;
    bool went_on = false;
    Semaphore waiting(0);
    run([&]() -> Task<int> {
      auto waiter = spawn(
          [](Task<void> wait, Semaphore& waiting, bool& observed, bool& went_on) -> Task<void> {
            try {
              // The main task runs again only once this one is parked in the wait.
              waiting.release();
              co_await wait;
            } catch (const Cancelled& e) {
              observed = e.reason == "stop";
            }
            // Cleaning up may await again after a cancellation.
            co_await spawn([]() -> Task<void> { co_return; }()).join();
            went_on = true;
          }(c.wait(), waiting, observed, went_on));
      co_await waiting.acquire();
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
  Semaphore waiting(0), gate(0);
  run([&]() -> Task<int> {
    auto h = spawn([](Semaphore& waiting, Semaphore& gate, int& delivered) -> Task<void> {
      waiting.release();
      for (int i = 0; i < 3; ++i) {
        try {
          co_await gate.acquire();
        } catch (const Cancelled&) {
          ++delivered;
        }
      }
    }(waiting, gate, delivered));
    co_await waiting.acquire();
    h.cancel();
    h.cancel();
    // One slot: the two cancellations end two waits, the third wait takes it.
    gate.release();
    co_await h.join();
    co_return 0;
  });
  EXPECT_EQ(2, delivered);
}

TEST(SemaphoreTest, NeverMoreThanItsSlotsAndFirstComeFirstServed) {
  Semaphore sem(2);
  int holders = 0, most = 0;
  std::vector<int> order;
  // Each holder keeps its slot until the main task opens its gate; `held`
  // tells the main task that one more holder got a slot.
  Semaphore held(0);
  std::vector<std::unique_ptr<Semaphore>> gates;
  for (int i = 0; i < 6; ++i) gates.push_back(std::make_unique<Semaphore>(0));
  run([&]() -> Task<int> {
    std::vector<TaskHandle<void>> tasks;
    for (int i = 0; i < 6; ++i) {
      tasks.push_back(spawn([](Semaphore& sem, Semaphore& held, Semaphore& gate, int i,
                               int& holders, int& most, std::vector<int>& order) -> Task<void> {
        co_await sem.acquire();
        SemaphoreSlot slot(sem);
        order.push_back(i);
        most = std::max(most, ++holders);
        held.release();
        co_await gate.acquire();
        --holders;
      }(sem, held, *gates[i], i, holders, most, order)));
    }
    // The newest holder gives its slot back first, so slots pass on in
    // another order than they were taken; the oldest keeps its slot to the end.
    co_await held.acquire();
    co_await held.acquire();
    for (int k = 0; k < 4; ++k) {
      gates[order.back()]->release();
      co_await held.acquire();
    }
    gates[0]->release();
    gates[5]->release();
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
    Semaphore waiting(0);
    auto take = [](Semaphore& sem, Semaphore& waiting, bool& got_it) -> Task<void> {
      waiting.release();
      co_await sem.acquire();
      got_it = true;
      sem.release();
    };
    auto second = spawn(take(sem, waiting, second_got_it));
    auto third = spawn(take(sem, waiting, third_got_it));
    // Both wait for the slot once the main task runs on.
    co_await waiting.acquire();
    co_await waiting.acquire();
    sem.release();    // hands the slot to `second`...
    second.cancel();  // ...which is cancelled before it resumes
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
              co_await forever();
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
  // "early" ends first, then lets "late" go, which lets the last task go.
  Semaphore go(1), late_go(0), last_go(0);
  run([&]() -> Task<int> {
    std::vector<TaskHandle<void>> tasks{spawn(fail_when(late_go, last_go, "late")),
                                        spawn(fail_when(go, late_go, "early")),
                                        spawn(last_go.acquire())};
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
    // The second task ends first and then lets the first one go.
    Semaphore first_go(0), second_go(1);
    auto after = [](Semaphore& ready, Semaphore& next, int v) -> Task<int> {
      co_await ready.acquire();
      next.release();
      co_return v;
    };
    Semaphore none(0);
    std::vector<TaskHandle<int>> tasks{spawn(after(first_go, none, 1)),
                                       spawn(after(second_go, first_go, 2))};
    got = co_await gather(tasks);
    co_return 0;
  });
  EXPECT_EQ((std::vector<int>{1, 2}), got);
}

TEST(RunMain, CancelsWhatIsStillPendingAndRunsTheCancellationPaths) {
  std::vector<std::string> events;
  Semaphore waiting(0);
  int status = run([&]() -> Task<int> {
    spawn([](Semaphore& waiting, std::vector<std::string>& events) -> Task<void> {
      try {
        waiting.release();
        co_await forever();
      } catch (const Cancelled& e) {
        events.push_back("cancelled: " + e.reason);
      }
      // A cleanup that awaits a timer of the loop.
      co_await sleep(0.001);
      events.push_back("cleaned up");
    }(waiting, events));
    co_await waiting.acquire();
    spawn(forever());  // never started before main ends
    co_return 3;
  });
  EXPECT_EQ(3, status);
  EXPECT_EQ((std::vector<std::string>{"cancelled: shutdown", "cleaned up"}), events);
  EXPECT_EQ(0u, live_fibers());
}

TEST(RunMain, RethrowsTheFailureOfMainAfterTheShutdown) {
  bool cleaned = false;
  Semaphore waiting(0);
  EXPECT_THROW(run([&]() -> Task<int> {
                 spawn([](Semaphore& waiting, bool& cleaned) -> Task<void> {
                   try {
                     waiting.release();
                     co_await forever();
                   } catch (const Cancelled&) {
                     cleaned = true;
                   }
                 }(waiting, cleaned));
                 co_await waiting.acquire();
                 throw Failure("boom");
               }),
               Failure);
  EXPECT_TRUE(cleaned);
}

TEST(OnSignal, CallsTheHookOnTheLoop) {
  // The hook stays installed for the life of the process: once for every
  // repetition of the test.
  static int calls = 0;
  static Semaphore called(0);
  [[maybe_unused]] static const bool installed = [] {
    on_signal(SIGUSR2, [] {
      ++calls;
      called.release();
    });
    return true;
  }();
  calls = 0;
  run([&]() -> Task<int> {
    ::raise(SIGUSR2);
    // The time limit keeps the loop polling for the signal; the wait ends
    // when the hook has run.
    co_await with_timeout(called.acquire(), 30);
    co_return 0;
  });
  EXPECT_EQ(1, calls);
}

}  // namespace
}  // namespace zc::async
