// The voice sensitivity: volumSet holds it as one digit, m_nThreshold uses it.
#include "control/SonavelCtrl.h"

#include "win32/Crt.h"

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
    CStdioFile file(VolumSetPath(m_pszBaseDir),
                    CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    CString text;
    text.Format("%d\n", value);
    file.WriteString(text);
    file.Close();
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
