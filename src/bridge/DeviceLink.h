#pragma once
// The device link from Connect to Disconnect: the database connection, the
// serial port and the reader; and the test message sent over it.

#include <cstddef>
#include <functional>
#include <string>

#include "link/LinkState.h"
#include "link/PortEvents.h"
#include "lookup/DatedFiles.h"
#include "lookup/data/Connection.h"
#include "platform/MessageBox.h"
#include "options/Settings.h"

namespace zqx {

class LineHandOver;

class DeviceLink {
 public:
  // devicePathFor gives the device to open for a port number.
  using DevicePathFor = std::function<std::string(int portNumber)>;

  DeviceLink(const Settings& settings, data::Connection& connection, LinkState& link,
             DatedFiles& files, MessageSink& messages, LineHandOver& handOver,
             DevicePathFor devicePathFor);

  // Every step in order; an error ends Connect at its step, shown with its own
  // text (an interrupt of the data source's open silently). A port box text
  // that names no port (PortNumberOfText) ends it first, with a box that
  // says what to type. Comparison
  // settings that name what the opened source lacks refuse it before the
  // run log and the port (CheckSettingsFitSource). True when the link is up
  // afterwards. A network port whose device server does not answer at once
  // (ComPort::OpenBriefly) still links: the run log says why, and the reader
  // reports the port lost and connects as it does to a lost one.
  bool Connect();

  // Stops the reader, closes and releases the port, closes the connection.
  // Shows nothing; an error ends it at the failing step.
  void Disconnect();

  // Called on the reader thread when the port is lost and when it is open
  // again (see ReadThread); given to every reader that Connect starts.
  void OnPortEvent(PortEventHook hook) { portEventHook_ = std::move(hook); }

  // Told how many received lines wait to be handled (see ReadThread); given
  // to every reader that Connect starts.
  void OnLinesWaiting(std::function<void(std::size_t)> hook) { linesWaiting_ = std::move(hook); }

  // Told whether the link is up at the end of every Connect and Disconnect.
  void OnLinkChange(std::function<void(bool linked)> hook) { linkChange_ = std::move(hook); }

  // Run first by every Connect, inside its error handling.
  void BeforeConnect(std::function<void()> step) { beforeConnect_ = std::move(step); }

  // Run when a Connect brought the link up, and first by every Disconnect
  // (which swallows nothing of theirs: they must not throw).
  void AfterConnect(std::function<void()> step) { afterConnect_ = std::move(step); }
  void AtDisconnect(std::function<void()> step) { atDisconnect_ = std::move(step); }

  // Asked when the data source cannot be opened at Connect, with the
  // driver's message (UTF-8): true lets the link come up without it (the
  // local copy answers meanwhile). It may throw an error to show instead.
  // None: the Connect ends there.
  void WithoutSource(std::function<bool(const Message& reason)> decide) { withoutSource_ = std::move(decide); }

  // Sends the test text to the device when a port object exists.
  void TestSend();

  // Connect unavailable, Disconnect available, the four pages disabled.
  bool IsLinked() const { return linked_; }
  // Why the last Connect did not bring the link up (the error's text, or the
  // port's open error); empty after one that did, or was interrupted.
  const std::string& ConnectFailure() const { return connectFailure_; }
  // What was wrong with the port at the last Connect, for the status line:
  // a port box text that names no port, or why the port did not open and
  // what to do. Empty texts when the port was not the problem.
  const Message& PortProblem() const { return portProblem_; }

 private:
  // Connect from making the port object on, for the port of that number.
  void OpenLink(int number);

  const Settings& settings_;
  data::Connection& connection_;
  LinkState& link_;
  DatedFiles& files_;
  MessageSink& messages_;
  LineHandOver& handOver_;
  DevicePathFor devicePathFor_;
  bool linked_ = false;
  std::string connectFailure_;
  Message portProblem_;
  PortEventHook portEventHook_;
  std::function<void(std::size_t)> linesWaiting_;
  std::function<bool(const Message&)> withoutSource_;
  std::function<void()> beforeConnect_;
  std::function<void()> afterConnect_;
  std::function<void()> atDisconnect_;
  std::function<void(bool)> linkChange_;
};

}  // namespace zqx
