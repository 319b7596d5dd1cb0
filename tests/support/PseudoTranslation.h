#pragma once

// A pseudo-translation of the program, made the way a translator's would be:
// the texts are extracted from the sources with xgettext (keywords _,
// wxTRANSLATE and wxGetTranslation), every translation is its original with
// Marker in front, and the compiled catalogue is installed for as long as
// this lives. A text the user sees without Marker was never looked up or was
// not found by the extraction.

#include "TestEnv.h"

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/translation.h>

#include <cstdlib>
#include <string>

class PseudoTranslation
{
public:
    static constexpr const char* Marker = "[xx]";

    // The sources of the given folders (below the source tree) are read.
    explicit PseudoTranslation(const std::string& folders)
    {
        const std::string dir = TestEnv::Home() + "/pseudo-translation";
        const std::string po = dir + "/quorchart.po";
        // msgfilter runs in a UTF-8 locale: in the tests' "C" locale it warns
        // that it may spoil the catalogue's UTF-8 texts.
        const std::string command =
            "mkdir -p '" + dir + "/xx' && cd '" QUOR_SOURCE_DIR "' && "
            "xgettext --language=C++ --from-code=UTF-8 -k_ -kwxTRANSLATE -kwxGetTranslation "
            "-o '" + dir + "/quorchart.pot' $(for f in " + folders + "; do echo $f/*.cpp $f/*.h; done) && "
            // Sources whose texts are all ASCII leave the charset open, which
            // msgfilter refuses.
            "sed -i 's/charset=CHARSET/charset=UTF-8/' '" + dir + "/quorchart.pot' && "
            "msgen -o '" + dir + "/en.po' '" + dir + "/quorchart.pot' && "
            "LC_ALL=C.UTF-8 msgfilter --keep-header -i '" + dir + "/en.po' -o '" + po +
            // A text that begins with a line feed keeps it first (msgfmt
            // insists) and gets the marker on its second line.
            "' sed -e '1{/^$/{n;s/^/" + Marker + "/;b};s/^/" + Marker + "/}' && "
            "msgfmt -o '" + dir + "/xx/quorchart.mo' '" + po + "'";
        m_ready = std::system(command.c_str()) == 0;
        if (!m_ready)
            return;
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(dir));
        auto* translations = new wxTranslations;
        wxTranslations::Set(translations);
        translations->SetLanguage("xx");
        m_ready = translations->AddCatalog("quorchart");
    }
    ~PseudoTranslation() { wxTranslations::Set(nullptr); }

    PseudoTranslation(const PseudoTranslation&) = delete;
    PseudoTranslation& operator=(const PseudoTranslation&) = delete;

    // False when the gettext tools are missing or the catalogue did not load.
    bool Ready() const { return m_ready; }

    // True when the gettext tools are there to make the catalogue.
    static bool ToolsAvailable()
    {
        return std::system("{ command -v xgettext && command -v msgen && command -v msgfilter && "
                           "command -v msgfmt; } > /dev/null 2>&1") == 0;
    }

private:
    bool m_ready = false;
};

// True when the text was looked up in the pseudo-translation.
inline bool Marked(const wxString& text)
{
    return text.StartsWith(PseudoTranslation::Marker);
}

// A message box whose title and text carry the marker; answered with OK.
struct ExpectMarkedBox : wxExpectModalBase<wxMessageDialog, ExpectMarkedBox>
{
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_TRUE(Marked(box->GetTitle())) << box->GetTitle();
        EXPECT_TRUE(Marked(box->GetMessage())) << box->GetMessage();
        return wxID_OK;
    }
};

// A file dialog whose message and wildcard carry the marker; cancelled.
struct ExpectMarkedFileDialog : wxExpectModalBase<wxFileDialog, ExpectMarkedFileDialog>
{
    int OnInvoked(wxFileDialog* dialog) const override
    {
        EXPECT_TRUE(Marked(dialog->GetMessage())) << dialog->GetMessage();
        EXPECT_TRUE(Marked(dialog->GetWildcard())) << dialog->GetWildcard();
        return wxID_CANCEL;
    }
};
