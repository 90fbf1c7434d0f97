// SHA-256 digests in lowercase hexadecimal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct SHA256state_st;

namespace zc {

std::string sha256_hex(std::string_view bytes);

// A digest of text that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex_digest();

 private:
  std::unique_ptr<::SHA256state_st> m_ctx;
};

}  // namespace zc
