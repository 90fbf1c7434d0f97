// SHA-256 digests in lowercase hexadecimal.
#pragma once

#include <string>
#include <string_view>

namespace zc {

std::string sha256_hex(std::string_view bytes);

}  // namespace zc
