#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

// The folder "Resources" beside the program, always ending in "/", so a file
// name can be appended directly.
wxString GetResourcesPath();

// An image file of the resources folder as a bitmap; not valid when the file
// is missing or unreadable (callers use what they get).
wxBitmap GetBitmapResource(const wxString& name);
