#include "lookup/LineHandler.h"

#include "link/uZqxDef.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {

std::string FoundText() { return codepage::Utf8ToNarrow("正確"); }
std::string NotFoundText() { return codepage::Utf8ToNarrow("錯誤"); }

LineHandler::LineHandler(const Settings& settings, data::Connection& ADOC1, LinkState& link,
                         DatedFiles& files, MessageSink& messages)
    : settings_(settings), ADOC1_(ADOC1), link_(link), files_(files), messages_(messages) {}

void LineHandler::HandleLine(const std::string& line) {
  if (settings_.CompareEnabled) {
    if (LookupAndReply(settings_.CompareTable, settings_.CompareField, line)) {
      files_.RecordLine(line, settings_);
    }
  } else if (settings_.WriteEnabled) {
    files_.RecordLine(line, settings_);
  }
}

std::string LineHandler::ComposeFoundText(const Settings& settings, const data::Query& query) {
  if (!settings.Return1Enabled) return FoundText();
  const char* blankLine = settings.LineSpacing == 1 ? "\r" : "";
  std::string text = settings.Return1Label + query.FieldText(settings.Return1Column) + "\r" +
                     blankLine;
  if (settings.Return2Enabled) {
    text += settings.Return2Label + query.FieldText(settings.Return2Column) + "\r" + blankLine;
  }
  if (settings.Return3Enabled) {
    text += settings.Return3Label + query.FieldText(settings.Return3Column);
  }
  return text;
}

bool LineHandler::LookupAndReply(const std::string& table, const std::string& field,
                                 const std::string& value) {
  data::Query query(ADOC1_);
  const std::string autoClose = ByteField(AutoCloseByte(settings_));
  bool result = false;
  try {
    query.Open(table, field, value);
    std::unique_ptr<ByteStream> frame;
    if (query.IsEmpty()) {
      frame = BuildDisplayFrame(kMessageCode, autoClose, ByteField(0x04), ByteField(0x03),
                                ByteField(0x00), NotFoundText());
    } else {
      frame = BuildDisplayFrame(kMessageCode, autoClose, ByteField(0x00), ByteField(0x01),
                                ByteField(0x00), ComposeFoundText(settings_, query));
      result = true;
    }
    frame->SetPosition(0);
    const std::string bytes = StreamToBytes(*frame);
    if (link_.Port) link_.Port->Write(bytes);
  } catch (const Abort&) {
    // The lookup was interrupted by a stop: nothing to tell.
  } catch (const std::exception& error) {
    messages_.ShowMessage(error.what());
  }
  return result;
}

}  // namespace zqx
