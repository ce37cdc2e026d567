#pragma once
// The settings of the scan event feed ([events]) and of the status endpoint
// ([status]) in ConFig.INI. Both are off while their address key is empty.

#include <string>

#include "platform/ProfileIni.h"

namespace zqx {

// A "host:port" address; IPv6 hosts are written in brackets ("[::1]:1883").
struct HostPort {
  std::string host;
  int port = 0;
};

// The address in `text`; throws zqx::Error naming `key` when it is not
// host:port with a port from 1 to 65535.
HostPort ParseHostPort(const std::string& text, const std::string& key);

struct EventsSettings {
  std::string mqtt;      // "host:port" of the broker; empty: no events
  std::string topic;     // empty: "zqx/<station>/scans"
  std::string user;      // empty: no user name sent
  std::string password;  // opened from its stored form
  bool tls = false;      // the broker is reached over TLS
  std::string cafile;    // narrow: the authority that signed the broker's certificate (PEM)
};

struct StatusSettings {
  std::string listen;  // "127.0.0.1:<port>"; empty: no endpoint
};

// [events] mqtt, topic, user, password, tls, cafile. Throws zqx::Error when the stored
// password cannot be opened; the other keys are loaded all the same.
void LoadEventsSettings(const IniFile& ini, EventsSettings& settings);

// Throws zqx::Error when TLS is asked for without the file that its check
// of the broker needs.
void CheckEventsTls(const EventsSettings& settings);

// [status] listen.
StatusSettings LoadStatusSettings(const IniFile& ini);

// The topic events go to: the setting, or "zqx/<station>/scans".
std::string EventsTopic(const EventsSettings& settings, const std::string& station);

// The address the endpoint listens on: a bare port ("9101") is taken on the
// loopback address; every other form is used as written. Throws zqx::Error
// when it is not host:port.
HostPort StatusListenAddress(const std::string& listen);

}  // namespace zqx
