// iconv over MultiByteToWideChar / WideCharToMultiByte (see iconv.h).
//
// Every character goes through UTF-16. The input is cut into whole
// characters first, so that a character is never split between two calls and
// an error names the exact character; a run of characters is converted with
// one call of each function, and only a run that fails or does not fit is
// converted again one character at a time to find where it stops.

#include "iconv.h"
#include "localcharset.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

enum class Form { kCodePage, kUtf16Le, kUtf16Be };

struct Encoding {
  Form form = Form::kCodePage;
  UINT codePage = 0;
  bool doubleByte = false;  // characters of one or two bytes, a lead byte says which
};

constexpr UINT kUtf8 = CP_UTF8;

// Upper case, without '-', '_', '.', ' ' and any "//" suffix.
std::string NormalName(const char* name) {
  std::string normal;
  for (const char* p = name; *p; ++p) {
    if (p[0] == '/' && p[1] == '/') break;
    if (*p == '-' || *p == '_' || *p == '.' || *p == ' ') continue;
    normal += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return normal;
}

// The digits after prefix, as a number; 0 when the rest is not all digits.
UINT NumberAfter(const std::string& name, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  if (name.size() <= length || name.compare(0, length, prefix) != 0) return 0;
  UINT number = 0;
  for (std::size_t i = length; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return 0;
    number = number * 10 + static_cast<UINT>(name[i] - '0');
  }
  return number;
}

UINT NamedCodePage(const std::string& name) {
  struct Named {
    const char* name;
    UINT codePage;
  };
  static constexpr Named kNames[] = {
      {"UTF8", kUtf8},      {"ASCII", 20127},    {"USASCII", 20127},  {"BIG5", 950},
      {"SHIFTJIS", 932},    {"SJIS", 932},       {"GBK", 936},        {"GB2312", 936},
      {"MACROMAN", 10000},  {"MACINTOSH", 10000}, {"KOI8R", 20866},   {"KOI8U", 21866},
      {"LATIN1", 28591},
  };
  for (const Named& named : kNames) {
    if (name == named.name) return named.codePage;
  }
  if (name.empty()) return GetACP();
  for (const char* prefix : {"CP", "WINDOWS", "IBM", "MS"}) {
    if (UINT number = NumberAfter(name, prefix)) return number;
  }
  if (UINT part = NumberAfter(name, "ISO8859")) return part <= 16 ? 28590 + part : 0;
  return 0;
}

// Code pages whose text is stateful or has characters of more than two
// bytes: cutting them into characters needs more than a lead-byte test.
bool CutsLikeDoubleByte(UINT codePage, const CPINFO& info) {
  return info.MaxCharSize <= 2 && codePage != 42 && !(codePage >= 50220 && codePage <= 50229) &&
         !(codePage >= 57002 && codePage <= 57011) && codePage != 65000;
}

bool ParseEncoding(const char* name, Encoding& encoding) {
  if (!name) return false;
  const std::string normal = NormalName(name);
  if (normal == "UTF16LE" || normal == "UCS2LE") {
    encoding.form = Form::kUtf16Le;
    return true;
  }
  if (normal == "UTF16BE" || normal == "UCS2BE") {
    encoding.form = Form::kUtf16Be;
    return true;
  }
  const UINT codePage = NamedCodePage(normal);
  if (codePage == 0 || !IsValidCodePage(codePage)) return false;
  encoding.form = Form::kCodePage;
  encoding.codePage = codePage;
  if (codePage == kUtf8) return true;
  CPINFO info{};
  if (!GetCPInfo(codePage, &info) || !CutsLikeDoubleByte(codePage, info)) return false;
  encoding.doubleByte = info.MaxCharSize == 2;
  return true;
}

// The length of the character at the start of [p, p + left): 0 with errno
// set when there is none (EILSEQ) or only its beginning (EINVAL).
std::size_t CharLength(const Encoding& encoding, const unsigned char* p, std::size_t left) {
  std::size_t length = 1;
  if (encoding.form != Form::kCodePage) {
    if (left < 2) {
      errno = EINVAL;
      return 0;
    }
    const unsigned unit = encoding.form == Form::kUtf16Le ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      errno = EILSEQ;
      return 0;
    }
    if (unit < 0xD800 || unit > 0xDBFF) return 2;
    if (left < 4) {
      errno = EINVAL;
      return 0;
    }
    const unsigned next = encoding.form == Form::kUtf16Le ? p[2] | p[3] << 8 : p[2] << 8 | p[3];
    if (next < 0xDC00 || next > 0xDFFF) {
      errno = EILSEQ;
      return 0;
    }
    return 4;
  }
  if (encoding.codePage == kUtf8) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      errno = EILSEQ;
      return 0;
    }
    for (std::size_t i = 1; i < length && i < left; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        errno = EILSEQ;
        return 0;
      }
    }
  } else if (encoding.doubleByte && IsDBCSLeadByteEx(encoding.codePage, p[0])) {
    length = 2;
  }
  if (length > left) {
    errno = EINVAL;
    return 0;
  }
  return length;
}

// Whole characters to UTF-16; false when one of them is none of the encoding's.
bool Decode(const Encoding& encoding, const unsigned char* p, std::size_t size, std::wstring& wide) {
  if (encoding.form != Form::kCodePage) {
    wide.resize(size / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const unsigned char a = p[2 * i], b = p[2 * i + 1];
      wide[i] = static_cast<wchar_t>(encoding.form == Form::kUtf16Le ? a | b << 8 : a << 8 | b);
    }
    return true;
  }
  wide.resize(size);
  const int count = MultiByteToWideChar(encoding.codePage, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(p), static_cast<int>(size),
                                        wide.data(), static_cast<int>(wide.size()));
  if (count <= 0) return false;
  wide.resize(static_cast<std::size_t>(count));
  return true;
}

// UTF-16 to the encoding; false when a character has no place in it.
bool Encode(const Encoding& encoding, const std::wstring& wide, std::string& bytes) {
  if (encoding.form != Form::kCodePage) {
    bytes.resize(wide.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const auto unit = static_cast<unsigned>(wide[i]);
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      bytes[2 * i] = encoding.form == Form::kUtf16Le ? low : high;
      bytes[2 * i + 1] = encoding.form == Form::kUtf16Le ? high : low;
    }
    return true;
  }
  if (wide.empty()) {
    bytes.clear();
    return true;
  }
  const bool utf8 = encoding.codePage == kUtf8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(encoding.codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultOut);
  if (needed <= 0 || usedDefault) return false;
  bytes.resize(static_cast<std::size_t>(needed));
  const int written = WideCharToMultiByte(encoding.codePage, flags, wide.data(), size, bytes.data(), needed,
                                          nullptr, usedDefaultOut);
  return written == needed && !usedDefault;
}

}  // namespace

struct zqx_iconv_converter {
  Encoding from;
  Encoding to;
  std::wstring wide;   // reused between runs
  std::string bytes;  // reused between runs
};

namespace {

// Converts one run of whole characters into cd.bytes.
bool ConvertRun(zqx_iconv_converter& cd, const unsigned char* p, std::size_t size) {
  return Decode(cd.from, p, size, cd.wide) && Encode(cd.to, cd.wide, cd.bytes);
}

constexpr std::size_t kRunBytes = 4096;

}  // namespace

extern "C" iconv_t iconv_open(const char* tocode, const char* fromcode) {
  Encoding from, to;
  if (!ParseEncoding(fromcode, from) || !ParseEncoding(tocode, to)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  auto* cd = new (std::nothrow) zqx_iconv_converter{from, to, {}, {}};
  if (!cd) {
    errno = ENOMEM;
    return reinterpret_cast<iconv_t>(-1);
  }
  return cd;
}

extern "C" int iconv_close(iconv_t cd) {
  if (!cd || cd == reinterpret_cast<iconv_t>(-1)) {
    errno = EBADF;
    return -1;
  }
  delete cd;
  return 0;
}

extern "C" size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  if (!cd || cd == reinterpret_cast<iconv_t>(-1)) {
    errno = EBADF;
    return static_cast<size_t>(-1);
  }
  // No encoding here keeps a state between calls: a reset has nothing to do.
  if (!inbuf || !*inbuf || !inbytesleft) return 0;
  auto* in = reinterpret_cast<const unsigned char*>(*inbuf);
  std::size_t inLeft = *inbytesleft;
  auto finish = [&](int error) -> size_t {
    *inbuf = const_cast<char*>(reinterpret_cast<const char*>(in));
    *inbytesleft = inLeft;
    if (error == 0) return 0;
    errno = error;
    return static_cast<size_t>(-1);
  };
  while (inLeft > 0) {
    // The longest run of whole characters up to kRunBytes.
    std::size_t run = 0;
    int stop = 0;
    while (run < inLeft && run < kRunBytes) {
      const std::size_t length = CharLength(cd->from, in + run, inLeft - run);
      if (length == 0) {
        stop = errno;
        break;
      }
      run += length;
    }
    if (run > 0 && ConvertRun(*cd, in, run) && outbuf && outbytesleft &&
        cd->bytes.size() <= *outbytesleft) {
      std::memcpy(*outbuf, cd->bytes.data(), cd->bytes.size());
      *outbuf += cd->bytes.size();
      *outbytesleft -= cd->bytes.size();
      in += run;
      inLeft -= run;
    } else {
      // One character at a time, up to the one that fails or does not fit.
      const unsigned char* end = in + run;
      while (in < end) {
        const std::size_t length = CharLength(cd->from, in, inLeft);
        if (!ConvertRun(*cd, in, length)) return finish(EILSEQ);
        if (!outbuf || !outbytesleft || cd->bytes.size() > *outbytesleft) return finish(E2BIG);
        std::memcpy(*outbuf, cd->bytes.data(), cd->bytes.size());
        *outbuf += cd->bytes.size();
        *outbytesleft -= cd->bytes.size();
        in += length;
        inLeft -= length;
      }
    }
    if (stop != 0) return finish(stop);
  }
  return finish(0);
}

extern "C" const char* locale_charset(void) {
  static const std::string name = "CP" + std::to_string(GetACP());
  return name.c_str();
}
