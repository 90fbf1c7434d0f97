// Transparent huge pages for the heap of a run over a large input.
//
// A run over a large project touches tens of MiB of heap, and on a virtual
// machine the first touch of each 4 KiB page costs 10 to 16 µs: for the
// larger projects those faults are most of the run. Where the system offers
// transparent huge pages on request, the heap set aside for such a run is
// given to the kernel as huge-page memory, one fault per 2 MiB. A small input
// changes nothing: no system call, no allocator setting.
#pragma once

#include <cstddef>

namespace zc {

// Below this much compose text a run's heap (a few MiB at most) is left as it
// is: around 40 KiB huge pages gain nothing, from 80 KiB on they save a third
// of the run, and no hand-written project comes near.
constexpr size_t k_large_input_bytes = size_t{128} << 10;

// The heap set aside per byte of compose text, and the most set aside. Read,
// normalised and written out, a byte of input takes from 2 to 140 bytes of
// heap (a long text; short service entries); what is set aside but never
// touched costs address space only.
constexpr size_t k_heap_bytes_per_input_byte = 128;
constexpr size_t k_max_heap_reserve = size_t{128} << 20;

// How much heap to set aside on huge pages for a run that has read
// `input_bytes` of compose text, where a huge page is `huge_page_bytes` (0:
// none offered): 0 for a small input; else the input's share, rounded up to
// whole huge pages, at most k_max_heap_reserve rounded down; 0 as well when
// that does not make two huge pages.
size_t huge_heap_reserve(size_t input_bytes, size_t huge_page_bytes);

// Called with the total of compose text read so far, from one thread. The
// first time it is large, and the system offers transparent huge pages, the
// allocator's main heap is grown by huge_heap_reserve from the next huge-page
// boundary on, marked for huge pages, and left free for the allocations to
// come, which are cut from it in turn; blocks up to 32 MiB then come from the
// heap rather than separate mappings, and the heap keeps that much free at
// its top instead of trimming it. Later calls do nothing. Every step is an
// optimisation: one that fails ends the policy, silently, and nothing the
// program computes depends on it. Does nothing where the allocator is not the
// GNU C library's (an AddressSanitizer build).
void use_huge_pages_for_large_input(size_t input_bytes);

}  // namespace zc
