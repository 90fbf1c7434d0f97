// Reading dotenv files: one NAME=VALUE assignment a line.
//
// The rules, chosen so that a file of plain NAME=VALUE lines (such as the stack
// environment files) reads back unchanged:
//   - blank lines and lines whose first non-blank character is "#" are skipped;
//   - a leading "export " is dropped; blanks around the name are dropped;
//   - a line without "=" lists a name with no value (null);
//   - the value is everything after the first "=" and the blanks behind it; a
//     value that starts with a single quote and has its closing quote on the
//     line is taken literally between them; one that starts with a double
//     quote and has its closing quote, on that line or a later one, takes the
//     escapes \n \t \\ \" (any other backslash stays as written) and keeps
//     the line feeds between its lines; after the closing quote only blanks
//     and a " #" comment may follow, otherwise the value reads as unquoted
//     (the first line alone);
//   - an unquoted value loses an inline comment that starts with a blank and
//     "#", then its trailing blanks;
//   - a carriage return before the line feed is dropped; no ${VAR} expansion
//     happens inside the file; a repeated name keeps its first position and
//     takes its last value.
#pragma once

#include <string>

#include "model/value.h"

namespace zc {

// Name -> value text, or null for a name listed without "=". A missing path
// gives an empty map; one that is not a regular file, a file larger than
// 64 MiB and one that cannot be read are a RuntimeError
// "cannot read <path>: <reason>" (read_file).
Map dotenv_to_dict(const std::string& path);

// The same over the text of a file.
Map parse_dotenv(std::string_view text);

}  // namespace zc
