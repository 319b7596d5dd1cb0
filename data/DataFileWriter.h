#pragma once

// Turns one stored test of the instrument into data-file text, names the
// data file from the test's header and the instrument, and writes it. Runs
// on the device worker thread during an upload; touches no window and
// traces through wxLogDebug only.
//
// The text buffer is one process-wide string, replaced by every conversion
// and written by save_buffer_to_file; one upload at a time uses it.

#include "NewDataFile.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

// Fills the text buffer with the data file of one stored test (see
// StoredHistogram): the header padded to 160 characters, "Diameter<sep>Counts"
// and 1200 rows "%6.3f<sep>%d", every line ending in CR LF, numbers in the
// process's number locale. A record shorter than a complete test is not
// converted: the buffer is emptied and false is returned.
bool HistogramBlockToText(const void* record, std::size_t size);
inline bool HistogramBlockToText(const std::string& record)
{
    return HistogramBlockToText(record.data(), record.size());
}

// The text buffer as the last conversion left it.
const std::string& GetHistogramTextBuffer();

// The full path of a test's data file in the "Workspace" folder:
// "<instrument> - <YYYY-MM-DD> - Test <nnn>.csv", dated from the header
// (a date without a year falls in the last twelve months). `header` is the
// record's first 160 bytes (wxString::From8BitData keeps every byte); text
// from its first NUL on, and past 160 characters, is ignored.
// Characters of the instrument name that would make a folder or an invalid
// file name become "_". Reads app_settings.
wxString MakeFileName(const wxString& header, const wxString& instrument);
// The same in the given folder; reads no setting (for the device worker,
// which gets the folder from the GUI thread).
wxString MakeFileName(const wxString& header, const wxString& instrument, const wxString& folder);

// The path with " (n)" before its extension: the name a second test of one
// upload gets when its own name is taken.
wxString NumberedFileName(const wxString& path, int n);

// What is found under a data file's name, compared with the text that is
// about to be written there.
enum class FileComparison
{
    Absent,       // nothing of that name (or the folder cannot be searched)
    Same,         // a regular file that holds exactly the text
    Different,    // a regular file that holds anything else
    Unreadable,   // a regular file that cannot be read to tell
    NotAFile      // anything else: a folder, a pipe, a device, a socket or a
                  // link, wherever it leads
};
// Compares what stands at `path` (a narrow path, as save_buffer_to_file
// takes it) with `text`, byte for byte. A link is never followed: only a
// regular file under the name itself can hold the text. Never blocks on a
// pipe or a device.
FileComparison CompareFileWithText(const std::string& path, const std::string& text);

// Writes the text buffer to `path` (a narrow path as the C library opens it,
// e.g. wxString::fn_str() of MakeFileName's result).
// An existing file is replaced only once the new text is completely written
// and on the disk; on any failure it is left as it was, nothing of the new
// text remains and false is returned. True once the folder is synced too, so
// that the name lasts (false, with the replacement made, when the disk
// refused that). An empty buffer is not written. On failure `why` (when
// given) tells the user what went wrong.
bool save_buffer_to_file(const std::string& path, std::string* why = nullptr);

// Writes the text buffer to `path` only as a new entry (NewDataFile):
// whatever stands under that name, also what comes there while the text is
// being written, is never replaced nor followed if it is a link. The text
// appears under the name only once it is complete, and nothing else of it
// is left in the folder. Written once the text and the folder are on the
// disk; Failed also when the folder could not be synced after the name was
// taken. An empty buffer is not written. On failure `why` (when given) tells
// the user what went wrong.
NewFileWrite save_buffer_to_new_file(const std::string& path, std::string* why = nullptr);
