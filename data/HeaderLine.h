#pragma once

// The instrument's header line of one test, read word by word: "Test", the
// test number, one character, month, day, the time (a trailing comma means
// no year follows, else the year), then words of key=value; a key that
// occurs twice keeps its later value. Where the line breaks that grammar
// before the keys, no key is taken.
//
// The data-file reader takes a test's fields from this reading, and the
// upload's writer takes the axis of the rows it writes from the same one, so
// a written test opens on the rows it was written on. Plain text and
// numbers, no windows; safe on any thread.

#include <iosfwd>
#include <string>

class HeaderLine
{
public:
    explicit HeaderLine(const std::string& line);

    // False when the first word is not "Test": no data file's header, and
    // every field keeps its default.
    bool IsDataFile() const { return m_isDataFile; }

    // The tip type "um" names (tip_type_from_name).
    int TipType() const;
    // 1 when "mvi" is 101 (small-particle mode), else 0.
    int SmallParticleMode() const;
    // The axis the test's bins lie on, in µm: the minimum from the tip and
    // the mode, the maximum from "xm" where it gives a usable axis, else the
    // tip's own (UsableAxisMaximum).
    int AxisMinimum() const;
    int AxisMaximum() const;

    // The fields as the line gives them. Text values lose their last
    // character (the comma that ends each field on the instrument's line);
    // the date is the month, a blank and the day, with a blank and the year
    // when the year is after 2011 and before 2200; the time has no comma.
    std::string m_date;
    std::string m_time;
    std::string m_um;
    float m_uA = 0;
    int m_hs = 0;
    int m_t = 0;
    std::string m_st;
    std::string m_sp;
    int m_nW = 0;
    int m_m1 = 0;
    int m_m2 = 0;
    int m_mvi = 0;
    int m_xm = 0;       // 0 when the line has none
    char m_fm = 0;
    float m_vo = 40.0f;

private:
    void ReadFields(std::istream& words);
    void ReadKey(const std::string& key, const std::string& value);

    bool m_isDataFile = false;
};
