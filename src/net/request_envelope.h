#pragma once
// The signed envelope of requests to the maker's web API: every request carries
// "m_id", "version_information", "nonce_str" and "sign" beside its own parameters.
// The signature is the MD5 (upper-case hex) of the compact JSON object of all other
// parameters followed by the signing key (`sign_key` in services.ini).
#include <map>
#include <string>
#include <string_view>

namespace vantrel {

using ParamMap = std::map<std::string, std::string>;  // ordered by key (byte order)

class ProductServices;

// A copy of `params` with the four envelope members set (a fresh nonce each call), the
// machine id, version and signing key taken from `services`. Serialised by one mutex.
// A missing key signs with the empty key and logs one warning.
ParamMap SignParams(const ProductServices& services, const ParamMap& params);

// "k=v&k2=v2" in key order, written as they are (no percent-encoding).
std::string BuildQuery(const ParamMap& params);

// 32 characters from A-Z, a-z and 0-9, drawn from the system's secure generator.
std::string MakeNonce();

// The signed text: {"k":"v",...} compact, keys in byte order, non-ASCII as UTF-8.
std::string SignedJsonText(const ParamMap& params);
// MD5 of SignedJsonText(params) + key, as 32 upper-case hex digits.
std::string ComputeSignature(const ParamMap& params, std::string_view key);

}  // namespace vantrel
