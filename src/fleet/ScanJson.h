#pragma once
// A scan record as one JSON object, the form the event feed publishes:
// {"station":..,"sequence":..,"spool":..,"time":..,"value":..,"result":..,"answer":..,"answerMs":..}.

#include <string>
#include <string_view>

#include "fleet/ScanRecord.h"

namespace zqx {

// The text as a JSON string, quotes included: '"', '\' and control
// characters escaped; bytes that are not UTF-8 become U+FFFD, so the result
// is always valid JSON.
std::string JsonString(std::string_view utf8);

std::string ScanRecordJson(const ScanRecord& record);

}  // namespace zqx
