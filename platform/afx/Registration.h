// Registration helpers behind a module's DllRegisterServer and DllUnregisterServer: the
// registry keys of a control class, of a property page class and of a type library. Texts
// (type names) come from the module's string resources; the server path is the module's file
// (GetModuleFileNameA). All return TRUE on success.
#pragma once

#include "afx/String.h"
#include "com/Guid.h"

// nRegFlags of AfxOleRegisterControlClass.
enum {
    afxRegDefault = 0x0000,
    afxRegInsertable = 0x0001,
    afxRegApartmentThreading = 0x0002,
};

// Writes, under HKEY_CLASSES_ROOT:
//   CLSID\{clsid} = type name (string idTypeName)
//     ProgID = progId;  InprocServer32 = module path, ThreadingModel = "Apartment" (with
//     afxRegApartmentThreading);  Control;  ToolboxBitmap32 = "path, idBitmap";
//     MiscStatus = "0", MiscStatus\1 = misc status in decimal;  TypeLib = {tlid};
//     Version = "major.minor";  Insertable (only with afxRegInsertable)
//   progId = type name;  progId\CLSID = {clsid};  progId\Insertable (with afxRegInsertable)
// FALSE when the type name string does not exist or a key cannot be written.
BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR progId,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor);

// CLSID\{clsid} = type name, and its InprocServer32 (apartment threading by default).
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE hInstance, REFCLSID clsid, UINT idTypeName,
                                     int nRegFlags = afxRegApartmentThreading);

// Removes CLSID\{clsid} with everything under it, and progId's key when progId is not null.
// Keys that do not exist count as removed.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCTSTR progId);

// Loads the type library of the module (its TYPELIB resource 1), or of `fileName` in the
// module's folder when given, checks that it is `tlid`, and registers it (RegisterTypeLib)
// with the module's path and the help directory.
BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, LPCTSTR fileName = nullptr,
                           LPCTSTR helpDir = nullptr);
// Unregisters version major.minor for lcid (UnRegisterTypeLib); with major 0, every version
// (the whole TypeLib\{tlid} key).
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor = 0, WORD wVerMinor = 0, LCID lcid = 0);

namespace platform {
// The registration of a plain in-process server class (the base factory's UpdateRegistry):
// CLSID\{clsid} = progId, with ProgID and InprocServer32 (module path, apartment threading),
// and progId\CLSID when progId is not null.
BOOL RegisterServerClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR progId);
} // namespace platform
