// The companion's text is char16_t; the W services take wchar_t, which on
// Windows is the same UTF-16 unit.
#ifndef SORVALIN_PLATFORM_WIN32_WIDE_H
#define SORVALIN_PLATFORM_WIN32_WIDE_H

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace os {

inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace os

#endif  // SORVALIN_PLATFORM_WIN32_WIDE_H
