#include "bridge/DeviceLink.h"

#include "bridge/PortProblem.h"
#include "link/PortNames.h"
#include "link/DisplayFrame.h"
#include "lookup/DataSources.h"
#include "lookup/SettingsFit.h"
#include "platform/Error.h"

namespace zqx {

namespace {

constexpr std::int32_t kBaudRate = 115200;

}  // namespace

DeviceLink::DeviceLink(const Settings& settings, data::Connection& connection, LinkState& link,
                       DatedFiles& files, MessageSink& messages, LineHandOver& handOver,
                       DevicePathFor devicePathFor)
    : settings_(settings),
      connection_(connection),
      link_(link),
      files_(files),
      messages_(messages),
      handOver_(handOver),
      devicePathFor_(std::move(devicePathFor)) {}

bool DeviceLink::Connect() {
  if (linked_) return true;  // Connect is unavailable while linked
  connectFailure_.clear();
  portProblem_ = {};
  try {
    if (beforeConnect_) beforeConnect_();
    const int number = PortNumberOfText(settings_.PortName);
    if (number == 0) {
      portProblem_ = NoPortNamedNotice(settings_.PortName);
      connectFailure_ = portProblem_.english;
      messages_.ShowMessage(portProblem_.In(messages_.ShownLanguage()));
    } else {
      OpenLink(number);
    }
  } catch (const Abort&) {
    // Interrupted by a stop: the program is ending, nothing to tell.
  } catch (const std::exception& error) {
    connectFailure_ = error.what();
    messages_.ShowMessage(messages_.Shown(error));
  }
  if (linkChange_) linkChange_(linked_);
  return linked_;
}

void DeviceLink::OpenLink(int number) {
  // A port object kept from an earlier failed Connect is closed and replaced.
  if (link_.Port) link_.Port->Close();
  link_.Port = std::make_unique<ComPort>(kBaudRate, number, devicePathFor_(number));
  link_.Port->SetReadTimeout(0);

  ApplyConnectionSettings(settings_, connection_);
  bool sourceOpen = true;
  try {
    connection_.Open();
  } catch (const Abort&) {
    throw;
  } catch (const std::exception& error) {
    if (!withoutSource_ || !withoutSource_(BothTextsOf(error))) throw;
    sourceOpen = false;  // the copy answers; the names are checked when the source comes back
  }
  // A table or field the source lacks would fail every scan: refused here.
  if (sourceOpen) CheckSettingsFitSource(settings_, connection_);

  files_.WriteLog("COM PORT OPEN");

  // The user waits on Connect: a device server that has not answered within
  // a moment is connected to by the reader, as a lost port is, while the
  // window goes on; one that refuses fails Connect below.
  const bool opened = link_.Port->OpenBriefly();
  if (opened || link_.Port->NoAnswer()) {
    if (!opened) files_.WriteLog(PortOpenFailureLogLine(*link_.Port));
    link_.Reader = std::make_unique<ReadThread>(link_, handOver_);
    link_.Reader->SetPortEventHook(portEventHook_);
    link_.Reader->SetWaitingHook(linesWaiting_);
    if (opened) {
      link_.Reader->Start();
    } else {
      link_.Reader->StartWithPortLost();
    }
    linked_ = true;
    if (afterConnect_) afterConnect_();
  } else {
    connectFailure_ = link_.Port->OpenError();
    portProblem_ = PortOpenFailureNotice(*link_.Port);
    messages_.ShowMessage(Compose(MessageId::PortOpenFailed).In(messages_.ShownLanguage()));
    files_.WriteLog(PortOpenFailureLogLine(*link_.Port));
    connection_.Close();
  }
}

void DeviceLink::Disconnect() {
  if (atDisconnect_) atDisconnect_();
  try {
    if (link_.Port) {
      if (link_.Reader) link_.Reader->Stop();
      link_.Port->Close();
      link_.Reader.reset();
      link_.Port.reset();
    }
    connection_.Close();
    linked_ = false;
  } catch (const std::exception&) {
    // Disconnect shows nothing; it ends at the failing step.
  }
  if (linkChange_) linkChange_(linked_);
}

void DeviceLink::TestSend() {
  auto frame = BuildDisplayFrame(kMessageCode, ByteField(AutoCloseByte(settings_)),
                                 ByteField(0x00), ByteField(0x01), ByteField(0x00),
                                 settings_.TestText);
  frame->SetPosition(0);
  const std::string bytes = StreamToBytes(*frame);
  if (link_.Port) link_.Port->Write(bytes);
}

}  // namespace zqx
