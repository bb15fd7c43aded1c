// A fixture that loads the control's test module on the test's own machine root and creates
// controls through its class factory, with helpers to call them by name or DISPID, to reach
// their state and to read and write the files of the base data directory.
#pragma once

#include "SonavelTestModule.h"
#include "TestBrowser.h"
#include "com/ComInit.h"
#include "control/SonavelCtrl.h"
#include "support/TestRoot.h"

#include <string>
#include <vector>

namespace testsupport {

// Owned VARIANTs for arguments (the call clears them).
VARIANT Arg(const char16_t* text);
VARIANT Arg(const std::u16string& text);
VARIANT Arg(short value);

// One line of errorDebug.log.
struct LogLine {
    std::string date; // MM/DD/YY
    std::string time; // HH:MM:SS
    std::string message;
};
// Splits log text into its lines; false when any of it is not "MM/DD/YY HH:MM:SS", a tab, a
// message and CR LF.
bool ParseLog(const std::string& text, std::vector<LogLine>* lines);

class SonavelTest : public TempRootTest {
public:
    // Calls a method by name with arguments in declared order (cleared afterwards).
    static HRESULT Call(IDispatch* control, const char16_t* name, std::vector<VARIANT> args = {},
                        VARIANT* result = nullptr, EXCEPINFO* info = nullptr);
    // The VT_I2 result of a method without arguments.
    static short CallShort(IDispatch* control, const char16_t* name);

protected:
    void SetUp() override;
    void TearDown() override;

    // A new control from the module's class factory; null (and *result the factory's failure)
    // when the creation fails. The fixture releases it at the end of the test.
    IDispatch* Create(HRESULT* result = nullptr);
    // The control's state.
    CSonavelCtrl* Ctrl(IDispatch* control) const { return m_controlOf(control); }
    // Gives the control a client site (null takes it away).
    void SetSite(IDispatch* control, IOleClientSite* site);

    // The Linux path of a file in the base data directory "C:/Pelorant".
    std::string DataPath(const std::string& name) const {
        return RootPath("drive_c/Pelorant/" + name);
    }
    // Makes the base data directory (it exists only after a control made it).
    void MakeDataDir() const;
    std::string ReadData(const std::string& name) const { return ReadFileBytes(DataPath(name)); }
    void WriteData(const std::string& name, const std::string& bytes) const;

    HRESULT CanUnloadNow() const { return m_canUnloadNow(); }
    HMODULE Module() const { return m_module; }

private:
    HMODULE m_module = nullptr;
    LPFNGETCLASSOBJECT m_getClassObject = nullptr;
    LPFNCANUNLOADNOW m_canUnloadNow = nullptr;
    SonavelTestControlFn m_controlOf = nullptr;
    std::vector<IDispatch*> m_controls;
};

} // namespace testsupport
