/*
 * Turns the program's arguments into process-wide settings: ApplyCommandLine matches each argument
 * whole or by prefix and stores any number read by ReadOptionNumber. Arguments apply left to
 * right, so a later one overrides an earlier one, except that "-debug" levels add up.
 */
#include "CommandLine.h"

#include "ProcessGlobals.h"

#include <wx/log.h>

#include <cctype>
#include <climits>

int ReadOptionNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 keeps a long digit string from overflowing long long, and still
        // lets "-2147483648" come out as exactly INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // saturate; the sign decides below
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace
{
bool TakePrefix(const std::string& arg, const char* prefix, std::string& rest)
{
    std::string p(prefix);
    // An argument shorter than the prefix compares unequal here, so it is not taken.
    if (arg.compare(0, p.size(), p) != 0)
        return false;
    rest = arg.substr(p.size());
    return true;
}

// A sum that cannot overflow, for the "-debug" levels that add up.
int AddClamped(int a, int b)
{
    long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX)
        return INT_MAX;
    if (sum < INT_MIN)
        return INT_MIN;
    return static_cast<int>(sum);
}
}

void ApplyCommandLine(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
    {
        std::string value;
        // "-debug" alone adds 1, "-debug3" adds 3 and "-debug-2" subtracts 2; a later "-nodebug"
        // resets the sum to 0.
        if (TakePrefix(arg, "-debug", value))
            debug_level = AddClamped(debug_level, value.empty() ? 1 : ReadOptionNumber(value));
        else if (arg == "-nodebug")
            debug_level = 0;
        else if (arg == "-force-serial")
            force_serial = true;
        else if (TakePrefix(arg, "-bt-scan-mult=", value))
            bt_scan_mult = ReadOptionNumber(value);
        else if (arg == "-no-rb")
            no_rb = true;
        else if (arg == "-no-show-remembered")
            show_remembered = false;
        else if (TakePrefix(arg, "-connect1-timeout=", value))
            connect1_timeout = ReadOptionNumber(value);
        else if (TakePrefix(arg, "-connect2-timeout=", value))
            connect2_timeout = ReadOptionNumber(value);
        else if (TakePrefix(arg, "-login-timeout=", value))
            login_timeout = ReadOptionNumber(value);
        else
            wxLogDebug("Unrecognized argument \"%s\"", wxString::FromUTF8(arg.c_str()));
    }
}
