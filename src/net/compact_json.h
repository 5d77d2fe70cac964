#pragma once
// The compact JSON writer shared by the request signature and the usage reports:
// no blanks or line breaks, members in byte order of their names, non-ASCII text
// written as UTF-8.
#include <json/json.h>

#include <string>

namespace vantrel {

std::string WriteCompactJson(const Json::Value& value);

}  // namespace vantrel
