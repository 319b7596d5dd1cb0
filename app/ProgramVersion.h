#pragma once

// The program's version: shown in the about box, on the start page and in
// the debug log, and compared by the version check.
namespace ProgramVersion
{
constexpr const char* Text = "4.2.234";
constexpr const char* Date = "2014-03-21";
constexpr int Major = 4;
constexpr int Minor = 2;
constexpr int Build = 234;
}
