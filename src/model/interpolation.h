// Variable references in compose values: $NAME, ${NAME}, ${NAME:-default},
// ${NAME-default}, ${NAME:?error}, ${NAME?error}, and $$ for a dollar sign.
#pragma once

#include "model/value.h"

namespace zc {

// A new value with every reference in every text replaced, using subs (name to
// value; a missing or null entry counts as unset, a non-text value is used in
// its text form). Map keys are never interpolated; null, booleans and numbers
// stay; a name set becomes a list. Nothing of the result is shared with the
// input. A dollar sign that begins no reference stays as written, and the text
// of a default or error form is taken literally.
//
// An error form whose variable is unset (or, for ":?", empty) throws
// RuntimeError with exactly the form's text. Nesting deeper than k_max_depth
// throws ValueError.
Value rec_subs(const Value& value, const Map& subs_dict);
// The same, reusing the given tree instead of copying it: loading interpolates
// each document once and needs the uninterpolated form no more.
Value rec_subs(Value&& value, const Map& subs_dict);

}  // namespace zc
