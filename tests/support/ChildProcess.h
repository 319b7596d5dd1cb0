#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A process started from this test, ended (killed when still running) and
// waited for when the test ends.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

    // Runs argv with the environment changed by settings ("NAME=value"),
    // standard output and error into files (empty: inherited); extraFd
    // stays open in the child.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
               const std::string& out = "", const std::string& err = "")
    {
        std::vector<std::string> env;
        for (char** variable = environ; *variable; ++variable)
        {
            const std::string entry = *variable;
            bool replaced = false;
            for (const std::string& setting : settings)
                replaced = replaced || entry.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        std::vector<char*> args, envp;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        for (const std::string& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!out.empty())
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!err.empty())
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int error = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            m_pid = -1;
        return error == 0;
    }

    // True once the process has ended within limitMs; status as waitpid
    // gives it.
    bool WaitEnd(int limitMs, int& status)
    {
        for (int waited = 0; waited <= limitMs; waited += 20)
        {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
            {
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    bool Running()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0)
            m_pid = -1;   // ended, and reaped now
        return m_pid > 0;
    }
    // Only to the process itself: never to a pid of -1, which would be every
    // process this user may signal.
    void Signal(int signal) const
    {
        if (m_pid > 0)
            kill(m_pid, signal);
    }

private:
    pid_t m_pid = -1;
};
