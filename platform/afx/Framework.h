// The control framework's core in one include: strings, exceptions, files, run-time classes,
// the COM object core, module state and application, class factories, registration helpers,
// message boxes and dialogs.
#pragma once

#include "afx/CmdTarget.h"
#include "afx/Dialog.h"
#include "afx/Exception.h"
#include "afx/File.h"
#include "afx/FileException.h"
#include "afx/MemoryException.h"
#include "afx/MessageBox.h"
#include "afx/ModuleState.h"
#include "afx/Object.h"
#include "afx/OleControlModule.h"
#include "afx/OleException.h"
#include "afx/OleObjectFactory.h"
#include "afx/Registration.h"
#include "afx/StdioFile.h"
#include "afx/String.h"
#include "afx/WinApp.h"
#include "afx/Wnd.h"
