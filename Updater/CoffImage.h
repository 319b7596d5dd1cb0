#pragma once

// The layout of one COFF image of a firmware pack, as far as the flash
// needs it: where the section data starts and which sections hold bytes to
// write. Read once, when the pack is chosen, so that a damaged image is
// refused before anything is sent to the instrument; the sender then takes
// the bytes by this layout and parses nothing itself.
//
// The image (integers little-endian):
//   file header      20 bytes: magic (u16 at 0), number of sections (u16 at
//                    2), size of the optional header (u16 at 16)
//   optional header  28 or 32 bytes, ignored
//   section headers  40 bytes each, at most 16: size (u32 at 16), flags (u32 at 36)
//   section data     the loadable sections' bytes, in section order

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One COFF section header, as far as the sender needs it.
struct CoffSection
{
    uint32_t size = 0;
    uint32_t flags = 0;
    // Bytes in the file and no uninitialised data (flag 0x80).
    bool IsLoadable() const { return size != 0 && (flags & 0x80u) == 0; }
};

class CoffImage
{
public:
    static constexpr size_t HEADER_SIZE = 20;
    static constexpr size_t SECTION_HEADER_SIZE = 40;
    // Section headers an image may declare.
    static constexpr size_t MAX_SECTIONS = 16;

    // Reads the layout from the headers in the size bytes at data: the file
    // header, the optional header and the section table must be there, and
    // the sections must hold bytes for the flash. On failure the layout is
    // empty and problem says what is wrong, naming the image as name.
    bool Parse(const unsigned char* data, size_t size, const wxString& name, wxString& problem);
    // The image of size bytes holds all the data its headers declare.
    bool HoldsData(size_t size) const { return size >= m_dataOffset && size - m_dataOffset >= m_loadableBytes; }
    void Clear();

    // Where the loadable sections' bytes begin in the image.
    size_t DataOffset() const { return m_dataOffset; }
    const std::vector<CoffSection>& Sections() const { return m_sections; }
    // The loadable bytes of all sections: what goes into the flash.
    uint64_t LoadableBytes() const { return m_loadableBytes; }

private:
    size_t m_dataOffset = 0;
    std::vector<CoffSection> m_sections;
    uint64_t m_loadableBytes = 0;
};
