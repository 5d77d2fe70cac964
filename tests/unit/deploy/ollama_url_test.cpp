#include "ollama/ollama_url.h"
#include "ollama/installer_checksum.h"

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

namespace vantrel {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kIv = "fedcba9876543210";

// Enciphers raw bytes without padding, so a test can choose the final block.
std::string EncipherRaw(const std::string& plain, std::string_view key_text) {
  CryptoPP::byte key[32] = {};
  std::copy(key_text.begin(), key_text.end(), key);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(
      key, sizeof key, reinterpret_cast<const CryptoPP::byte*>(kIv.data()));
  std::string text;
  CryptoPP::StringSource source(
      plain, true,
      new CryptoPP::StreamTransformationFilter(
          encryption, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false),
          CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
  return text;
}

TEST(InstallerUrlTest, RoundTripsWithPadding) {
  const std::string url = "http://127.0.0.1:8080/ollama/ollama-linux-amd64.tgz";
  EXPECT_EQ(DecipherInstallerUrl(EncipherInstallerUrl(url, kKey, kIv), kKey, kIv), url);
}

TEST(InstallerUrlTest, ShortKeyIsZeroFilled) {
  EXPECT_EQ(DecipherInstallerUrl(EncipherInstallerUrl("http://x/", "short", kIv), "short", kIv), "http://x/");
}

TEST(InstallerUrlTest, BadPaddingCutsAsManyBytesAsTheLastByteSays) {
  struct Case {
    std::string plain;
    std::string expected;
  };
  const Case cases[] = {
      // Last byte 3 over a padding that is not "03 03 03": three bytes cut.
      {std::string("http://host/abcd") + std::string("0123456789abc\x01\x02\x03"),
       "http://host/abcd0123456789abc"},
      // Last byte larger than the whole text: nothing is left.
      {std::string("0123456789abcde\x40"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecipherInstallerUrl(EncipherRaw(c.plain, kKey), kKey, kIv), c.expected);
  }
}

TEST(InstallerUrlTest, GarbageGivesNoAddress) {
  EXPECT_EQ(DecipherInstallerUrl("", kKey, kIv), "");
  EXPECT_EQ(DecipherInstallerUrl("bm90IGEgYmxvY2s=", kKey, kIv), "");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(InstallerChecksumTest, ListBesideTheArchiveNamesItsDigest) {
  EXPECT_EQ(ChecksumListUrl("https://ollama.com/download/ollama-linux-amd64.tar.zst"),
            "https://ollama.com/download/sha256sum.txt");
  EXPECT_EQ(ChecksumListUrl("http://127.0.0.1:81/files/ollama/a.tgz?x=1#y"),
            "http://127.0.0.1:81/files/ollama/sha256sum.txt");
  EXPECT_EQ(ChecksumListUrl("http://host"), "");
  EXPECT_EQ(ChecksumListUrl(""), "");

  const std::string digest(64, 'a');
  const std::string other(64, 'b');
  const std::string listing = other + "  ./ollama-darwin.tgz\r\n" + "not a digest  ollama-linux-amd64.tgz\n" +
                              std::string(64, 'A') + " *./ollama-linux-amd64.tgz\n" + other +
                              "  ./ollama-linux-amd64.tar.zst\n";
  EXPECT_EQ(DigestFromChecksumList(listing, "ollama-linux-amd64.tgz"), digest);
  EXPECT_EQ(DigestFromChecksumList(listing, "ollama-linux-amd64.tar.zst"), other);
  EXPECT_EQ(DigestFromChecksumList(listing, "ollama-linux-arm64.tgz"), "");
}

}  // namespace
}  // namespace vantrel
