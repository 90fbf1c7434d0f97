// Engine argument vectors written inline in coroutines.
//
// GCC 12 rejects a braced list of std::string inside a co_await expression
// ("array used as initializer"), so the handlers build their argument vectors
// through this function instead.
#pragma once

#include <string>
#include <vector>

namespace zc {

template <class... Words>
std::vector<std::string> engine_args(Words&&... words) {
  std::vector<std::string> args;
  args.reserve(sizeof...(words));
  (args.emplace_back(std::forward<Words>(words)), ...);
  return args;
}

}  // namespace zc
