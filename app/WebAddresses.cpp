/*
 * Gives the update-server and web-site addresses from fixed hosts. A test host set by
 * SetUpdateServerForTesting replaces the update host and its port until an empty host is set
 * again.
 */
#include "WebAddresses.h"

namespace
{
const char* const UpdateHost = "update.korvu.example";
const char* const WebsiteHome = "http://www.korvu.example/";

wxString g_testHost;
unsigned short g_testPort = 0;
}

namespace WebAddresses
{
const char* const StatusPath = "/status/quorchart_win_status";

wxString UpdateServerHost()
{
    return g_testHost.empty() ? wxString(UpdateHost) : g_testHost;
}

unsigned short UpdateServerPort()
{
    // A port set without a host is ignored.
    return g_testHost.empty() ? 0 : g_testPort;
}

wxString RegistrationUrl()
{
    wxString url = "http://" + UpdateServerHost();
    if (UpdateServerPort() != 0 && UpdateServerPort() != 80)
        url << ":" << UpdateServerPort();
    return url + "/registration";
}

wxString WebsiteUrl()
{
    return WebsiteHome;
}

wxString OnlineHelpUrl()
{
    return wxString(WebsiteHome) + "help/quorchart/";
}

void SetUpdateServerForTesting(const wxString& host, unsigned short port)
{
    g_testHost = host;
    g_testPort = port;
}
}
