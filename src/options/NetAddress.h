#pragma once
// A port that is reached over the network instead of a serial device, named
// in [Ports] or the port box as a device path is:
//   tcp://host:port      a device server that serves the serial line as raw TCP
//   rfc2217://host:port  Telnet with the COM-PORT-OPTION (RFC 2217): the line
//                        is set on the far port
//   listen://[address:]port  the reader connects in; loopback unless an
//                        address is written (0.0.0.0 takes every interface)
// Any text with "://" is an address, never a COM name or a file path.

#include <optional>
#include <string>

namespace zqx {

struct NetAddress {
  enum class Kind { Tcp, Rfc2217, Listen } kind = Kind::Tcp;
  std::string host;
  std::string port;  // decimal, 1 to 65535
};

// True when text (blanks around it ignored) is written as an address.
bool IsNetworkAddress(const std::string& text);

// The address text names, or nothing with `error` saying what to fix.
std::optional<NetAddress> ParseNetAddress(const std::string& text, std::string& error);

}  // namespace zqx
