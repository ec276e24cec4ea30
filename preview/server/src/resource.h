// Resource ids of vesksrv.
#pragma once

// Numbers the program's resources; 132 to 135 are the sample documents.
#define IDP_OLE_INIT_FAILED 100
#define IDR_MAINFRAME 128
#define AFX_IDS_APP_TITLE 57344
#define IDR_SAMPLE_YOKO 132
#define IDR_SAMPLE_YOKO_HALF 133
#define IDR_SAMPLE_TATE_HALF 134
#define IDR_SAMPLE_TATE 135
