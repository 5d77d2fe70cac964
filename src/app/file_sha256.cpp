/*
 * Computes a file's SHA-256 through OpenSSL's EVP interface, reading 64 KiB blocks and asking the
 * cancel callback after each one. It returns lower-case hexadecimal, or an empty string on any
 * failure.
 */
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/installer_archive.h"

namespace vantrel {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr size_t kBlockBytes = 64 * 1024;

}  // namespace

std::string FileSha256(const std::string& path, const std::function<bool()>& cancelled) {
  // The path is UTF-8: a char8_t path opens the same file on every system.
  const std::u8string utf8(path.begin(), path.end());
  std::ifstream file(std::filesystem::path(utf8), std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::string block(kBlockBytes, '\0');
  // The final short block makes read fail but still sets gcount, so that tail is hashed; the next
  // pass reads nothing and ends the loop.
  while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
    EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(file.gcount()));
    if (cancelled && cancelled()) return {};
  }
  // Ending at end-of-file is normal; bad() marks a real read error, which must not yield a digest
  // of partial data.
  if (file.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte gives two digits, high nibble first, so 0xa5 becomes "a5" and SHA-256's 32 bytes
  // make 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

}  // namespace vantrel
