#pragma once

#include <string>
#include <vector>

// Reads the program's options into the process-wide values of
// ProcessGlobals.h. args holds the arguments after the program's name.
// Unknown arguments are logged at debug level and ignored; nothing fails.
void ApplyCommandLine(const std::vector<std::string>& args);

// A number as atoi reads it (leading white space, a sign, digits up to the
// first other character, no digits giving 0), except that a value beyond the
// range of int is clamped to INT_MIN or INT_MAX instead of being undefined.
int ReadOptionNumber(const std::string& text);
