/* The name of the system's narrow code page, as iconv_open takes it
 * ("CP950" on a Traditional Chinese system). */
#ifndef ZQX_LOCALCHARSET_SHIM_H
#define ZQX_LOCALCHARSET_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif

#endif
