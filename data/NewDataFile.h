#pragma once

// One data file's text, written complete in the data folder and on the disk
// before it has a name, then given a name; written once, however many names
// it has to try. Whatever stands under a name is never replaced
// nor followed, and nothing of the file is left in the folder however the
// write ends: the text waits in a file without a name, or, where the
// folder's file system cannot hold one, under one hidden scratch name
// (".quor-" and six letters or digits) that no data file can have and that
// is removed at every ending the program controls. The folder is opened
// once and every name is taken relative to it, so only a data file's own
// path has to fit the system's limits.
//
// Used on the device worker thread, one file at a time per object; the
// program's endings call RemoveScratchFiles from the GUI thread.

#include <functional>
#include <string>
#include <vector>

// How a write under a name of its own ended.
enum class NewFileWrite
{
    Written,     // the complete text stands under the name
    NameTaken,   // something stands under the name; it is left as it was
    Failed       // nothing was written; `why` says what went wrong
};

class NewDataFile
{
public:
    // Writes `text` into a new file in `folder` ("" for the current folder).
    NewDataFile(const std::string& folder, const std::string& text);
    // Removes whatever of the file has no data file's name yet.
    ~NewDataFile();
    NewDataFile(const NewDataFile&) = delete;
    NewDataFile& operator=(const NewDataFile&) = delete;

    // False when the text could not be written; Why tells the user why.
    bool IsWritten() const { return m_error == 0; }
    std::string Why() const;

    // Gives the complete file the name `name` in the folder unless
    // something stands there (NameTaken: the file keeps waiting for another
    // name). A name whose full path would not fit the system's limits is
    // refused. On Failed, `why` (when given) tells the user why.
    NewFileWrite TakeName(const std::string& name, std::string* why = nullptr);
    // Gives the complete file the name `name`, replacing a file of that name
    // (never a folder). On failure `why` (when given) says why.
    bool ReplaceName(const std::string& name, std::string* why = nullptr);

    // Puts the folder's names on the disk: a name just taken lasts through
    // a power cut only once its folder is synced. A file system that cannot
    // sync a folder at all is no failure. False, with `why` (when given),
    // when the disk refused.
    static bool SyncFolder(const std::string& folder, std::string* why = nullptr);

    // For the program's endings by a signal or a lost display, which do not
    // wait for the device worker: removes every scratch file of this process,
    // lets no file wait for a name nor take one any more, and returns the
    // names that files waiting for one were about to take.
    static std::vector<std::string> RemoveScratchFiles();

    // What a test may switch off, standing in for a file system that lacks
    // it, and a call made on the writing thread just before the complete
    // file tries a name.
    struct Seam
    {
        bool unnamedFiles = true;
        bool renameWithoutReplacing = true;
        bool hardLinks = true;
        std::function<void(const std::string& name)> beforeNaming;
    };
    // For tests only; Seam() restores the real file system.
    static void SetSeam(const Seam& seam);

private:
    bool WriteScratch();
    bool LinkUnnamedAsScratch();
    void RemoveScratch();
    // The file waits for `name`: an ending of the program says so. False
    // when the program is ending.
    bool WaitFor(const std::string& name);
    // Links the file without a name under `name` unless the program is
    // ending (ECANCELED).
    int LinkWaiting(const std::string& name);
    int LinkUnnamed(const std::string& name) const;
    int NameScratch(const std::string& name, bool replace);
    bool FitsFullPath(const std::string& name) const;
    // Why the file cannot take name at all; empty when it may try.
    std::string CannotTake(const std::string& name) const;
    void Fail(int error);
    static std::string Reason(int error);

    std::string m_folderPath;
    std::string m_text;
    int m_folder = -1;
    int m_file = -1;          // the file without a name, until it has one
    std::string m_scratch;    // the hidden scratch name, while it holds the file
    bool m_named = false;
    int m_error = 0;
};
