#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

bool default_action(int signum) {
  struct sigaction now {};
  sigaction(signum, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

TEST(InterruptScopeTest, TheInnermostScopeGetsTheSignalAndTheLastOneGivesTheDefaultBack) {
  std::vector<std::string> heard;
  Semaphore delivered(0);
  run([&]() -> Task<int> {
    // The time limits keep the loop polling for the signal.
    InterruptScope outer(SIGUSR2, [&](int) {
      heard.push_back("outer");
      delivered.release();
    });
    {
      InterruptScope inner(SIGUSR2, [&](int) {
        heard.push_back("inner");
        delivered.release();
      });
      ::raise(SIGUSR2);
      co_await with_timeout(delivered.acquire(), 30);
    }
    ::raise(SIGUSR2);
    co_await with_timeout(delivered.acquire(), 30);
    co_return 0;
  });
  EXPECT_EQ((std::vector<std::string>{"inner", "outer"}), heard);
  EXPECT_TRUE(default_action(SIGUSR2));
}

// Waits until cancelled, letting `started` go first; records that its
// cancellation path ran.
Task<std::optional<int>> cleaned_up_on_cancel(Semaphore& started, bool& cleaned) {
  try {
    started.release();
    co_await forever();
  } catch (const Cancelled&) {
    cleaned = true;
    throw;
  }
  co_return 0;
}

Task<std::optional<int>> yields(int value) { co_return value; }

TEST(Interruptible, ASignalCancelsTheWorkAndIsReportedOnceItsCleanupRan) {
  bool cleaned = false;
  std::optional<int> signum;
  run([&]() -> Task<int> {
    Semaphore started(0);
    auto keep_polling = spawn(sleep(30), "poll");
    auto raise_when_started = [](Semaphore& started) -> Task<void> {
      co_await started.acquire();
      ::raise(SIGTERM);
    };
    auto raiser = spawn(raise_when_started(started), "raise");
    try {
      co_await interruptible(cleaned_up_on_cancel(started, cleaned));
    } catch (const Interrupted& e) {
      signum = e.signum;
    }
    keep_polling.cancel();
    co_return 0;
  });
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(SIGTERM, signum);
  EXPECT_TRUE(default_action(SIGTERM));
  std::optional<int> got;
  run([&]() -> Task<int> {
    got = co_await interruptible(yields(7));
    co_return 0;
  });
  EXPECT_EQ(7, got);
}

// Counts its starts; ends when `go` gives the go, failing with `what` when
// it is not empty.
Task<void> counted_piece(int& starts, Semaphore& go, std::string what) {
  ++starts;
  co_await go.acquire();
  if (!what.empty()) throw Failure(what);
}

Task<void> waiter(SharedWork& shared, std::string key, int& starts, Semaphore& go, std::string what,
                  std::vector<std::string>& seen) {
  try {
    TaskHandle<void> piece =
        shared.start(key, [&starts, &go, what] { return counted_piece(starts, go, what); });
    co_await piece.join();
    seen.push_back(key + " done");
  } catch (const Failure& e) {
    seen.push_back(key + " " + e.what());
  }
}

TEST(SharedWorkTest, EachPieceStartsOnceAndEveryWaiterSeesItsEnd) {
  for (const std::string what : {"", "failed"}) {
    int starts = 0;
    std::vector<std::string> seen;
    std::vector<uint64_t> finished;
    run([&]() -> Task<int> {
      SharedWork shared;
      Semaphore go(0);
      std::vector<TaskHandle<void>> waiters;
      for (int i = 0; i < 3; ++i)
        waiters.push_back(spawn(waiter(shared, "db", starts, go, what, seen)));
      co_await sleep(0);
      go.release();
      co_await gather(waiters);
      co_return 0;
    });
    EXPECT_EQ(1, starts) << what;
    const std::string end = what.empty() ? "db done" : "db failed";
    EXPECT_EQ((std::vector<std::string>{end, end, end}), seen) << what;
  }
}

TEST(SharedWorkTest, SettleEndsThePiecesThatNoWaiterWaitsForAnyMore) {
  int starts = 0;
  std::vector<std::string> seen;
  run([&]() -> Task<int> {
    SharedWork shared;
    Semaphore never(0);
    auto gave_up = spawn(waiter(shared, "net", starts, never, "", seen));
    co_await sleep(0);
    gave_up.cancel();
    co_await DoneAwaiter(gave_up.fiber());
    EXPECT_EQ(1u, live_fibers() - 1);  // the piece, beside this main task
    co_await shared.settle();
    EXPECT_EQ(0u, live_fibers() - 1);
    co_return 0;
  });
  EXPECT_EQ(1, starts);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace zc::async
