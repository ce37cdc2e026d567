/*
 * Turns the text of the [events] and [status] keys into settings records and checked addresses.
 * The loaders copy key text without judging it. The TLS check and the address parsing are separate
 * calls that throw, so a caller can load first and test only what is in use.
 */
#include "options/EventsStatusSettings.h"

#include <cctype>

#include "options/ConfigKeys.h"
#include "platform/Error.h"

namespace zqx {
namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

HostPort ParseHostPort(const std::string& text, const std::string& key) {
  const auto bad = [&] {
    return Error(MessageId::HostPortMalformed, {key, text});
  };
  // The last colon splits host from port, so "[::1]:1883" gives "[::1]" and "1883".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw bad();
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') throw bad();
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    throw bad();  // an IPv6 host must be in brackets
  }
  for (char c : host) {
    if (std::isspace(static_cast<unsigned char>(c))) throw bad();
  }
  // At most five digits keeps std::stoi within int; "65536" gets through here and fails the range
  // check below.
  if (!AllDigits(port) || port.size() > 5) throw bad();
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) throw bad();
  return {host, number};
}

void LoadEventsSettings(const IniFile& ini, EventsSettings& settings) {
  settings.mqtt = ReadKeyText(ini, Key::EventsMqtt);
  settings.topic = ReadKeyText(ini, Key::EventsTopic);
  settings.user = ReadKeyText(ini, Key::EventsUser);
  settings.tls = ReadKeyFlag(ini, Key::EventsTls);
  settings.cafile = ReadKeyText(ini, Key::EventsCafile);
  // Cleared first and opened last: if opening throws, no earlier password stays behind and the
  // other keys are already loaded.
  settings.password.clear();
  settings.password = OpenStoredValue(KeyOf(Key::EventsPassword), ReadKeyText(ini, Key::EventsPassword));
}

void CheckEventsTls(const EventsSettings& settings) {
  if (settings.tls && settings.cafile.empty()) {
    throw Error(MessageId::EventsTlsNeedsCafile);
  }
}

StatusSettings LoadStatusSettings(const IniFile& ini) { return {ReadKeyText(ini, Key::StatusListen)}; }

std::string EventsTopic(const EventsSettings& settings, const std::string& station) {
  return settings.topic.empty() ? "zqx/" + station + "/scans" : settings.topic;
}

HostPort StatusListenAddress(const std::string& listen) {
  if (AllDigits(listen)) return ParseHostPort("127.0.0.1:" + listen, "[status] listen");
  return ParseHostPort(listen, "[status] listen");
}

}  // namespace zqx
