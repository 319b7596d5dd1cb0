// The yardstick for the start-up benchmark: the smallest wx program with a
// shown frame of the main window's size, built the same way as QuorChart.
#include <wx/app.h>
#include <wx/frame.h>

class BareApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition,
                                  wxSize(900, 700));
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);
