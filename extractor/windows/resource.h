#pragma once
// Resource ids of the Windows program.
#define IDS_WINDOW_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDM_EXIT 105

// Dialogs.
#define IDD_MAIN 129
#define IDD_PASSWORD 130
#define IDD_FINISH 139
#define IDD_PROGRESS 140

// Controls. IDC_UNZIP and IDC_PROGRESS are the ids the core addresses as
// kIdUnzipButton and kIdProgressBar.
#define IDC_UNZIP 1001
#define IDC_UNZIP_DIR 1003
#define IDC_BROWSE 1004
#define IDC_PASSWORD 1007
#define IDC_PROGRESS 1008
#define IDC_RESULT 1013
#define IDC_CAPTION 1014
#define IDC_FINISH_OK 1015
#define IDC_STATUS 1016
#define IDC_UNZIP_LABEL 1017
