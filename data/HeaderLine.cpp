#include "HeaderLine.h"

#include "quor_defs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace
{
// The leading decimal integer of a value, 0 when there is none; values
// beyond the int range are held at its ends.
int LeadingInt(const std::string& value)
{
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// The leading decimal number of a value in the process's number locale,
// 0 when there is none.
float LeadingFloat(const std::string& value)
{
    return std::strtof(value.c_str(), nullptr);
}

// A text value without its last character (the comma that ends each field
// on the instrument's line).
std::string TrimmedText(const std::string& value)
{
    return value.empty() ? value : value.substr(0, value.size() - 1);
}
}

HeaderLine::HeaderLine(const std::string& line)
{
    std::istringstream words(line);
    words.imbue(std::locale::classic());

    std::string word;
    if (!(words >> word) || word != "Test")
        return;
    m_isDataFile = true;
    ReadFields(words);
}

void HeaderLine::ReadFields(std::istream& words)
{
    // Test number, the character after it, month, day and time; a header
    // cut short here keeps every key at its default.
    int testNumber = 0;
    char afterNumber = 0;
    std::string month;
    int day = 0;
    if (!(words >> testNumber >> afterNumber >> month >> day))
        return;
    m_date = month + " " + std::to_string(day);

    std::string time;
    if (!(words >> time))
        return;
    if (time.back() == ',')
    {
        time.pop_back();
        m_time = time;
    }
    else
    {
        m_time = time;
        int year = 0;
        if (!(words >> year))
            return;
        if (year > 2011 && year < 2200)
            m_date += " " + std::to_string(year);
    }

    std::string word;
    while (words >> word)
    {
        const auto eq = word.find('=');
        if (eq != std::string::npos)
            ReadKey(word.substr(0, eq), word.substr(eq + 1));
    }
}

void HeaderLine::ReadKey(const std::string& key, const std::string& value)
{
    if (key == "um")
        m_um = TrimmedText(value);
    else if (key == "uA")
        m_uA = LeadingFloat(value);
    else if (key == "hs")
        m_hs = LeadingInt(value);
    else if (key == "t")
        m_t = LeadingInt(value);
    else if (key == "st")
        m_st = TrimmedText(value);
    else if (key == "sp")
        m_sp = TrimmedText(value);
    else if (key == "nW")
        m_nW = LeadingInt(value);
    else if (key == "m1")
        m_m1 = LeadingInt(value);
    else if (key == "m2")
        m_m2 = LeadingInt(value);
    else if (key == "mvi")
        m_mvi = LeadingInt(value);
    else if (key == "xm")
        m_xm = LeadingInt(value);
    else if (key == "fm")
        m_fm = value.empty() ? 0 : value[0];
    else if (key == "vo")
        m_vo = LeadingFloat(value);
}

int HeaderLine::TipType() const
{
    return tip_type_from_name(m_um);
}

int HeaderLine::SmallParticleMode() const
{
    return m_mvi == 101 ? 1 : 0;
}

int HeaderLine::AxisMinimum() const
{
    return GetScaleMinFor(TipType(), SmallParticleMode());
}

int HeaderLine::AxisMaximum() const
{
    return UsableAxisMaximum(m_xm, TipType(), SmallParticleMode());
}
