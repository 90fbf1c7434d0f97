// Feeds arbitrary text through interpolation, shell word splitting and the
// duration reader. Bad input may only surface as the project's own errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/shell_words.h"
#include "model/interpolation.h"
#include "model/shapes.h"

namespace {

const zc::Map& environment() {
  static const zc::Map env = {{"A", "a"}, {"E", ""}, {"N", nullptr}, {"HOME", "/h"}, {"I", 7}};
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    zc::Value in = zc::Map{{"k", zc::List{text, zc::Map{{text, text}}}}};
    zc::Value out = zc::rec_subs(in, environment());
    if (!out.is_map() || out.as_map().size() != 1) __builtin_trap();
  } catch (const zc::RuntimeError&) {
  }
  try {
    zc::split_words(text);
  } catch (const zc::ValueError&) {
  }
  try {
    zc::str_to_seconds(zc::Value(text));
  } catch (const zc::ValueError&) {
  }
  return 0;
}
