// temp.mp3: made from temp.wav by the external encoder, and copied where the page keeps it.
#include "control/SonavelCtrl.h"

#include "win32/Crt.h"
#include "win32/File.h"
#include "win32/OrdinaryFile.h"
#include "win32/Process.h"
#include "win32/Sync.h"
#include "win32/Trace.h"

#include <cstring>
#include <vector>

namespace {

// The longest wait for the encoder; an encoder still running then is ended.
const DWORD kEncoderTimeoutMs = 10000;
// The exit code an ended encoder is given, and how long it may take to go.
const UINT kEncoderEndedExitCode = 1;
const DWORD kEndedEncoderWaitMs = 2000;

// 找不到临时WAVE文件. (code page 936)
const char kNoTempWave[] = "\xd5\xd2\xb2\xbb\xb5\xbd\xc1\xd9\xca\xb1"
                           "WAVE"
                           "\xce\xc4\xbc\xfe.";
// 创建MP3压缩进程失败 (code page 936)
const char kEncoderNotStarted[] = "\xb4\xb4\xbd\xa8"
                                  "MP3"
                                  "\xd1\xb9\xcb\xf5\xbd\xf8\xb3\xcc\xca\xa7\xb0\xdc";
// 目录创建失败，请检查目录是否正确. (code page 936)
const char kDirectoryFailed[] = "\xc4\xbf\xc2\xbc\xb4\xb4\xbd\xa8\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb"
                                "\xbc\xec\xb2\xe9\xc4\xbf\xc2\xbc\xca\xc7\xb7\xf1\xd5\xfd\xc8\xb7.";

} // namespace

bool CSonavelCtrl::ConvertToMp3() {
    if (_access(m_strTempWavPath, 0) == -1) {
        WriteErrorLog(kNoTempWave);
        return false;
    }
    // The encoder writes temp.mp3 wherever the name leads: never into a FIFO or a device.
    if (platform::CheckOrdinaryDestinationA(m_strTempMp3Path) != ERROR_SUCCESS) {
        SONAVEL_TRACE("encoder", "%s is no file to write: not started",
                      static_cast<LPCTSTR>(m_strTempMp3Path));
        return false;
    }
    CString command = CString("lame.exe -b 32 ") + m_strTempWavPath + " " + m_strTempMp3Path;
    std::vector<char> commandLine(static_cast<LPCTSTR>(command),
                                  static_cast<LPCTSTR>(command) + command.GetLength() + 1);

    STARTUPINFO startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof(process));
    SONAVEL_TRACE("encoder", "starting: %s", static_cast<LPCTSTR>(command));
    if (!CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &process)) {
        SONAVEL_TRACE("encoder", "not started (error %u)", GetLastError());
        WriteErrorLog(kEncoderNotStarted);
        return false;
    }
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, kEncoderTimeoutMs) == WAIT_TIMEOUT) {
        // Past the limit the page is about to be told: the half-written file must not stand
        // for the recording.
        TerminateProcess(process.hProcess, kEncoderEndedExitCode);
        WaitForSingleObject(process.hProcess, kEndedEncoderWaitMs);
        SONAVEL_TRACE("encoder", "still running after %u ms: ended", kEncoderTimeoutMs);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SONAVEL_TRACE("encoder", "exit code %u", exitCode);
    if (exitCode != 0) {
        // A failed or ended encoder (a full disk, an unreadable temp.wav) leaves at most part
        // of an MP3.
        platform::RemoveOrdinaryFileA(m_strTempMp3Path);
        return false;
    }
    return true;
}

void CSonavelCtrl::DiscardTempMp3() {
    if (platform::RemoveOrdinaryFileA(m_strTempMp3Path))
        SONAVEL_TRACE("file", "the previous temp.mp3 is gone");
}

bool CSonavelCtrl::EnsureDirectory(CString path) {
    if (_access(path, 0) != -1)
        return true;
    int slash = path.ReverseFind('/');
    if (slash == -1)
        return false;
    CString parent = path.Left(slash);
    if (_access(parent, 0) == -1 && !EnsureDirectory(parent))
        return false;
    return CreateDirectoryA(path, nullptr) != FALSE;
}

void CSonavelCtrl::RenameTempFile(LPCTSTR toFile) {
    CString source = m_strTempMp3Path;
    CString destination = toFile;
    // Only '/' separates here.
    int slash = destination.ReverseFind('/');
    CString directory = slash == -1 ? CString() : destination.Left(slash);
    if (!EnsureDirectory(directory)) {
        AfxMessageBox(kDirectoryFailed, MB_OK);
        return;
    }
    if (_access(source, 0) != -1) {
        if (CopyFileA(source, destination, FALSE))
            SONAVEL_TRACE("file", "temp.mp3 copied to %s", static_cast<LPCTSTR>(destination));
        else
            SONAVEL_TRACE("file", "temp.mp3 not copied to %s (error %u)",
                          static_cast<LPCTSTR>(destination), GetLastError());
    }
}
