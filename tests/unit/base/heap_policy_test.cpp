#include "base/heap_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zc {
namespace {

constexpr size_t MiB = size_t{1} << 20;

TEST(HugeHeapReserve, GrowsWithTheInputWithinItsBounds) {
  const struct {
    size_t input, huge_page, reserve;
  } cases[] = {
      {0, 2 * MiB, 0},
      {k_large_input_bytes - 1, 2 * MiB, 0},
      {4 * MiB, 0, 0},  // no huge pages offered
      {k_large_input_bytes, 2 * MiB, k_large_input_bytes * k_heap_bytes_per_input_byte},
      {200'000, 2 * MiB, 13 * 2 * MiB},  // 25.6 MB, rounded up to whole huge pages
      {4 * MiB, 2 * MiB, k_max_heap_reserve},
      {SIZE_MAX, 2 * MiB, k_max_heap_reserve},  // no overflow
      {4 * MiB, 32 * MiB, k_max_heap_reserve},
      {200'000, 32 * MiB, 0},   // one huge page: nothing to gain
      {4 * MiB, 512 * MiB, 0},  // larger than the bound
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.reserve, huge_heap_reserve(c.input, c.huge_page)) << c.input << " " << c.huge_page;
}

size_t offered_huge_page() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos) return 0;
  size_t size = 0;
  std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> size;
  return size;
}

// The kernel's flags of the mapping that holds `p` (/proc/self/smaps).
std::string mapping_flags(uintptr_t p) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start, end;
    char dash;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-')
      inside = start <= p && p < end;
    else if (inside && line.starts_with("VmFlags:"))
      return line + " ";
  }
  return "";
}

// Run in a process of its own (the policy is the process's, applied once),
// exits 0 when the heap behaves as promised, else names what went wrong.
[[noreturn]] void check_heap_policy() {
  std::string faults;
  // Read first: what allocates after the policy is cut from the reserve.
  const size_t huge_page = offered_huge_page();
  const auto program_break = [] { return reinterpret_cast<uintptr_t>(::sbrk(0)); };
  const uintptr_t before = program_break();
  use_huge_pages_for_large_input(k_large_input_bytes - 1);
  if (program_break() != before) faults += "a small input grew the heap\n";

  use_huge_pages_for_large_input(k_large_input_bytes);
  const uintptr_t grown = program_break();
  const bool applies =
#if defined(__SANITIZE_ADDRESS__)
      false;
#else
      huge_heap_reserve(k_large_input_bytes, huge_page) > 0;
#endif
  if (!applies && grown != before) faults += "the heap grew without huge pages to gain\n";
  if (applies) {
    if (grown - before < huge_heap_reserve(k_large_input_bytes, huge_page))
      faults += "the heap was not grown by the reserve\n";
    // The first block is cut from the reserve, from a huge-page boundary on.
    auto* block = static_cast<char*>(std::malloc(MiB));
    const auto at = reinterpret_cast<uintptr_t>(block);
    if (at % huge_page != 0) faults += "the first block does not start on a huge page\n";
    if (at >= grown) faults += "the first block is not in the heap\n";
    std::memset(block, 1, MiB);
    if (mapping_flags(at).find(" hg ") == std::string::npos)
      faults += "the block's memory is not marked for huge pages: " + mapping_flags(at) + "\n";
    // Large blocks come from the heap, and freeing them keeps the reserve.
    void* large = std::malloc(4 * MiB);
    if (reinterpret_cast<uintptr_t>(large) >= grown) faults += "a large block is not in the heap\n";
    std::free(large);
    std::free(block);
    if (program_break() != grown) faults += "freeing trimmed the reserve\n";
  }
  // Applying it again, with any input, changes nothing.
  use_huge_pages_for_large_input(64 * MiB);
  if (program_break() != grown) faults += "a second call grew the heap again\n";
  std::fputs(faults.c_str(), stderr);
  std::exit(faults.empty() ? 0 : 1);
}

TEST(HeapPolicy, ReservesHugePagesOnceAndOnlyForLargeInputs) {
  // A fresh process: the test process's heap is shaped by every test before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_heap_policy(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace zc
