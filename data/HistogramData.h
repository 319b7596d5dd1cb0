#pragma once

// One test as read from a data file: the values of the instrument's header
// line, the rows of diameter and count, a valid flag, and what the analysis
// and the gate later store in it. The chart window owns one per chart page.

#include "CurveFit.h"

#include <wx/string.h>

#include <functional>
#include <istream>
#include <string>
#include <vector>

class wxWindow;

// Shows one of the reader's "File Open Error" boxes. The model code needs no
// display, so the box goes through this hook: the default writes the message
// with wxLogError; the application installs a message box at start-up.
// `parent` is the record's parent window (may be null).
using FileErrorReporter =
    std::function<void(const wxString& message, const wxString& title, wxWindow* parent)>;

// Installs the reporter; an empty function restores the default.
void SetFileErrorReporter(FileErrorReporter reporter);

class HistogramData
{
public:
    // The fewest rows a valid data file has.
    static constexpr int MIN_ROWS = 800;

    explicit HistogramData(wxWindow* parent = nullptr);
    ~HistogramData() = default;

    HistogramData(const HistogramData&) = delete;
    HistogramData& operator=(const HistogramData&) = delete;

    // Reads the data file at `path`; the outcome is m_valid.
    void ReadHistogramData(const wxString& path);

    // The same, from an already open stream (the reader proper; the file is
    // opened by ReadHistogramData).
    void ReadHistogramStream(std::istream& in);

    // A comma-separated row with decimal points, rewritten for the separator
    // `sep`: the first "," becomes `sep`, then the first "." becomes ",".
    static std::string TranslateRow(const std::string& row, char sep);

    // Makes this test the process-wide analysis state.
    void SetGlobals();
    // Settles the gate, runs the peak search and fit and stores its results.
    void CurveFitData();
    // Count, mean volume and diameter and concentration inside the gate.
    void GatedStatistics();

    // Operations on the size axis of the active test.
    int GetTipType() const;
    double BinToSize(int bin) const;
    int NearestBin(double diameter) const;
    double CorrectConcentration(double x) const;
    static double GaussianValue(double x, double A, double mu, double sigma);

    // The lower-edge diameter of a gate bin as the file gives it: its row's
    // diameter, or for a bin past the last stored row (a short file's gate
    // is only clamped to the full axis when loaded) its place on the axis.
    double GateEdgeDiameter(int bin) const;

    // The count of a bin of the 1200-bin axis: the stored row, or 0 for bins
    // past the last stored row (and for indices outside the axis).
    double CountAt(int bin) const;

    bool m_valid = false;
    wxString m_name;
    wxString m_date;
    wxString m_time;
    int m_hs = 0;
    wxString m_um;
    float m_uA = 0;
    int m_t = 0;
    wxString m_st;
    wxString m_sp;
    int m_nW = 0;
    int m_m1 = 0;
    int m_m2 = 0;
    int m_mvi = 0;
    int m_xm = 34;
    char m_fm = 0;
    float m_vo = 40.0f;
    double m_fitDiameter = 0;
    double m_fitVolume = 0;
    double m_fitCount = 0;
    double m_fitConcentration = 0;
    double m_gatedCount = 0;
    double m_gatedMeanDiameter = 0;
    double m_gatedMeanVolume = 0;
    double m_gatedConcentration = 0;
    double m_totalConcentration = 0;
    int m_gateLow = 0;
    int m_gateHigh = 0;
    double m_minVolume = 0;
    double m_binVolume = 0;
    double m_volumeRange = 0;
    double m_maxVolume = 0;
    FitSummary m_fitSummary;
    std::vector<double> m_diameters;
    std::vector<double> m_counts;
    wxWindow* m_parent = nullptr;

private:
    // Takes the header line's fields (HeaderLine, the reading the upload
    // writes the rows by); false when it is not a data file.
    bool ReadHeader(const std::string& line);
    // An "xm" that gives no usable axis becomes `usable`, the tip's own axis
    // maximum (UsableAxisMaximum), as the upload writes such a test.
    void SettleAxisMaximum(int usable);
    // False (with a debug note) for a sample volume the concentrations
    // cannot work with.
    bool HeaderValuesUsable() const;
    void ReadRows(std::istream& in);
    void StoreRow(double diameter, int count);
};
