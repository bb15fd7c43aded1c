// A machine of its own for each test of SONAVEL.OCX: a fresh root, COM initialised on the
// test's thread, a UI service that keeps what it is asked to show, and the module's exports.
#pragma once

#include "com/Guid.h"
#include "com/Registry.h"
#include "support/TestRoot.h"
#include "win32/Module.h"
#include "win32/UiService.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

// Keeps every message box and dialog shown on any thread while it is installed. Boxes are
// answered at once with their default button; dialogs by onDialog (IDOK when unset).
class RecordingUi final : public platform::IUiService {
public:
    RecordingUi();
    ~RecordingUi() override;
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override;
    INT_PTR ShowDialog(const platform::DialogRequest& request) override;

    std::vector<ShownBox> boxes;
    std::vector<platform::DialogRequest> dialogs;
    std::function<INT_PTR(const platform::DialogRequest&)> onDialog;

private:
    platform::IUiService* m_previous;
};

class ModuleTest : public TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the module (once per test) and returns its export, failing the test when missing.
    template <class Fn> Fn Export(const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(ExportAddress(name)));
    }
    HRESULT Register() { return Export<HRESULT (*)()>("DllRegisterServer")(); }
    HRESULT Unregister() { return Export<HRESULT (*)()>("DllUnregisterServer")(); }
    HRESULT CanUnloadNow() { return Export<HRESULT (*)()>("DllCanUnloadNow")(); }
    HMODULE Module();
    // Drops the test's own load of the module (the next Export loads it again).
    void ReleaseModule();

    RecordingUi m_ui;

private:
    FARPROC ExportAddress(const char* name);
    HMODULE m_module = nullptr;
};

// The module's file as the registry names it.
std::string ModulePath();
// Whether SONAVEL.OCX is mapped into the process at the moment.
bool ModuleIsLoaded();

// HKEY_CLASSES_ROOT: whether a key exists, and a string value of a key (name null: default).
bool ClassesKeyExists(const std::string& path);
std::optional<std::string> ClassesValue(const std::string& path, const char* name = nullptr);
std::string ClsidKey(REFCLSID clsid);

} // namespace testsupport
