#pragma once

#include "ChildProcess.h"

#include <csignal>
#include <string>

#include <unistd.h>

// An X server of the test's own, so that it can go away under the child.
class OwnDisplay
{
public:
    OwnDisplay() = default;
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    // A server still running is ended as the test ends it, so that it
    // removes its socket and lock file itself.
    ~OwnDisplay()
    {
        if (m_server.Running())
            Stop();
    }

    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const bool started = m_server.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp"},
                                            {});
        close(fds[1]);
        std::string number;
        char c;
        while (started && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        m_name = number.empty() ? "" : ":" + number;
        return !m_name.empty();
    }
    // Has the server end, without waiting for it: the display goes away.
    void Kill() const { m_server.Signal(SIGTERM); }
    // Ends the server, as when the display goes away; true once it has.
    bool Stop()
    {
        m_server.Signal(SIGTERM);
        int status = 0;
        return m_server.WaitEnd(10000, status);
    }
    const std::string& Name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
};
