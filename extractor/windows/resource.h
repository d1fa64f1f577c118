#pragma once
// Resource ids of the Windows program.
#define IDS_WINDOW_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDM_EXIT 105
