// errorDebug.log: one time-stamped line per failure that neither the page nor the user sees.
#include "control/SonavelCtrl.h"

#include "win32/Crt.h"
#include "win32/Time.h"

namespace {

// A log larger than this is emptied before the next line.
const long kLogSizeLimit = 1000000;

} // namespace

void CSonavelCtrl::WriteErrorLog(const char* message) {
    CString path = CString(m_pszBaseDir) + "/errorDebug.log";
    FILE* file = platform::crt::fopen(path, "a");
    if (!file)
        return;
    std::fseek(file, 0, SEEK_END);
    if (std::ftell(file) > kLogSizeLimit) {
        std::fclose(file);
        file = platform::crt::fopen(path, "w");
        if (!file)
            return;
    }
    char date[9];
    char time[9];
    _strdate(date);
    _strtime(time);
    std::fprintf(file, "%s %s\t%s\n", date, time, message);
    std::fclose(file);
}
