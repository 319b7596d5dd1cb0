/*
 * Reads the layout of a COFF image from its headers without copying any section data. Parse clears
 * the old layout, then checks in turn the size, the magic value, the optional header's size and
 * the section table's bounds. It then sums the sizes of the loadable sections and records where
 * their data begins. Any failed check leaves the layout empty and fills problem.
 */
#include "CoffImage.h"

#include <wx/intl.h>

namespace
{
// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t get_u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_coff_magic(uint16_t magic)
{
    return magic == 0x14D1 || magic == 0x3453 || (magic >= 0x14D3 && magic <= 0x14DE);
}
}

void CoffImage::Clear()
{
    m_dataOffset = 0;
    m_sections.clear();
    m_loadableBytes = 0;
}

bool CoffImage::Parse(const unsigned char* data, size_t size, const wxString& name, wxString& problem)
{
    Clear();
    // Formats the reason with the image's name and empties the layout, so every early exit can
    // simply return refuse(...).
    const auto refuse = [&](const wxString& format) {
        problem = wxString::Format(format, name);
        Clear();
        return false;
    };

    if (size == 0)
        return refuse(_("\"%s\" is empty"));
    if (size < HEADER_SIZE)
        return refuse(_("Unable to read \"%s's\" header"));
    if (!is_coff_magic(get_u16(data)))
        return refuse(_("Bad magic number - \"%s\" is not a COFF file"));
    // The optional header's size is read from offset 16 of the file header, and only two sizes are
    // taken.
    const size_t optionalSize = get_u16(data + 16);
    if (optionalSize != 32 && optionalSize != 28)
        return refuse(_("\"%s's\" optional header is of unknown size"));
    if (size < HEADER_SIZE + optionalSize)
        return refuse(_("Unable to read \"%s's\" optional header"));

    // Capping count before the multiply keeps the table's size small: at most 16 × 40 = 640 bytes.
    // With a 28-byte optional header and 3 sections, the table starts at 48 and the file needs at
    // least 168 bytes.
    const size_t count = get_u16(data + 2);
    const size_t tableAt = HEADER_SIZE + optionalSize;
    if (count > MAX_SECTIONS || size < tableAt + count * SECTION_HEADER_SIZE)
        return refuse(_("Unable to read the section headers from \"%s\""));

    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* entry = data + tableAt + i * SECTION_HEADER_SIZE;
        CoffSection section;
        section.size = get_u32(entry + 16);
        section.flags = get_u32(entry + 36);
        // Only sections that are loadable add to the byte total, but every section is kept in
        // order.
        if (section.IsLoadable())
            m_loadableBytes += section.size;
        m_sections.push_back(section);
    }
    // Section data starts right after the table; for example 48 + 3 × 40 = 168.
    m_dataOffset = tableAt + count * SECTION_HEADER_SIZE;

    // An image with nothing to write is as good as an empty one: a wrong or
    // broken build, not firmware.
    if (m_loadableBytes == 0)
        return refuse(_("\"%s\" holds no bytes for the flash"));
    // Success leaves problem empty, which callers take to mean the image is usable.
    problem.clear();
    return true;
}
