#pragma once

#include <string>

// The host of a web address that the program links to: it must be read as
// the host that a browser goes to. A character that looks like "/", ":",
// "@" or "?" but is none, or one that shows nothing in many fonts, would let
// "good.example" U+2044 "evil.example" (a fraction slash) read as
// good.example with a path, while the browser goes to a host under
// evil.example.
namespace HostName
{
// True when host is labels of letters, marks, decimal digits and "-",
// separated by dots: ".", or one of IDNA's full stops U+3002, U+FF0E and
// U+FF61, which browsers take for ".". One dot may end the name; no label is
// empty, and none begins with a mark. Dotted IPv4 addresses are names of
// digits. Anything else, IPv6 literals included, is refused.
bool IsName(const std::wstring& host);
}
