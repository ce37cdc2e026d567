#pragma once
// Whether the comparison settings fit a data source: the table, the compare
// field and the return columns that a lookup reads must exist in it, so that
// a wrong name is refused before any line arrives instead of failing every
// scan behind it.

#include <string>
#include <vector>

#include "lookup/data/Connection.h"
#include "options/Settings.h"
#include "platform/Messages.h"

namespace zqx {

// What a lookup with these settings reads that the source lacks, one phrase
// each (naming the setting and the name it gives): the table, else the
// compare field and, when return field 1 is on (no column is read without
// it), the column of each return field that is on. None when comparison is
// off. Opens the connection when it is closed; its errors are passed on.
// Names match as the lookup matches them: the table as the source's own
// column listing finds it, columns without regard to ASCII letter case.
std::vector<Message> MissingFromSource(const Settings& settings, data::Connection& connection);

// The message that names what is missing and says where it is put right.
Message SettingsMisfitMessage(const std::vector<Message>& missing);

// Throws zqx::Error with SettingsMisfitMessage when anything is missing.
void CheckSettingsFitSource(const Settings& settings, data::Connection& connection);

}  // namespace zqx
