// The signed request envelope.
#include "net/request_envelope.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/text.h"
#include "support/sandbox.h"

namespace {

using vantrel::BuildQuery;
using vantrel::ComputeSignature;
using vantrel::ParamMap;
using vantrel::SignedJsonText;
using vantrel::SignParams;

TEST(Envelope, SignatureOfKnownText) {
  ParamMap params{{"q", "x\"y"}, {"a", "b"}};
  EXPECT_EQ(SignedJsonText(params), R"({"a":"b","q":"x\"y"})");
  EXPECT_EQ(ComputeSignature(params, "KEY28"), "36B78B648E9B94144F22B5E0DD0B2072");
  EXPECT_EQ(BuildQuery(params), "a=b&q=x\"y");  // raw in the query
  EXPECT_EQ(SignedJsonText({{"n", "模型"}}), "{\"n\":\"模型\"}");
  // The signature covers the text in the system's OEM code page: UTF-8 on POSIX, GBK on
  // a Chinese Windows (936).
  struct Encoding {
    const char* chars;  // 模型 in it
    const char* signature;
  } encodings[] = {{"模型", "FF71938834CD94D8D7B5BAA8690549EE"},
                   {"\xC4\xA3\xD0\xCD", "C1F560589788358ACC4FBCBDCC09FC0A"}};
  const std::string oem = vantrel::platform::Utf8ToOem("模型");
  bool known = false;
  for (const Encoding& encoding : encodings) {
    if (oem != encoding.chars) continue;
    known = true;
    EXPECT_EQ(ComputeSignature({{"n", "模型"}}, "k"), encoding.signature);
  }
  EXPECT_TRUE(known) << "OEM code page gives " << ::testing::PrintToString(oem);
  EXPECT_EQ(SignedJsonText({{"c", "\\\n\x01"}}), R"({"c":"\\\n\u0001"})");
  EXPECT_EQ(BuildQuery({}), "");
}

TEST(Envelope, NonceIsThirtyTwoAlphanumerics) {
  std::string seen;
  for (int i = 0; i < 200; ++i) {
    std::string nonce = vantrel::MakeNonce();
    ASSERT_EQ(nonce.size(), 32u);
    for (char c : nonce) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << nonce;
    EXPECT_NE(nonce, seen);
    seen = nonce;
  }
}

class SignParamsTest : public vantrel::testing::SandboxTest {};

TEST_F(SignParamsTest, EachCallGetsAFreshNonceAndAValidSignature) {
  UseServicesConfig("[services]\nsign_key=TestKey0123456789abcdefghijk\n");
  ParamMap request{{"dev", "soui"}, {"provider", "ollama"}, {"sign", "caller's"}};
  ParamMap first = SignParams(vantrel::testing::TestProductServices(), request);
  ParamMap second = SignParams(vantrel::testing::TestProductServices(), request);
  EXPECT_NE(first["nonce_str"], second["nonce_str"]);
  EXPECT_NE(first["sign"], second["sign"]);
  EXPECT_EQ(first["m_id"], second["m_id"]);
  EXPECT_EQ(first["version_information"], second["version_information"]);
  EXPECT_EQ(first["version_information"], VANTREL_VERSION_TEXT);
  EXPECT_EQ(first["dev"], "soui");

  // The signature covers every other member, the caller's "sign" included.
  ParamMap covered = first;
  covered["sign"] = "caller's";
  EXPECT_EQ(first["sign"], ComputeSignature(covered, "TestKey0123456789abcdefghijk"));
  EXPECT_EQ(BuildQuery(first).rfind("dev=soui&m_id=", 0), 0u);
}

TEST_F(SignParamsTest, ConcurrentCallsGetDistinctNonces) {
  UseServicesConfig("[services]\nsign_key=k\n");
  std::vector<std::vector<std::string>> nonces(4);
  std::vector<std::thread> threads;
  for (auto& mine : nonces) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 20; ++i)
        mine.push_back(
            SignParams(vantrel::testing::TestProductServices(), {{"i", std::to_string(i)}})["nonce_str"]);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& mine : nonces) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 80u);
}

TEST_F(SignParamsTest, MissingKeySignsWithTheEmptyKey) {
  ParamMap signed_params = SignParams(vantrel::testing::TestProductServices(), {{"a", "1"}});
  ParamMap covered = signed_params;
  covered.erase("sign");
  EXPECT_EQ(signed_params["sign"], ComputeSignature(covered, ""));
}

}  // namespace
