// Narrow paths as the Windows backend's wide-character calls take them. The
// portable code hands paths around as narrow strings: UTF-8 where they came
// from this program's own texts, the ANSI code page where the C library gave
// them (argv, the A-flavoured dialogs). A path that is valid UTF-8 is read as
// UTF-8; any other in the ANSI code page, as the A calls would read it.
// ASCII paths read the same either way.
#pragma once

#include <string>

namespace os::win32 {

// The wide form of `path`; empty when `path` is empty or converts in neither
// code page.
std::wstring WidePath(const std::string& path);

// The wide `path` in the ANSI code page, for a call that takes only narrow
// paths; empty when a character of it has no ANSI form.
std::string AnsiPath(const std::wstring& path);

// A narrow name for a call that takes only narrow paths (the private-profile
// calls): `path` in the ANSI code page when every character has a form
// there, else the short (8.3) name of its folder, which is plain ASCII, and
// its own last part when that has an ANSI form. Empty when neither exists.
std::string NarrowPath(const std::string& path);

// The wide `path` as UTF-8, the program's own texts; empty for an empty
// path.
std::string Utf8Path(const std::wstring& path);

}  // namespace os::win32
