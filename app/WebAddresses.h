#pragma once

#include <wx/string.h>

// Where the maker's web pages and update server live. The host names are
// ours to choose; the paths on them are fixed by the server side.
namespace WebAddresses
{
// The update server: the version check asks it for the newest version and
// the registration page lies on it.
wxString UpdateServerHost();
// 0 means the HTTP client's default port (80).
unsigned short UpdateServerPort();
// The path of the version status file on the update server.
extern const char* const StatusPath;
// "http://" + host (+ ":" + port when not the default) + "/registration".
wxString RegistrationUrl();

// The maker's web site: its home page and the online help.
wxString WebsiteUrl();
wxString OnlineHelpUrl();

// Only the tests call this, to point the update server at one of their own
// on 127.0.0.1; an empty host puts the real server back.
void SetUpdateServerForTesting(const wxString& host, unsigned short port);
}
