// temp.mp3: made from temp.wav by the external encoder, and copied where the page keeps it.
#include "control/SonavelCtrl.h"

#include "win32/Crt.h"
#include "win32/File.h"
#include "win32/Process.h"
#include "win32/Sync.h"

#include <cstring>
#include <vector>

namespace {

// The longest wait for the encoder; after it the conversion counts as finished.
const DWORD kEncoderTimeoutMs = 10000;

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
    if (!CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &process)) {
        WriteErrorLog(kEncoderNotStarted);
        return false;
    }
    // An encoder still running after the wait goes on by itself.
    WaitForSingleObject(process.hProcess, kEncoderTimeoutMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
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
    if (_access(source, 0) != -1)
        CopyFileA(source, destination, FALSE);
}
