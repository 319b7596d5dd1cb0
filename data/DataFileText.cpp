#include "DataFileText.h"

#include <wx/log.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace
{
bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

using traits = std::char_traits<char>;

// Skips white space; false (with eof and fail set) when the input ends first.
bool SkipBlanks(std::istream& is, std::streambuf* buf)
{
    int c = buf->sgetc();
    while (c != traits::eof() && is_blank(c))
        c = buf->snextc();
    if (c != traits::eof())
        return true;
    is.setstate(std::ios::eofbit | std::ios::failbit);
    return false;
}

// Runs `read` on the stream's buffer behind a sentry that skips nothing. A
// failing buffer (a read error, or a directory opened as a file) must leave
// the stream bad, never merely "not at end", or callers would keep asking
// for more forever.
template <typename Read>
std::istream& GuardedRead(std::istream& is, Read read)
{
    std::istream::sentry guard(is, true); // we skip white space ourselves
    if (!guard)
        return is;
    try
    {
        read(is.rdbuf());
    }
    catch (...)
    {
        is.setstate(std::ios::badbit);
    }
    return is;
}
}

std::istream& SafeGetline(std::istream& is, std::string& line, std::size_t maxLength)
{
    line.clear();
    return GuardedRead(is, [&](std::streambuf* buf) {
        if (!SkipBlanks(is, buf))
            return;
        for (int c = buf->sgetc();; c = buf->snextc())
        {
            if (c == traits::eof())
                return; // end inside a line: the next call sees the end
            if (c == '\n')
            {
                buf->sbumpc();
                return;
            }
            if (c == '\r')
            {
                if (buf->snextc() == '\n')
                    buf->sbumpc();
                return;
            }
            if (line.size() >= maxLength)
            {
                is.setstate(std::ios::failbit);
                return;
            }
            line += static_cast<char>(c);
        }
    });
}

std::istream& SkipWord(std::istream& is, std::size_t maxLength)
{
    return GuardedRead(is, [&](std::streambuf* buf) {
        if (!SkipBlanks(is, buf))
            return;
        std::size_t length = 0;
        for (int c = buf->sgetc(); c != traits::eof() && !is_blank(c); c = buf->snextc())
        {
            if (++length > maxLength)
            {
                is.setstate(std::ios::failbit);
                return;
            }
        }
    });
}

namespace
{
std::atomic<char> cached_sep{0};
std::mutex lookup_mutex;
std::function<char()> regional_lookup;

char no_regional_setting()
{
    return 0;
}
}

char locale_decimal_char()
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", 1.5);
    return text[1];
}

char get_list_sep_char()
{
    const char cached = cached_sep.load(std::memory_order_acquire);
    if (cached)
        return cached;

    char sep = 0;
    {
        std::lock_guard<std::mutex> lock(lookup_mutex);
        sep = regional_lookup ? regional_lookup() : no_regional_setting();
    }
    const char decimal = locale_decimal_char();
    if (!sep)
        sep = decimal == ',' ? ';' : ',';

    wxLogDebug("decimal point char is \"%c\", list separator char is \"%c\"", decimal, sep);
    cached_sep.store(sep, std::memory_order_release);
    return sep;
}

void set_list_sep_lookup(std::function<char()> lookup)
{
    {
        std::lock_guard<std::mutex> lock(lookup_mutex);
        regional_lookup = std::move(lookup);
    }
    reset_list_sep_char();
}

void reset_list_sep_char()
{
    cached_sep.store(0, std::memory_order_release);
}
