#pragma once

// While it lives, the calling thread reads, writes and enters files and
// folders only as their modes allow, also when the tests run as root: the
// rights to pass over modes are dropped from the thread's effective set, and
// given back at the end. Threads started meanwhile inherit the reduced set.
// Binding() says whether modes bind now (false when root keeps its rights,
// for instance where the rights cannot be changed).

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

class ModesBindEvenRoot
{
public:
    ModesBindEvenRoot()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(m_saved), std::end(m_saved), std::begin(reduced));
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ModesBindEvenRoot()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }
    ModesBindEvenRoot(const ModesBindEvenRoot&) = delete;
    ModesBindEvenRoot& operator=(const ModesBindEvenRoot&) = delete;

    // Tried on a folder of mode 000 made and removed for the purpose, in
    // folder.
    static bool Binding(const std::string& folder)
    {
        const std::string locked = folder + "/modes-bind-probe";
        if (mkdir(locked.c_str(), 0) != 0)
            return false;
        const int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        rmdir(locked.c_str());
        return fd < 0;
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_active = false;
};
