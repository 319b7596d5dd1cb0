#pragma once

// While it lives, data files are written as on a file system that lacks what
// the seam switches off, and its call runs just before a complete file tries
// a name; the real file system comes back when it ends.

#include "NewDataFile.h"

#include <string>
#include <vector>

class ScopedWriterSeam
{
public:
    explicit ScopedWriterSeam(const NewDataFile::Seam& seam) { NewDataFile::SetSeam(seam); }
    ~ScopedWriterSeam() { NewDataFile::SetSeam(NewDataFile::Seam()); }
    ScopedWriterSeam(const ScopedWriterSeam&) = delete;
    ScopedWriterSeam& operator=(const ScopedWriterSeam&) = delete;
};

// The ways a data file can take its name without replacing anything, from
// the best the data folder's file system offers to the least.
struct FolderFileSystem
{
    const char* what;
    NewDataFile::Seam seam;
};

inline NewDataFile::Seam FileSystemWith(bool unnamedFiles, bool renameWithoutReplacing, bool hardLinks)
{
    NewDataFile::Seam seam;
    seam.unnamedFiles = unnamedFiles;
    seam.renameWithoutReplacing = renameWithoutReplacing;
    seam.hardLinks = hardLinks;
    return seam;
}

inline std::vector<FolderFileSystem> FileSystemsThatNameSafely()
{
    return {{"a file without a name, then linked", FileSystemWith(true, true, true)},
            {"a scratch file renamed without replacing", FileSystemWith(false, true, true)},
            {"a scratch file linked, then removed", FileSystemWith(false, false, true)}};
}

// Neither a file without a name, nor a rename that never replaces, nor a
// second name of a file.
inline NewDataFile::Seam FileSystemThatCannotNameSafely()
{
    return FileSystemWith(false, false, false);
}
