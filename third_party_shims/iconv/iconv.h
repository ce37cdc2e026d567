/* iconv for Windows builds, over the system's code page conversions
 * (MultiByteToWideChar / WideCharToMultiByte). MinGW has no iconv; FreeXL
 * and libmdb call these three functions to turn their files' text into UTF-8.
 *
 * Encodings: UTF-8, UTF-16LE (also named UCS-2LE), UTF-16BE, and every code
 * page the system has, named CPnnn, WINDOWS-nnn, IBMnnn or by a common name
 * (BIG5, SHIFT_JIS, GBK, ASCII, ISO-8859-n, KOI8-R, KOI8-U, MACROMAN).
 * Errors as POSIX says: EILSEQ for input that is no character of its
 * encoding or a character the target cannot hold (never a stand-in
 * character), EINVAL for an incomplete character at the end of the input,
 * E2BIG when the output is full. */
#ifndef ZQX_ICONV_SHIM_H
#define ZQX_ICONV_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zqx_iconv_converter* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
