#include "Resources.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

wxString GetResourcesPath()
{
    // wx's resources folder on Linux is an install prefix, not the folder the
    // program runs from; the images travel beside the executable instead.
    wxString exeFolder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    return exeFolder + "/" + "Resources/";
}

wxBitmap GetBitmapResource(const wxString& name)
{
    wxString path = GetResourcesPath() + name;
    wxLogDebug("image path: %s", path);
    wxBitmapType type = wxBITMAP_TYPE_BMP;
    if (name.EndsWith("png"))
        type = wxBITMAP_TYPE_PNG;
    else if (name.EndsWith("gif"))
        type = wxBITMAP_TYPE_GIF;
    wxLogNull noBoxes;  // a missing image is the caller's business, not a message box
    return wxBitmap(path, type);
}
