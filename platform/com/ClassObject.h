// Class objects: IClassFactory, CoGetClassObject and CoCreateInstance. Classes of the platform
// itself (the component category manager, the filter mapper, the filter graph) are registered
// in-process; every other class is found through the registry (CLSID\{...}\InprocServer32) and
// served by its module's DllGetClassObject.
#pragma once

#include "com/Unknwn.h"

SONAVEL_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);

struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppvObject) PURE;
    STDMETHOD(LockServer)(BOOL lock) PURE;

protected:
    ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);

extern "C" {
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv);
// Unloads each loaded in-process module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries(void);
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
}

namespace platform {
// Creates a new object of a built-in class: same contract as IClassFactory::CreateInstance.
typedef HRESULT (*BuiltinCreateFn)(IUnknown* outer, REFIID riid, void** ppv);
// Registers a class served by the platform itself (called from static initialisers of the
// platform library; later registrations of the same CLSID replace earlier ones).
void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create);
} // namespace platform
