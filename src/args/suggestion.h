// The "did you mean" of a usage error: the known name closest to a word
// that the parser did not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zc {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to `word` when it is close enough to be a slip of
// the keyboard: at most two edits, and fewer than half of the word's
// characters (so "-x" suggests nothing). The first of equally near ones.
std::optional<std::string> closest_name(std::string_view word,
                                        const std::vector<std::string>& candidates);

}  // namespace zc
