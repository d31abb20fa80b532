// Resource and control ids of Brimlo.exe, shared by the resource script and
// the C++ code. Kept free of C++ so that the resource compiler reads it too.
#pragma once

#define IDI_BRIMLO 107
#define IDC_BRIMLO_ACCELERATORS 109
#define IDD_MAIN_DIALOG 129

// Command of the accelerator table (Alt+? and Alt+/); the dialog does nothing with it.
#define IDM_ABOUT 104

#define IDC_UPDATE_START 1000
#define IDC_STATUS_LOG 1003
#define IDC_DEVICE_INFO 1004
#define IDC_INTERNET 1005
#define IDC_LOCAL_FILE 1007
#define IDC_PROGRESS 1008
#define IDC_DESCRIPTIONS 1009
#define IDC_CONNECTION_HINT 1010
#define IDC_FOOTER 1011
#define IDC_INFO_FRAME 1015
#define IDC_FIRMWARE_FRAME 1016
#define IDC_VERSION_LINE 1018
#define IDC_CLEAR 1019
#define IDC_FILE_LABEL 1020

#define IDT_REFRESH 100
