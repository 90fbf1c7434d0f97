#include "model/digest.h"

// The digest functions alone: the generic digest interface pulls in the whole
// provider machinery of the library (4 MB of the executable, and start-up
// time for every command).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

namespace zc {

namespace {

std::string hex(const unsigned char* md, unsigned int len) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out += k_hex[md[i] >> 4];
    out += k_hex[md[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

Sha256::Sha256() : m_ctx(std::make_unique<SHA256_CTX>()) {
  if (SHA256_Init(m_ctx.get()) != 1) throw std::runtime_error("SHA-256 digest failed");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (SHA256_Update(m_ctx.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("SHA-256 digest failed");
}

std::string Sha256::hex_digest() {
  unsigned char md[SHA256_DIGEST_LENGTH];
  if (SHA256_Final(md, m_ctx.get()) != 1) throw std::runtime_error("SHA-256 digest failed");
  return hex(md, SHA256_DIGEST_LENGTH);
}

}  // namespace zc
