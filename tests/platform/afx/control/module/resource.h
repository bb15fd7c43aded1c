// Resource ids of the framework's test control, shared by its description and its code.
#pragma once

#define IDS_TESTCTRL 1
#define IDS_TESTPAGE 2
#define IDB_TESTCTRL 1
#define IDD_TESTPAGE 200
#define IDS_TESTPAGE_CAPTION 200
