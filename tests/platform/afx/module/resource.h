// Resource ids of the framework's test module, shared by its description and its code.
#pragma once

#define IDS_CONTROL_NAME 1
#define IDS_PAGE_NAME 2
#define IDS_GREETING 17
#define IDS_PROMPT 200
#define IDD_ABOUTBOX 1
#define IDD_PROPPAGE 200
#define IDI_ABOUT 1
#define IDB_TOOLBOX 1
