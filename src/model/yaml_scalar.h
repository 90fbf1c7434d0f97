// YAML 1.1 typing of scalars: which value an untagged plain scalar stands for,
// and how the !!int, !!float, !!bool and !!null tags read their text. Shared by
// the reader and by the writer, which quotes every text whose plain form would
// read back as something else.
//
// Timestamps (2024-01-01, 2001-12-14t21:59:43.10-05:00) deliberately stay texts,
// exactly as written: the model and the config hash have no date type, and the
// ISO text is what every consumer of a compose value wants anyway.
// Floats need YAML 1.1's dot: 1.5, 1., .5, 1.0e+3 (the exponent needs its sign),
// 1:30.5 (base 60), .inf, -.inf, .nan; "1e3" and "1.0e3" stay texts.
#pragma once

#include <optional>
#include <string_view>

#include "model/value.h"

namespace zc {

enum class ScalarRead {
  Ok,
  IntOutOfRange,  // integer form, but beyond 64 bits
  NotThisType,    // the text has no form of the asked type
};

// False when no plain scalar that starts with `c` can be null, bool, int or
// float: it is a text whatever follows. The reader and the writer test it
// before the full typing, which most keys and names never need.
constexpr bool may_start_typed_scalar(char c) {
  switch (c) {
    case '~':
    case 'n':
    case 'N':  // null
    case 'y':
    case 'Y':
    case 't':
    case 'T':  // bool
    case 'f':
    case 'F':
    case 'o':
    case 'O':
    case '+':
    case '-':
    case '.':  // int, float
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return true;
    default:
      return false;
  }
}

// The value of an untagged plain scalar: null, bool, int, float or the text itself.
ScalarRead resolve_plain_scalar(std::string_view text, Value& out);

// Readers for explicitly tagged scalars; NotThisType when the text has no such form.
ScalarRead read_int_scalar(std::string_view text, Value& out);
ScalarRead read_float_scalar(std::string_view text, Value& out);  // int forms too
ScalarRead read_bool_scalar(std::string_view text, Value& out);
bool is_null_scalar(std::string_view text);

// True when the plain scalar `text` reads back as this very text.
bool plain_reads_as_text(std::string_view text);

}  // namespace zc
