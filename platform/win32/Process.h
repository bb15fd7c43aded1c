// Processes: starting a Linux program from a Windows command line, waiting on it, its exit code.
#pragma once

#include "win32/Handle.h"
#include "win32/ShowCommands.h"
#include "win32/Thread.h"

#include <string>
#include <vector>

// Creation flags.
#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

// STARTUPINFO flags.
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USECOUNTCHARS 0x00000008
#define STARTF_USEFILLATTRIBUTE 0x00000010
#define STARTF_FORCEONFEEDBACK 0x00000040
#define STARTF_FORCEOFFFEEDBACK 0x00000080
#define STARTF_USESTDHANDLES 0x00000100


#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_ALL_ACCESS 0x001FFFFF

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef STARTUPINFOA STARTUPINFO;
typedef LPSTARTUPINFOA LPSTARTUPINFO;

extern "C" {
// Starts a program. With no application name the program is the first token of the command
// line; either way "NAME.exe" is looked for as NAME.exe and then NAME (a name without an
// extension as NAME.exe, then NAME), on PATH when it has no directory part, else at the path it
// maps to. The command line is split by the Windows rules and every argument of the form "X:/…"
// or "X:\…" reaches the program as the Linux path it maps to. Strings are in the ANSI code page.
// CREATE_NO_WINDOW and DETACHED_PROCESS give the child the null device as its standard input,
// output and error; otherwise it shares the caller's. The child inherits no other descriptor.
// lpEnvironment (ANSI, or UTF-16 with CREATE_UNICODE_ENVIRONMENT) replaces the environment
// and lpCurrentDirectory the working directory when given. Flags that ask for what a Linux
// child cannot be given (CREATE_SUSPENDED, debugging, STARTF_USESTDHANDLES) fail with
// ERROR_NOT_SUPPORTED. On success the caller owns both handles of *processInformation; the
// child is reaped when it exits whether or not they are still open.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the process runs; then its exit status, the code given to
// TerminateProcess, or 128 + N for a child ended by signal N.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process (SIGKILL) with the given exit code; fails with ERROR_ACCESS_DENIED once it
// has exited. Does not wait for it to go.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The Linux process id, or 0 with ERROR_INVALID_HANDLE.
DWORD GetProcessId(HANDLE process);
}

#define CreateProcess CreateProcessA

namespace platform {
// Splits a UTF-8 command line as the Windows C runtime does. The first token is the program:
// it ends at the first space or tab outside quotes, and its quotes are dropped. Then, for each
// argument: space and tab outside quotes separate; 2n backslashes and a quote give n
// backslashes and open or close a quoted part; 2n+1 backslashes and a quote give n backslashes
// and a literal quote; backslashes before anything else stand as they are; inside a quoted
// part "" gives a literal quote and the part goes on.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
} // namespace platform
