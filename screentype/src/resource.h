// Resource and control ids of the screen-type switch tool (shared by the code and the .rc).
#pragma once

#define IDD_PELM28BC_DIALOG 102
#define IDR_MAINFRAME       128
#define IDB_EYECATCH_MASK   129
#define IDB_EYECATCH        130

#define IDC_EYECATCH        1000
#define IDC_HEADING         1001
#define IDC_ORIGINAL_TYPE   1002
#define IDC_NEW_SCREEN_NOTE 1003
#define IDC_CLASSIC_MENU    1004
#define IDC_CLASSIC_TYPE    1005
#define IDC_HELP_LINK       1006
#define IDC_LAUNCH          1007

#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
