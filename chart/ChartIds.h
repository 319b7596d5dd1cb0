#pragma once

// Menu ids the chart page handles itself: its context menu. The main frame's
// Edit > "Copy To Clipboard" raises the same copy id.
enum ChartMenuId
{
    ID_CHART_COPY = 6056,
    ID_CHART_VOLUME_VIEW = 6057,
    ID_CHART_DIAMETER_VIEW = 6058,
};
