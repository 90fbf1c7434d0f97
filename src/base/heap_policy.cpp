#include "base/heap_policy.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The settings are the GNU C library allocator's (mallopt(3), mallinfo2 since
// 2.33); AddressSanitizer brings its own allocator, which neither takes them
// nor grows the program break.
#if defined(__SANITIZE_ADDRESS__)
#define ZC_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_FOREIGN_ALLOCATOR 1
#endif
#endif

namespace zc {

namespace {

#ifdef ZC_FOREIGN_ALLOCATOR
constexpr bool k_own_allocator = false;
#else
constexpr bool k_own_allocator = true;
#endif

// Blocks below this size grow the heap rather than get a mapping of their
// own: the filler below (up to a huge page) must, and once the reserve is
// used up the heap goes on growing. While the reserve lasts, every block is
// cut from it whatever its size. It is the largest threshold the allocator
// accepts on 64-bit systems (mallopt(3)); one that refuses it keeps its
// settings.
constexpr int k_mmap_threshold = 32 << 20;

// The allocator's own padding of each growth of the heap (mallopt(3)).
constexpr int k_default_top_pad = 128 << 10;

// The first bytes of a small system file, "" when it cannot be read.
std::string_view read_small_file(const char* path, char* buf, size_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::read(fd, buf, size);
  ::close(fd);
  return n > 0 ? std::string_view(buf, static_cast<size_t>(n)) : std::string_view();
}

// The size of a transparent huge page where the system hands them out on
// request (or always), 0 where it never does or has none.
size_t offered_huge_page_bytes() {
  char buf[128];
  std::string_view enabled =
      read_small_file("/sys/kernel/mm/transparent_hugepage/enabled", buf, sizeof buf);
  if (enabled.empty() || enabled.find("[never]") != std::string_view::npos) return 0;
  std::string_view size =
      read_small_file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", buf, sizeof buf - 1);
  if (size.empty()) return 0;
  buf[size.size()] = '\0';
  unsigned long long bytes = std::strtoull(buf, nullptr, 10);
  // A huge page is a power of two, and a multiple of the base page.
  if (bytes == 0 || (bytes & (bytes - 1)) != 0) return 0;
  return static_cast<size_t>(bytes);
}

uintptr_t align_down(uintptr_t p, size_t unit) { return p & ~(uintptr_t{unit} - 1); }
uintptr_t align_up(uintptr_t p, size_t unit) { return align_down(p + unit - 1, unit); }

// Holds the heap from its free top up to the first huge-page boundary past
// the program break; never written beyond its header, it costs address
// space, not memory.
void* g_head_filler = nullptr;

// Grows the main heap by `reserve` bytes that start on a huge-page boundary,
// and marks them for huge pages, before anything touches them: a range in
// which one small page was touched stays small pages, 512 faults where one
// would do. The growth is asked for through the allocator itself (the top
// padding of one allocation), so it keeps the heap its own, free for the
// allocations to come; that allocation, the filler, takes the space below the
// boundary, which could only ever be small pages.
void reserve_huge_heap(size_t reserve, size_t huge_page) {
  if (::mallopt(M_MMAP_THRESHOLD, k_mmap_threshold) == 0) return;
  // The reserve stays the heap's free top instead of being trimmed at the
  // next free; beyond it the top is trimmed as before.
  if (::mallopt(M_TRIM_THRESHOLD, static_cast<int>(reserve + huge_page)) == 0) return;
  if (::mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0) return;
  // mallopt has merged the free fragments into the top, so the top chunk
  // ([end - keepcost, end)) is where the next large block is cut from.
  const size_t top_bytes = ::mallinfo2().keepcost;
  const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
  const auto page = static_cast<size_t>(::getpagesize());
  const uintptr_t top = end - top_bytes;
  const uintptr_t boundary = align_up(end + page, huge_page);
  // A chunk is its size word and the block; the next chunk's header, written
  // when the top is split, then ends just below the boundary.
  const size_t header = 2 * sizeof(size_t);
  void* filler = std::malloc(boundary - top - header - sizeof(size_t));
  ::mallopt(M_TOP_PAD, k_default_top_pad);
  const auto grown = reinterpret_cast<uintptr_t>(::sbrk(0));
  if (reinterpret_cast<uintptr_t>(filler) != top + header || grown < boundary + reserve) {
    // Not cut from the top after all (a free block fitted, or the heap could
    // not grow): it would only hold memory.
    std::free(filler);
    return;
  }
  g_head_filler = filler;
  ::madvise(reinterpret_cast<void*>(boundary), grown - boundary, MADV_HUGEPAGE);
}

}  // namespace

size_t huge_heap_reserve(size_t input_bytes, size_t huge_page_bytes) {
  if (input_bytes < k_large_input_bytes || huge_page_bytes == 0) return 0;
  const size_t most = static_cast<size_t>(align_down(k_max_heap_reserve, huge_page_bytes));
  const size_t share = input_bytes < k_max_heap_reserve / k_heap_bytes_per_input_byte
                           ? input_bytes * k_heap_bytes_per_input_byte
                           : k_max_heap_reserve;
  const size_t reserve = std::min(most, static_cast<size_t>(align_up(share, huge_page_bytes)));
  return reserve >= 2 * huge_page_bytes ? reserve : 0;
}

void use_huge_pages_for_large_input(size_t input_bytes) {
  if (!k_own_allocator || input_bytes < k_large_input_bytes) return;
  static const size_t huge_page = offered_huge_page_bytes();
  static bool applied = false;
  if (applied) return;
  applied = true;
  if (size_t reserve = huge_heap_reserve(input_bytes, huge_page))
    reserve_huge_heap(reserve, huge_page);
}

}  // namespace zc
