// Everything of the Win32 and C-runtime layer in one include.
#pragma once

#include "win32/CodePage.h"
#include "win32/Crt.h"
#include "win32/Errors.h"
#include "win32/File.h"
#include "win32/FileSharing.h"
#include "win32/Gdi.h"
#include "win32/Handle.h"
#include "win32/Memory.h"
#include "win32/Path.h"
#include "win32/Process.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/Time.h"
#include "win32/Types.h"
#include "win32/UiService.h"
#include "win32/Window.h"
