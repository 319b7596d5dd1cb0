#pragma once

// What a folder holds, entry by entry and whatever kind each entry is, as
// text a failed comparison shows: what a file holds, a link's target (never
// followed), a folder's own entries, or the entry's kind. With `identity`
// each entry also carries its inode, mode and modification time, so that an
// entry rewritten with the same bytes, or replaced, shows as changed.

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// How FolderEntries tells a regular file that holds `bytes`: short texts as
// they are, long ones by their size and a hash.
inline std::string FileHolding(const std::string& bytes)
{
    if (bytes.size() <= 64)
        return "file: " + bytes;
    return "file of " + std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

inline std::map<std::string, std::string> FolderEntries(const std::string& folder, bool identity = false)
{
    std::map<std::string, std::string> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* e = readdir(dir))
    {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info = {};
        std::string what;
        if (lstat(path.c_str(), &info) != 0)
        {
            what = "gone";
        }
        else if (S_ISLNK(info.st_mode))
        {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            what = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        else if (S_ISDIR(info.st_mode))
        {
            what = "folder of {";
            for (const auto& inside : FolderEntries(path, identity))
                what += " " + inside.first + ": " + inside.second + ";";
            what += " }";
        }
        else if (S_ISFIFO(info.st_mode))
        {
            what = "pipe";
        }
        else if (S_ISREG(info.st_mode))
        {
            std::ifstream in(path, std::ios::binary);
            what = in ? FileHolding(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
                      : "file that cannot be read";
        }
        else
        {
            what = "other";
        }
        if (identity && !what.empty() && what != "gone")
            what += " [inode " + std::to_string(info.st_ino) + ", mode " + std::to_string(info.st_mode & 07777) +
                    ", modified " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) + "]";
        entries[name] = what;
    }
    closedir(dir);
    return entries;
}
