/*
 * Serialises a JSON value through jsoncpp with empty indentation and UTF-8 output.
 */
#include "net/compact_json.h"

namespace vantrel {

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace vantrel
