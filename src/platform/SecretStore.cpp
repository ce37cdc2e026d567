/*
 * Turns connection strings and other secrets into the text form kept in settings, and back.
 * Protecting seals the bytes with the platform's secret::Seal, encodes them in base64 and puts the
 * marker and scheme name in front; unprotecting checks those parts in order, decodes, and calls
 * secret::Open. The code here keeps no state, so a stored value carries its own scheme, and text
 * without the marker passes through unprotecting unchanged.
 */
#include "platform/SecretStore.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/ProfileIni.h"

namespace zqx {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned block = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      block = (block << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    // n input bytes fill n + 1 digits and the rest is padding: the single byte 0x4D gives block
    // 0x4D0000, digits 19 and 16, so "TQ==".
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= n ? kBase64Alphabet[(block >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// Strict: whole groups of four, padding only at the end.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Empty text passes this test and decodes to an empty string, not to a failure.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    unsigned block = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      unsigned digit = 0;
      // A '=' anywhere else falls through to the alphabet search, which does not hold it, so the
      // text is refused.
      if (c == '=' && last && j >= 2) {
        ++padding;
      } else {
        std::size_t found = kBase64Alphabet.find(c);
        // A digit after padding is refused too, as in "TQ=A".
        if (found == std::string_view::npos || padding > 0) return std::nullopt;
        digit = static_cast<unsigned>(found);
      }
      block = (block << 6) | digit;
    }
    // Each '=' drops one byte: "TQ==" has padding 2 and yields only the top byte of the block.
    for (std::size_t j = 0; j < 3 - padding; ++j) {
      out += static_cast<char>((block >> (16 - 8 * j)) & 0xFF);
    }
  }
  return out;
}


}  // namespace

bool HoldsPassword(std::string_view connectionString) {
  return HoldsPassword(ReadConnectionText(connectionString));
}

std::string RedactPasswords(const std::string& connectionString) {
  return RedactPasswords(connectionString, ReadConnectionText(connectionString));
}

bool IsProtectedValue(std::string_view stored) { return stored.starts_with(kProtectedMarker); }

std::string ProtectConnectionString(const std::string& narrow, SealFor sealFor) {
  if (!HoldsPassword(narrow)) return narrow;
  std::string stored = std::string(kProtectedMarker) + std::string(secret::SchemeName()) + ":" +
                       EncodeBase64(secret::Seal(narrow, sealFor));
  // What the settings file cannot give back whole must not be saved.
  if (stored.size() > kProfileValueMaxBytes) {
    throw Error(MessageId::ProtectedStringTooLong,
                {std::to_string(stored.size()), std::to_string(kProfileValueMaxBytes)});
  }
  return stored;
}

std::string ProtectSecret(const std::string& narrow, SealFor sealFor) {
  if (narrow.empty()) return narrow;
  std::string stored = std::string(kProtectedMarker) + std::string(secret::SchemeName()) + ":" +
                       EncodeBase64(secret::Seal(narrow, sealFor));
  // The limit applies to the encoded text, where every 3 sealed bytes take 4 characters, plus
  // marker and scheme.
  if (stored.size() > kProfileValueMaxBytes) {
    throw Error(MessageId::ProtectedPasswordTooLong,
                {std::to_string(stored.size()), std::to_string(kProfileValueMaxBytes)});
  }
  return stored;
}

// Replaces every Error from opening, a missing key included, with one message that speaks of a
// password instead of a connection string.
std::string UnprotectSecret(const std::string& stored) {
  try {
    return UnprotectConnectionString(stored);
  } catch (const Error&) {
    throw Error(MessageId::SavedPasswordUnreadable);
  }
}

std::string UnprotectConnectionString(const std::string& stored) {
  if (!IsProtectedValue(stored)) return stored;
  std::string_view rest = std::string_view(stored).substr(kProtectedMarker.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) throw Error(MessageId::SavedStringUndecryptable);
  // Compared before decoding, so a value sealed under another scheme gets its own message instead
  // of being reported as undecryptable.
  if (rest.substr(0, colon) != secret::SchemeName()) {
    throw Error(MessageId::SavedStringOtherSystem);
  }
  std::optional<std::string> sealed = DecodeBase64(rest.substr(colon + 1));
  if (!sealed) throw Error(MessageId::SavedStringUndecryptable);
  std::optional<std::string> plain = secret::Open(*sealed);
  if (!plain) throw Error(MessageId::SavedStringUndecryptable);
  return std::move(*plain);
}

}  // namespace zqx
