#include "options/NetAddress.h"
#include "platform/AsciiCase.h"

#include <string_view>

namespace zqx {
namespace {

constexpr std::string_view kSeparator = "://";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool IsPortNumber(std::string_view digits) {
  // Refusing a leading zero also rules out port 0, so only the upper limit is left to test; five
  // digits at most keep the sum small.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return false;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

}  // namespace

bool IsNetworkAddress(const std::string& text) { return Trimmed(text).find(kSeparator) != std::string_view::npos; }

std::optional<NetAddress> ParseNetAddress(const std::string& text, std::string& error) {
  const std::string_view whole = Trimmed(text);
  const std::size_t separator = whole.find(kSeparator);
  if (separator == std::string_view::npos) {
    error = "not a network address (tcp://, rfc2217:// or listen://)";
    return std::nullopt;
  }
  const std::string scheme = AsciiLowered(whole.substr(0, separator));
  NetAddress address;
  if (scheme == "tcp") {
    address.kind = NetAddress::Kind::Tcp;
  } else if (scheme == "rfc2217") {
    address.kind = NetAddress::Kind::Rfc2217;
  } else if (scheme == "listen") {
    address.kind = NetAddress::Kind::Listen;
  } else {
    error = "unknown kind '" + scheme + "://' (use tcp://, rfc2217:// or listen://)";
    return std::nullopt;
  }
  std::string_view rest = whole.substr(separator + kSeparator.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t colon = rest.rfind(':');
  std::string_view host = colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
  // [::1]:4001 writes an IPv6 address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!IsPortNumber(port)) {
    error = "'" + std::string(whole) + "' needs a port number from 1 to 65535 after the last ':'";
    return std::nullopt;
  }
  if (host.empty()) {
    // Only a listener can do without a host; the other kinds must know where to connect.
    if (address.kind != NetAddress::Kind::Listen) {
      error = "'" + std::string(whole) + "' needs a host name before the port (host:port)";
      return std::nullopt;
    }
    host = "127.0.0.1";
  }
  address.host = std::string(host);
  address.port = std::string(port);
  return address;
}

}  // namespace zqx
