#pragma once
// What happens to each received line: looked up when comparison is on (the
// device is answered with a found or not-found message), recorded when
// recording is on. Runs on the main thread, one line at a time.

#include <string>

#include "link/LinkState.h"
#include "lookup/DatedFiles.h"
#include "lookup/data/Connection.h"
#include "platform/MessageBox.h"
#include "options/Settings.h"

namespace zqx {

class LineHandler {
 public:
  // Everything is read at the moment a line is handled; nothing is copied.
  LineHandler(const Settings& settings, data::Connection& ADOC1, LinkState& link,
              DatedFiles& files, MessageSink& messages);

  // Errors while recording the line (data file or run log) are passed on.
  void HandleLine(const std::string& line);

  // Looks value up and sends the reply. True once a found reply was built
  // (before it is sent). Errors are shown in a message box and end the
  // lookup with the result as it stood.
  bool LookupAndReply(const std::string& table, const std::string& field,
                      const std::string& value);

  // The reply text for a found row, composed from the return fields.
  static std::string ComposeFoundText(const Settings& settings, const data::Query& query);

 private:
  const Settings& settings_;
  data::Connection& ADOC1_;
  LinkState& link_;
  DatedFiles& files_;
  MessageSink& messages_;
};

// The narrow texts of the two fixed replies.
std::string FoundText();     // 正確
std::string NotFoundText();  // 錯誤

}  // namespace zqx
