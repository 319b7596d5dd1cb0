#pragma once

// The settings' file: the toolkit's file-based store (on Linux ~/.<name>),
// written so that its name always holds a whole file. The toolkit's own
// write removes the old file and then renames the new one onto its name, so
// for a moment there is none, and a failed write leaves its scratch file
// behind. Here the new settings go to a scratch file beside the old one
// (for its owner only), reach the disk, and then take the name in
// one rename; the old file is never removed first, and a write that fails
// leaves nothing behind and is said on standard error.
//
// Only a regular file is replaced. A name that is a link stays a link: the
// file it leads to is replaced, or made where its folder exists. A device,
// pipe, socket or folder there is never written over, nor is a file that
// could not be read whole and decoded at start (that is said at start, and
// the session runs with the defaults).

#include <wx/fileconf.h>
#include <wx/string.h>

class SettingsFile : public wxFileConfig
{
public:
    // The store of the program appName where the toolkit keeps it
    // (~/.<appName> on Linux), or the file at path when one is given.
    explicit SettingsFile(const wxString& appName, const wxString& path = wxString());
    // Writes what is still pending as Flush does, unless the last write
    // failed and nothing changed since (that failure has been said).
    ~SettingsFile() override;

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Writes the settings when any changed since they were last written
    // (all groups, whatever currentOnly says). False when they could not be
    // written: standard error has said so, GetFailure says why, and they stay
    // pending for the next try.
    bool Flush(bool currentOnly = false) override;

    // The file the settings are read from and written to.
    const wxString& GetFilePath() const { return m_path; }
    // Why the last write failed; empty once one has worked.
    const wxString& GetFailure() const { return m_failure; }

    // Every change leaves the settings pending.
    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool groupIfEmptyAlso = true) override;
    bool DeleteGroup(const wxString& key) override;

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;
#if wxUSE_BASE64
    bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf) override;
#endif

private:
    // Over file, which could not be read when unread says why.
    SettingsFile(const wxString& appName, const wxString& file, const wxString& unread);

    bool Changed(bool changed);
    // The settings' text in a scratch file beside the file, then renamed
    // onto it; on failure nothing is left and why says what went wrong.
    bool WriteBeside(wxString& why);

    wxString m_path;
    wxString m_failure;
    bool m_unsaved = false;
    // The last write failed, and nothing changed since.
    bool m_failedSinceChange = false;
    // Why the file that stood there at start could not be read whole and
    // decoded (empty when it was, or when there was none): the toolkit
    // started without its settings, and writing would destroy them.
    wxString m_unread;
};
