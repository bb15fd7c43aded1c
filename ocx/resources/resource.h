// Resource ids of the module, shared by its resource description and its code.
#pragma once

// Strings.
#define IDS_CONTROL_NAME 1
#define IDS_PROPPAGE_NAME 2
#define IDS_PROPPAGE_CAPTION 200

// Dialogs.
#define IDD_ABOUTBOX 1
#define IDD_PROPPAGE 200

// Images.
#define IDI_ABOUT 1
#define IDB_TOOLBOX 1
