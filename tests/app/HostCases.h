#pragma once

// Addresses for the rule that a link leads to the host that it names:
// characters that, inside a host, make it read as another host, and
// addresses that stay links exactly as sent.

#include <wx/string.h>

#include <string>
#include <vector>

struct NamedCharacter
{
    const char* name;
    char32_t code;
};

// In "https://good.example" + c + "evil.example/", each reads as the end of
// good.example, while a browser goes to a host under evil.example (or, for
// the one that shows blank, to a host the reader cannot see).
inline const NamedCharacter HostLookAlikes[] = {
    {"fraction slash", 0x2044},
    {"division slash", 0x2215},
    {"big solidus", 0x29F8},
    {"box drawings diagonal", 0x2571},
    {"Armenian full stop (a colon)", 0x0589},
    {"Hebrew sof pasuq (a colon)", 0x05C3},
    {"fullwidth @", 0xFF20},
    {"small @", 0xFE6B},
    {"fullwidth /", 0xFF0F},
    {"fullwidth ?", 0xFF1F},
    {"small ?", 0xFE56},
    {"fullwidth #", 0xFF03},
    {"fullwidth \\", 0xFF3C},
    {"small \\", 0xFE68},
    {"fullwidth :", 0xFF1A},
    {"fullwidth |", 0xFF5C},
    {"musical symbol null notehead (blank)", 0x1D159},
};

inline std::string Utf8(char32_t code)
{
    return wxString(wxUniChar(static_cast<wxUint32>(code))).utf8_string();
}

inline std::string LookAlikeHost(char32_t code)
{
    return "https://good.example" + Utf8(code) + "evil.example/dl/new.exe";
}

struct NamedAddress
{
    const char* name;
    std::string address;
};

// Addresses that must stay links, character for character.
inline std::vector<NamedAddress> AddressesThatStayLinks()
{
    // A session token of the kind storage services add to a signed
    // address: long, with escaped "/", "+" and "=".
    std::string token;
    while (token.size() < 900)
        token += "IQoJb3JpZ2luX2VjEJr%2F%2F%2F%2F%2FwEaCWV1LXdlc3QtMSJHMEUCIQ%2B";
    token += "%3D%3D";
    return {
        {"signed storage address with a long query",
         "https://quor-dl.s3.eu-central-1.storage.example/releases/QuorChart-4.2.235.zip"
         "?X-Amz-Algorithm=AWS4-HMAC-SHA256"
         "&X-Amz-Credential=AKIAEXAMPLE%2F20240101%2Feu-central-1%2Fs3%2Faws4_request"
         "&X-Amz-Date=20240101T000000Z&X-Amz-Expires=3600&X-Amz-Security-Token=" + token +
         "&X-Amz-SignedHeaders=host"
         "&X-Amz-Signature=4f1c2b3a9d8e7f60112233445566778899aabbccddeeff00112233445566778"},
        {"signed storage address with + and =",
         "https://storage.cloud.example/quor-dl/QuorChart-4.2.235.zip"
         "?GoogleAccessId=dl@quor.iam.example&Expires=1704067200"
         "&Signature=Ab+cD/ef9+Gh==&sig=Xy7%2Bq0Zk9d%2FJm4pL%3D"},
        {"IPv4 address", "http://192.0.2.1/dl/new.exe"},
        {"IPv4 address and port", "http://192.0.2.1:8080/dl/new.exe"},
        {"IPv6 address and port", "https://[2001:db8::1]:8443/dl/new.exe"},
        {"host ending in a dot", "https://dl.korvu.example./new.exe"},
        {"punycode", "https://xn--bcher-kva.example/dl/v4.2.235.zip"},
        {"hyphens and digits", "https://dl-2.korvu-eu.example/new.exe"},
        {"Latin", "https://b\xC3\xBC" "cher.example/dl/v4.2.235.zip"},
        {"Cyrillic", "https://\xD0\xB7\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0."
                     "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84"
                     "/dl/v4.2.235.zip"},
        {"Greek", "https://\xCE\xBB\xCE\xAE\xCF\x88\xCE\xB7.\xCF\x80\xCE\xB1\xCF\x81\xCE\xAC"
                  "\xCE\xB4\xCE\xB5\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1.\xCE\xB5\xCE\xBB/dl/v4.2.235.zip"},
        {"CJK", "https://\xE4\xB8\x8B\xE8\xBD\xBD.\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD"
                "/dl/v4.2.235.zip"},
        {"CJK between ideographic full stops",
         "https://\xE4\xB8\x8B\xE8\xBD\xBD\xE3\x80\x82\xE4\xBE\x8B\xE5\xAD\x90\xE3\x80\x82"
         "\xE4\xB8\xAD\xE5\x9B\xBD/dl/v4.2.235.zip"},
        {"Japanese with a prolonged sound mark",
         "https://\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89.example/x"},
        {"fullwidth and halfwidth full stops",
         "https://dl\xEF\xBC\x8Ekorvu\xEF\xBD\xA1" "example/new.exe"},
        {"Arabic", "https://\xD8\xAA\xD9\x86\xD8\xB2\xD9\x8A\xD9\x84.\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84."
                   "\xD9\x85\xD8\xB5\xD8\xB1/dl/v4.2.235.zip"},
        {"Devanagari, vowel signs and virama",
         "https://\xE0\xA4\xA1\xE0\xA4\xBE\xE0\xA4\x89\xE0\xA4\xA8\xE0\xA4\xB2\xE0\xA5\x8B\xE0\xA4\xA1."
         "\xE0\xA4\xAA\xE0\xA4\xB0\xE0\xA5\x80\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBE."
         "\xE0\xA4\xAD\xE0\xA4\xBE\xE0\xA4\xB0\xE0\xA4\xA4/dl/v4.2.235.zip"},
        {"a letter and its combining accent", "https://cafe\xCC\x81.example/dl/new.exe"},
        // The rule is the host's: the same characters after it are the
        // path's, query's and fragment's own.
        {"look-alikes after the host",
         "https://dl.korvu.example/a\xE2\x81\x84" "b\xEF\xBC\x8F" "c\xEF\xBC\x9A"
         "d?q=\xEF\xBC\xA0#\xEF\xBC\x83"},
    };
}
