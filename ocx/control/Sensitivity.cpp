// The voice sensitivity: volumSet holds it as one digit, m_nThreshold uses it.
#include "control/SonavelCtrl.h"

#include "win32/Crt.h"
#include "win32/Handle.h"
#include "win32/ReplaceFile.h"
#include "win32/Trace.h"

namespace {

const short kMinSensitivity = 0;
const short kMaxSensitivity = 5;

CString VolumSetPath(const char* baseDir) {
    return CString(baseDir) + "/volumSet";
}

} // namespace

int CSonavelCtrl::LoadSensitivity() {
    CString path = VolumSetPath(m_pszBaseDir);
    if (_access(path, 0) == -1)
        return kDefaultSensitivity;
    CStdioFile file(path, CFile::modeRead | CFile::typeText);
    char first[2] = {0, 0};
    if (file.ReadString(first, sizeof first) && first[0] >= '0' && first[0] <= '9')
        return first[0] - '0';
    return kDefaultSensitivity;
}

void CSonavelCtrl::SaveSensitivity(int value) {
    // "%d\n" as a text-mode file stores it; written beside the old value and renamed over it, so
    // a write that fails keeps the sensitivity stored before.
    const CString path = VolumSetPath(m_pszBaseDir);
    CString text;
    text.Format("%d\r\n", value);
    if (!platform::ReplaceFileContentsA(path, static_cast<LPCTSTR>(text),
                                        static_cast<DWORD>(text.GetLength())))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), path);
    SONAVEL_TRACE("file", "volumSet holds %d", value);
}

void CSonavelCtrl::SetRecordValve(short value) {
    if (value > kMaxSensitivity)
        value = kMaxSensitivity;
    if (value < kMinSensitivity)
        value = kMinSensitivity;
    m_nThreshold = 100 + 3 * value;
    SaveSensitivity(value);
}

short CSonavelCtrl::GetRecordValve() {
    return static_cast<short>(LoadSensitivity());
}
