// Resource and control ids shared by wakusen.rc and the dialog code. Plain #defines only:
// windres reads this file too.
#pragma once

// Templates are stored under upper-case names; the code loads them by these names, and
// resource names match without regard to case.
#define BORDER_DIALOG_NAME "hgndlg"
#define PICKER_DIALOG_NAME "colorseldlg"

// String table: the filter's title. No code loads it.
#define IDS_FILTER_TITLE 100

// Border settings dialog (HGNDLG).
#define IDC_INSET_X_EDIT 100
#define IDC_INSET_Y_EDIT 101
#define IDC_WHITE_BUTTON 102
#define IDC_BLACK_BUTTON 103
#define IDC_OTHER_COLOR_BUTTON 104
#define IDC_BORDER_SWATCH 111
#define IDC_THICKNESS_EDIT 112
#define IDC_INSET_X_SCROLL 113
#define IDC_INSET_Y_SCROLL 114
#define IDC_THICKNESS_SCROLL 115

// Colour picker (COLORSELDLG). The channel bars are consecutive: bar = IDC_RED_BAR + channel.
#define IDC_WHEEL 100
#define IDC_VALUE_BAR 101
#define IDC_RED_BAR 102
#define IDC_GREEN_BAR 103
#define IDC_BLUE_BAR 104
#define IDC_HUE_READOUT 105
#define IDC_SATURATION_READOUT 106
#define IDC_VALUE_READOUT 107
#define IDC_RED_READOUT 108
#define IDC_GREEN_READOUT 109
#define IDC_BLUE_READOUT 110
#define IDC_PICKER_SWATCH 111
