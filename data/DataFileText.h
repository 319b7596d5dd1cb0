#pragma once

// Text-level helpers shared by the data-file reader and writer: the tolerant
// line reader and the list separator that both sides agree on.

#include <functional>
#include <istream>
#include <string>

#include <cstddef>

// Reads the next non-blank line into `line`: leading white space (line ends
// included) is skipped, then characters up to CR, LF or CR LF are taken; the
// line end is not stored. At the end of the input the stream gets eof and
// fail; a read error (an exception from the stream buffer, as a directory
// gives) sets badbit and ends the line. Never loops on a failed stream.
// A line that reaches `maxLength` characters before its end stops there, as
// std::getline stops at max_size(): `line` keeps those characters, the rest
// of the line stays unread and the stream gets failbit (without eof).
std::istream& SafeGetline(std::istream& is, std::string& line,
                          std::size_t maxLength = std::string::npos);

// Skips one word as formatted input reads one (white space, line ends
// included, then everything up to the next white space), without keeping it.
// A word of more than `maxLength` characters sets failbit with the rest of
// the word unread; the end of the input before any word sets eof and fail.
std::istream& SkipWord(std::istream& is, std::size_t maxLength);

// The column separator of data files: ";" when the process's number locale
// writes decimals with ",", otherwise ",". Computed once, then cached; safe
// to call from any thread.
char get_list_sep_char();

// Where get_list_sep_char asks first for the user's regional separator. The
// lookup returns the separator, or 0 when the platform has no such setting
// (then the number locale decides). Linux has no regional registry, so the
// default lookup returns 0. Setting a lookup (nullptr restores the default)
// clears the cache.
void set_list_sep_lookup(std::function<char()> lookup);

// Forgets the cached separator so the next call recomputes it, e.g. after
// the number locale changed.
void reset_list_sep_char();

// The decimal character of the process's number locale: the second character
// of 1.5 formatted with "%f".
char locale_decimal_char();
