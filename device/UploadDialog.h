#pragma once

// The one modal progress dialog of every device operation (finding devices,
// connecting, fetching the stored tests). Its owner sets the texts and the
// gauge, posts the work to the device worker and runs the dialog modally;
// the worker's reports update it and end the run. The user's only control is
// Cancel, which ends the run with wxID_CANCEL: what cancelling means for the
// worker is the owner's business, the dialog never talks to the worker.

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;

enum
{
    ID_UPLOAD_DIALOG = 6000,
    ID_UPLOAD_GAUGE = 6001
};

class UploadDialog : public wxDialog
{
public:
    explicit UploadDialog(wxWindow* parent);

    // Sets the window title and the heading label.
    void SetTitleText(const wxString& text);
    void SetStatusText(const wxString& text);
    void SetGaugeRange(int range);
    void SetGaugeValue(int value);

    int ShowModal() override;
    // Ends the modal run with code when one is active; otherwise only traced.
    void Done(int code);
    void Abort();

    bool IsRunning() const { return m_running; }

private:
    void OnButton(wxCommandEvent& event);

    wxStaticText* m_titleLabel;
    wxStaticText* m_statusLabel;
    wxGauge* m_gauge;
    bool m_running;
    bool m_cutShort;   // an overlapping run ended the run that is still to return

    wxDECLARE_EVENT_TABLE();
};
