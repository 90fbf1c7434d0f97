/*
 * Checks how a service map's limits and device reservations become command line options. Most
 * tests are tables whose rows pair an input with the exact argument list; the loop adds a service
 * name through with_service, calls one container_to_* function with a fresh Args, and compares the
 * whole vector, so the order of options counts as much as their text. The small map builders nest
 * inside each other: nvidia makes a device, gpus wraps devices in deploy, and with_service goes on
 * last. Rejection tests match the full ValueError text with StrEq, so changing a word of a message
 * breaks them.
 */
#include "translate/resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Args = std::vector<std::string>;

// Takes the map by value, so setting the key changes a copy and the const table rows stay as
// written. The name set here is the one the expected messages quote as service "web".
Map with_service(Map cnt) {
  cnt.set("_service", "web");
  return cnt;
}

TEST(Ulimits, WritesOneOptionPerLimit) {
  const struct {
    const char* row;
    // Null stands for a service with no ulimits key; the loop turns it into an empty map.
    Value ulimits;
    Args args;
  } cases[] = {
      {"absent", nullptr, {}},
      {"text as it is", "nofile=512", {"--ulimit", "nofile=512"}},
      {"map of soft/hard and number",
       Map{{"nofile", Map{{"soft", 512}, {"hard", 900}}}, {"nproc", 600}},
       {"--ulimit", "nofile=512:900", "--ulimit", "nproc=600"}},
      {"hard only", Map{{"core", Map{{"hard", 400}}}}, {"--ulimit", "core=400:400"}},
      {"soft only", Map{{"core", Map{{"soft", 7}}}}, {"--ulimit", "core=7:7"}},
      {"soft/hard as texts", Map{{"core", List{"soft=10", "hard=20"}}}, {"--ulimit", "core=10:20"}},
      {"list of texts",
       List{"nofile=512", "nproc=100:200"},
       {"--ulimit", "nofile=512", "--ulimit", "nproc=100:200"}},
  };
  for (const auto& c : cases) {
    Args args;
    // The choice keeps a null row from becoming a map with a ulimits key that holds null, which
    // would be a different input from an absent key.
    Map cnt = with_service(c.ulimits.is_null() ? Map{} : Map{{"ulimits", c.ulimits}});
    container_to_ulimit_args(cnt, args);
    EXPECT_EQ(c.args, args) << c.row;
  }
}

// The build variant reads build.ulimits alone. The service's own nproc=1 is absent from the first
// result, and without a build section nothing is written, so service limits are not a fallback for
// builds.
TEST(Ulimits, BuildSectionHasItsOwn) {
  Args args;
  container_to_ulimit_build_args(
      with_service({{"ulimits", "nproc=1"}, {"build", Map{{"ulimits", Map{{"nofile", 5}}}}}}),
      args);
  EXPECT_EQ((Args{"--ulimit", "nofile=5"}), args);
  // Emptied so that the last check speaks for the second call alone and not for the nofile=5
  // expected from the first.
  args.clear();
  container_to_ulimit_build_args(with_service({{"ulimits", "nproc=1"}}), args);
  EXPECT_TRUE(args.empty());
}

// A limit needs a value in either form. A map must hold soft or hard, and one of them is enough
// because it fills in for the other (soft 7 gives 7:7 in the table above), but a map with only "x"
// has neither. A list text needs its "=value" part. The list messages name the service and the
// section, ulimits or build.ulimits, while the soft/hard message names neither.
TEST(Ulimits, RejectsLimitsWithoutValue) {
  Args args;
  EXPECT_THAT(
      [&] {
        container_to_ulimit_args(with_service({{"ulimits", Map{{"nofile", Map{{"x", 1}}}}}}), args);
      },
      ThrowsMessage<ValueError>(StrEq("expected at least one soft or hard limit")));
  EXPECT_THAT(
      [&] {
        container_to_ulimit_args(with_service({{"ulimits", List{"nofile"}}}), args);
      },
      ThrowsMessage<ValueError>(StrEq("service \"web\": ulimits entry \"nofile\" has no limit")));
  EXPECT_THAT(
      [&] {
        container_to_ulimit_build_args(with_service({{"build", Map{{"ulimits", List{"nproc"}}}}}),
                                       args);
      },
      ThrowsMessage<ValueError>(
          StrEq("service \"web\": build.ulimits entry \"nproc\" has no limit")));
}

// Both limits and reservations are present in the result, empty when not given. A row that needs
// resources itself to be null therefore builds its map by hand.
Map deploy(Map limits, Map reservations = {}) {
  return Map{
      {"resources", Map{{"limits", std::move(limits)}, {"reservations", std::move(reservations)}}}};
}

// A value under deploy.resources beats the service key of the same meaning, unless it is zero:
// limits cpus 0 with service cpus "1.5" gives 1.5. Cpus are written as float text, so 2 becomes
// "2.0", and memory texts are lowered, so "1G" becomes "1g", while a plain 2048 stays as it is.
// Cpu values that cannot be read as numbers, and zero shares, drop the option without an error.
// The "all in order" row lists its keys in reverse to show that the output order is fixed by the
// code and not by the map.
TEST(CpuAndMemory, DeployResourcesWinOverServiceKeys) {
  const struct {
    const char* row;
    Map cnt;
    Args args;
  } cases[] = {
      {"nothing", {}, {}},
      {"service cpus", {{"cpus", 0.5}}, {"--cpus", "0.5"}},
      {"limits cpus win, float text",
       {{"cpus", 0.5}, {"deploy", deploy({{"cpus", 2}})}},
       {"--cpus", "2.0"}},
      {"zero limit falls back",
       {{"cpus", "1.5"}, {"deploy", deploy({{"cpus", 0}})}},
       {"--cpus", "1.5"}},
      {"unreadable cpus left out", {{"cpus", "many"}, {"cpu_shares", "x"}}, {}},
      {"shares", {{"cpu_shares", "512"}}, {"--cpu-shares", "512"}},
      {"zero shares", {{"cpu_shares", 0}}, {}},
      {"mem_limit lower case", {{"mem_limit", "1G"}}, {"-m", "1g"}},
      {"limits memory wins",
       {{"mem_limit", "1G"}, {"deploy", deploy({{"memory", "512M"}})}},
       {"-m", "512m"}},
      {"reservation", {{"mem_reservation", "256M"}}, {"--memory-reservation", "256m"}},
      {"reservations memory wins",
       {{"mem_reservation", "256M"}, {"deploy", deploy({}, {{"memory", "128M"}})}},
       {"--memory-reservation", "128m"}},
      {"all in order",
       {{"mem_reservation", 1024}, {"mem_limit", 2048}, {"cpu_shares", 3}, {"cpus", 1}},
       {"--cpus", "1.0", "--cpu-shares", "3", "-m", "2048", "--memory-reservation", "1024"}},
      {"null deploy parts",
       {{"deploy", Map{{"resources", nullptr}}}, {"cpus", 1}},
       {"--cpus", "1.0"}},
  };
  for (const auto& c : cases) {
    Args args;
    container_to_cpu_res_args(with_service(c.cnt), args);
    EXPECT_EQ(c.args, args) << c.row;
  }
}

// Devices belong to reservations, the second argument of deploy; the limits are left empty.
Map gpus(List devices) { return Map{{"deploy", deploy({}, {{"devices", std::move(devices)}})}}; }

// Starts from the driver and the capability that a device needs to be reserved, then sets the
// extra keys on top. Rows about another driver or a missing capability write out their own map
// instead.
Map nvidia(Map extra = {}) {
  Map d{{"driver", "nvidia"}, {"capabilities", List{"gpu"}}};
  for (auto& [k, v] : extra) d.set(k, v);
  return d;
}

// The device choice goes from specific to general: a non-empty device_ids list is used as it is,
// otherwise count n gives the indexes 0 to n-1, and with neither the result is "all". So count 2
// gives gpu=0 and gpu=1. The label option comes once, after the devices of every entry, and it is
// written even for count 0, where no --device appears. Entries that lack the nvidia driver or the
// gpu capability are skipped without an error.
TEST(Gpus, ReservesNvidiaDevices) {
  const struct {
    const char* row;
    List devices;
    Args args;
  } cases[] = {
      {"all by default",
       {nvidia()},
       {"--device", "nvidia.com/gpu=all", "--security-opt=label=disable"}},
      {"count",
       {nvidia({{"count", 2}})},
       {"--device", "nvidia.com/gpu=0", "--device", "nvidia.com/gpu=1",
        "--security-opt=label=disable"}},
      {"device ids win over count",
       {nvidia({{"count", 1}, {"device_ids", List{"3", "5"}}})},
       {"--device", "nvidia.com/gpu=3", "--device", "nvidia.com/gpu=5",
        "--security-opt=label=disable"}},
      {"empty ids fall to count",
       {nvidia({{"count", 1}, {"device_ids", List{}}})},
       {"--device", "nvidia.com/gpu=0", "--security-opt=label=disable"}},
      {"count all",
       {nvidia({{"count", "all"}})},
       {"--device", "nvidia.com/gpu=all", "--security-opt=label=disable"}},
      {"count zero still reserves", {nvidia({{"count", 0}})}, {"--security-opt=label=disable"}},
      {"two devices, one label option",
       {nvidia({{"device_ids", List{"a"}}}), nvidia({{"count", 1}})},
       {"--device", "nvidia.com/gpu=a", "--device", "nvidia.com/gpu=0",
        "--security-opt=label=disable"}},
      {"other driver", {Map{{"driver", "amd"}, {"capabilities", List{"gpu"}}}}, {}},
      {"no capabilities", {Map{{"driver", "nvidia"}}}, {}},
      {"no gpu capability", {Map{{"driver", "nvidia"}, {"capabilities", List{"compute"}}}}, {}},
  };
  for (const auto& c : cases) {
    Args args;
    container_to_gpu_res_args(with_service(gpus(c.devices)), args);
    EXPECT_EQ(c.args, args) << c.row;
  }
}

// A count must be a real integer from 0 to 1024 or the text "all"; the text "2" is refused
// although it looks like a number. The range keeps a count such as 1000000000 from being expanded
// into that many options. The id list has the same upper bound, tested with 1025 entries, one past
// it; the parentheses in List(1025, Value("0")) ask for that many copies, where braces would list
// two elements.
TEST(Gpus, RejectsCountsAndIdsItCannotRead) {
  const struct {
    const char* row;
    // Holds the whole service map and not just the devices, since the last row fails earlier, at a
    // resources value that is a text.
    Map cnt;
    const char* message;
  } cases[] = {
      {"count text", gpus({nvidia({{"count", "2"}})}),
       "service \"web\": deploy.resources.reservations.devices count must be an integer or "
       "\"all\""},
      {"count float", gpus({nvidia({{"count", 1.5}})}),
       "service \"web\": deploy.resources.reservations.devices count must be an integer or "
       "\"all\""},
      {"count huge", gpus({nvidia({{"count", 1000000000}})}),
       "service \"web\": deploy.resources.reservations.devices count must be from 0 to 1024 or "
       "\"all\", "
       "not 1000000000"},
      {"count negative", gpus({nvidia({{"count", -1}})}),
       "service \"web\": deploy.resources.reservations.devices count must be from 0 to 1024 or "
       "\"all\", not -1"},
      {"too many ids", gpus({nvidia({{"device_ids", List(1025, Value("0"))}})}),
       "service \"web\": deploy.resources.reservations.devices device_ids must list at most 1024 "
       "devices, "
       "not 1025"},
      {"ids text", gpus({nvidia({{"device_ids", "0,1"}})}),
       "service \"web\": deploy.resources.reservations.devices device_ids must be a list or "
       "\"all\""},
      {"device not a map", gpus({"nvidia"}),
       "service \"web\": deploy.resources.reservations.devices entry must be a mapping"},
      {"resources not a map",
       {{"deploy", Map{{"resources", "big"}}}},
       "service \"web\": deploy.resources must be a mapping"},
  };
  for (const auto& c : cases) {
    Args args;
    // Goes through container_to_res_args, unlike the table above, which calls the gpu function
    // directly, so these errors must also pass through the general entry point unchanged.
    EXPECT_THAT([&] { container_to_res_args(with_service(c.cnt), args); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.row;
  }
}

}  // namespace
}  // namespace zc
