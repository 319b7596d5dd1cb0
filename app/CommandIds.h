#pragma once

// Command ids of the main frame's menus and toolbar. Ids 6056 to 6058 are
// the chart page's context menu (ChartIds.h), 6066 to 6081 belong to the
// firmware wizard and its progress event (FirmwareIds.h).

#include "ChartIds.h"

enum CommandId
{
    ID_VIEW_WORKSPACE = 6000,
    ID_VIEW_START_PAGE = 6002,
    ID_KORVU_WEB = 6008,
    ID_OPEN_DATA_FILE = 6009,
    ID_OPEN_DATA_FOLDER = 6010,
    ID_SAVE_IMAGE = 6011,
    ID_CLOSE_CHART = 6012,
    ID_CLOSE_ALL_CHARTS = 6013,
    ID_PRINT = 6014,
    ID_CHECK_UPDATES = 6015,
    ID_REGISTRATION = 6016,
    ID_ONLINE_HELP = 6017,
    ID_UPDATE_FIRMWARE = 6018,
    ID_SHOW_HISTOGRAM = 6021,
    ID_SHOW_GRID = 6022,
    ID_SHOW_GAUSSIAN = 6023,
    ID_SHOW_SMOOTH = 6024,
    ID_SHOW_GATES = 6025,
    ID_TOOLBAR = 6027,
    ID_TOOL_SAVE_IMAGE = 6028,
    ID_TOOL_OPEN_FILE = 6029,
    ID_TOOL_PRINT = 6030,
    ID_ZOOM_IN_Y = 6031,
    ID_ZOOM_OUT_Y = 6032,
    ID_ZOOM_IN_X = 6033,
    ID_ZOOM_OUT_X = 6034,
    ID_ZOOM_RESET = 6035,
    ID_TOGGLE_GRID = 6036,
    ID_TOGGLE_HISTOGRAM = 6037,
    ID_TOGGLE_SMOOTH = 6038,
    ID_TOGGLE_CURVE_FIT = 6039,
    ID_TOGGLE_GATING = 6040,
    ID_BLUETOOTH = 6041,
    // Copies the selected chart, as the chart's own context menu does.
    ID_COPY_TO_CLIPBOARD = ID_CHART_COPY,
};
