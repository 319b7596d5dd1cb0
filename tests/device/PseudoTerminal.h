#pragma once

#include <string>

// The pseudo-terminal under the simulated instruments: the master side for
// the simulator, the slave side reached through a link in the temporary
// folder, as a serial port's path.
namespace PseudoTerminal
{
// A fresh link path: $TMPDIR (or /tmp) + "/quor-<stem>-<pid>-<n>".
std::string UniqueLinkPath(const char* stem);

// Opens a master side (non-blocking) and points linkPath at the slave side,
// replacing an earlier link in one step, so a client never finds the path
// missing. raw: the line is made raw before any client opens it, so nothing
// is echoed or translated by the terminal driver; otherwise it keeps the
// kernel's cooked defaults (echo, line editing, CR/LF translation), as a
// port nobody has set up. Returns the master descriptor, or -1; slaveName,
// when given, receives the slave's own name.
int Open(const std::string& linkPath, std::string* slaveName = nullptr, bool raw = true);

// Closes the master side (the port's reads then fail) and removes the link.
void Close(int& master, const std::string& linkPath);
}
