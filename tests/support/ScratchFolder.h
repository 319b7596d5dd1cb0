#pragma once

// A fresh folder in the test home, removed with all in it when the test ends,
// however it ends, so that the test can run again in the same process.

#include "TestEnv.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

struct ScratchFolder
{
    explicit ScratchFolder(const std::string& name) : path(TestEnv::Home() + "/" + name)
    {
        mkdir(path.c_str(), 0700);
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string path;
};
