#include "net/request_envelope.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "net/compact_json.h"
#include "net/product_services.h"
#include "platform/random.h"
#include "platform/text.h"

namespace vantrel {

namespace {

std::mutex& SignMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string SigningKey(const ProductServices& services) {
  std::string key = services.ConfigValue("sign_key");
  if (key.empty()) {
    static std::once_flag warned;
    std::call_once(warned, [] {
      spdlog::warn("sign_key is not set in services.ini: requests are signed with an empty key");
    });
  }
  return key;
}

}  // namespace

std::string MakeNonce() {
  std::string nonce;
  nonce.reserve(32);
  for (int i = 0; i < 32; ++i) {
    uint32_t kind = platform::SecureRandomUint32() % 3;
    uint32_t pick = platform::SecureRandomUint32();
    if (kind == 0) {
      nonce += static_cast<char>('A' + pick % 26);
    } else if (kind == 1) {
      nonce += static_cast<char>('a' + pick % 26);
    } else {
      nonce += static_cast<char>('0' + pick % 10);
    }
  }
  return nonce;
}

std::string SignedJsonText(const ParamMap& params) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : params) object[key] = value;
  return WriteCompactJson(object);
}

std::string ComputeSignature(const ParamMap& params, std::string_view key) {
  std::string text = platform::Utf8ToOem(SignedJsonText(params) + std::string(key));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

ParamMap SignParams(const ProductServices& services, const ParamMap& params) {
  std::lock_guard lock(SignMutex());
  std::string version = services.VersionText();
  std::string machine_id = services.MachineId();
  ParamMap signed_params = params;
  signed_params["m_id"] = machine_id;
  signed_params["version_information"] = version;
  signed_params["nonce_str"] = MakeNonce();
  signed_params["sign"] = ComputeSignature(signed_params, SigningKey(services));
  return signed_params;
}

std::string BuildQuery(const ParamMap& params) {
  std::string query;
  for (const auto& [key, value] : params) {
    query += '&';
    query += key;
    query += '=';
    query += value;
  }
  return query.empty() ? query : query.substr(1);
}

}  // namespace vantrel
