/*
 * Builds a modal dialog around a list box of the records' descriptions in list order, so that a
 * selected row's index is its record's index. OK, a double click on a row, Cancel or a new-scan
 * code ends the dialog, and the function maps that end to its return value.
 */
#include "DeviceChooser.h"

#include "RrrrButton.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/sizer.h>

int ChooseDevice(wxWindow* parent, const DeviceList& list)
{
    // A double click on an entry counts as OK; by then the entry is the
    // list box's selection.
    class DoubleClickHandler
    {
    public:
        explicit DoubleClickHandler(wxDialog* dialog) : m_dialog(dialog) {}
        void handle_it(wxCommandEvent& /*event*/)
        {
            wxLogDebug("double click on list item");
            m_dialog->EndModal(wxID_OK);
        }

    private:
        wxDialog* m_dialog;   // not owned
    };

    if (list.IsEmpty())
        return DEVICE_CHOICE_CANCELLED;

    wxArrayString choices;
    for (unsigned i = 0; i < list.Count(); ++i)
        choices.Add(wxString::FromUTF8(list.Item(i).m_description));

    wxDialog dialog(parent, wxID_ANY, "Select Quor V Device", wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCENTRE, "dialog");
    const int border = 5;

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(dialog.CreateTextSizer("Found one or more Quor V devices; please select one:"), 0, wxEXPAND | wxALL,
             3 * border);

    wxListBox* listBox = new wxListBox(&dialog, ID_DEVICE_CHOOSER_LIST, wxDefaultPosition, wxDefaultSize, choices,
                                       wxLB_NEEDED_SB, wxDefaultValidator, "listBox");
    // The first row is preselected, so OK without a click returns 0.
    listBox->SetSelection(0);
    top->Add(listBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 3 * border);

    if (wxSizer* buttons = dialog.CreateButtonSizer(wxOK | wxCANCEL))
    {
        // Inserted at index 0, so it stands before OK and Cancel.
        buttons->Insert(0, new RrrrButton(&dialog), 0, 0, 0);
        top->Add(dialog.CreateSeparatedSizer(buttons), 0, wxEXPAND | wxALL, 2 * border);
    }

    dialog.SetSizer(top);
    top->SetSizeHints(&dialog);
    top->Fit(&dialog);
    listBox->SetFocus();

    // The handler lives on this stack frame and is bound only for the modal run below, which ends
    // before the handler goes.
    DoubleClickHandler handler(&dialog);
    listBox->Bind(wxEVT_COMMAND_LISTBOX_DOUBLECLICKED, &DoubleClickHandler::handle_it, &handler,
                  ID_DEVICE_CHOOSER_LIST);

    int code = dialog.ShowModal();
    wxLogDebug("choice_dialog returned %d", code);
    // wxID_REFRESH asks for a new scan; any code other than it and wxID_CANCEL, OK included,
    // returns the selected row.
    if (code == wxID_REFRESH)
        return DEVICE_CHOICE_SCAN_AGAIN;
    if (code == wxID_CANCEL)
        return DEVICE_CHOICE_CANCELLED;
    // With no row selected this is wxNOT_FOUND, -1, the same value as DEVICE_CHOICE_CANCELLED.
    int selection = listBox->GetSelection();
    wxLogDebug("choice_dialog selection is %d", selection);
    return selection;
}
