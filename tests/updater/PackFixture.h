#pragma once

// Firmware packs made on the spot with the toolkit's ZIP writer.

#include <wx/filename.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <string>
#include <vector>

struct PackEntry
{
    std::string name;
    std::string data;
    bool stored = false;   // no compression
    bool directory = false;
};

inline bool WritePack(const wxString& path, const std::vector<PackEntry>& entries)
{
    wxFFileOutputStream file(path, "wb");
    if (!file.IsOk())
        return false;
    wxZipOutputStream zip(file);
    for (const PackEntry& e : entries)
    {
        if (e.directory)
        {
            zip.PutNextDirEntry(wxString::FromUTF8(e.name.c_str()));
            continue;
        }
        wxZipEntry* entry = new wxZipEntry(wxString::FromUTF8(e.name.c_str()));
        entry->SetMethod(e.stored ? wxZIP_METHOD_STORE : wxZIP_METHOD_DEFLATE);
        if (!zip.PutNextEntry(entry))
            return false;
        zip.Write(e.data.data(), e.data.size());
    }
    return zip.Close() && file.Close();
}

inline std::string ReadBytes(const wxString& path)
{
    std::string bytes;
    wxFFileInputStream in(path, "rb");
    char buf[4096];
    while (in.IsOk() && !in.Eof())
    {
        in.Read(buf, sizeof buf);
        bytes.append(buf, in.LastRead());
    }
    return bytes;
}

inline bool WriteBytes(const wxString& path, const std::string& bytes)
{
    wxFFileOutputStream out(path, "wb");
    out.Write(bytes.data(), bytes.size());
    return out.IsOk() && out.Close();
}
