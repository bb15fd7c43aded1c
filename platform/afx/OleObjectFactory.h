// COleObjectFactory: the class factory of one class of a module. Factories are static objects
// of the module; each joins its module's list at construction (in construction order) and
// leaves it at destruction. A factory is the class object that DllGetClassObject hands out
// (AfxDllGetClassObject): it implements IClassFactory, creates objects of its run-time class,
// and counts them and its server locks in the module's state so that DllCanUnloadNow
// (AfxDllCanUnloadNow) answers S_OK only when no object lives and no lock is held.
//
// Creation failures never leave the factory as exceptions: an object whose constructor throws
// a framework exception makes CreateInstance return that exception's HRESULT
// (COleException::Process: a CFileException gives HRESULT_FROM_WIN32 of its system error),
// with the exception deleted and the object's memory freed; exhausted memory gives
// E_OUTOFMEMORY.
#pragma once

#include "afx/CmdTarget.h"
#include "com/ClassObject.h"

class COleObjectFactory : public CCmdTarget {
    DECLARE_DYNAMIC(COleObjectFactory)
public:
    // progId may be null; it is not copied (a string literal of the module).
    COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance,
                      LPCTSTR progId);
    ~COleObjectFactory() override;

    REFCLSID GetClassID() const { return m_clsid; }
    LPCTSTR GetProgID() const { return m_lpszProgID; }

    // Registers (TRUE) or unregisters (FALSE) the class. The base registers an in-process
    // server: CLSID\{clsid} with its ProgID and InprocServer32 (apartment threading), and the
    // ProgID's CLSID key; unregistering removes both.
    virtual BOOL UpdateRegistry(BOOL bRegister);
    // Calls UpdateRegistry of every factory of the current module, in list order, and stops at
    // the first that fails (FALSE).
    static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);

    // Makes the object: m_pRuntimeClass->CreateObject() must give a CCmdTarget. Null when the
    // memory is exhausted; exceptions of the constructor propagate.
    virtual CCmdTarget* OnCreateObject();

    // The next factory of the same module, or null.
    COleObjectFactory* GetNextFactory() const { return m_pNextFactory; }

    CLSID m_clsid;
    CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    LPCTSTR m_lpszProgID;

protected:
    BEGIN_INTERFACE_PART(ClassFactory, IClassFactory)
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppvObject) override;
    STDMETHOD(LockServer)(BOOL lock) override;
    END_INTERFACE_PART(ClassFactory)

    DECLARE_INTERFACE_MAP()

private:
    // The creation behind IClassFactory::CreateInstance.
    HRESULT CreateObjectFor(IUnknown* outer, REFIID riid, void** ppvObject);

    COleObjectFactory* m_pNextFactory = nullptr;
    AFX_MODULE_STATE* m_pFactoryState;
};

// The factory of the same class kind in the form controls declare (UpdateRegistry(BOOL)
// overridden per class).
typedef COleObjectFactory COleObjectFactoryEx;

// Declares, inside a class, its factory class `<class>Factory` (overriding UpdateRegistry),
// the static factory object `factory` and the class identifier `guid`.
#define DECLARE_OLECREATE_EX(class_name)                                                           \
public:                                                                                            \
    class class_name##Factory : public COleObjectFactoryEx {                                       \
    public:                                                                                        \
        class_name##Factory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance,       \
                            LPCTSTR progId)                                                        \
            : COleObjectFactoryEx(clsid, runtimeClass, multiInstance, progId) {}                   \
        BOOL UpdateRegistry(BOOL bRegister) override;                                              \
    };                                                                                             \
    friend class class_name##Factory;                                                              \
    static class_name##Factory factory;                                                            \
    static const GUID guid;

#define IMPLEMENT_OLECREATE_EX(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7,   \
                               b8)                                                                 \
    const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                   \
    class_name::class_name##Factory class_name::factory(                                           \
        class_name::guid, RUNTIME_CLASS(class_name), FALSE, external_name);

// The same with the base factory (no UpdateRegistry of the class's own).
#define DECLARE_OLECREATE(class_name)                                                              \
public:                                                                                            \
    static COleObjectFactory factory;                                                              \
    static const GUID guid;

#define IMPLEMENT_OLECREATE(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)  \
    const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                   \
    COleObjectFactory class_name::factory(class_name::guid, RUNTIME_CLASS(class_name), FALSE,      \
                                          external_name);

// Behind a module's DllGetClassObject: the factory of the current module serving `clsid`,
// queried for `riid` (CLASS_E_CLASSNOTAVAILABLE when there is none, or when the module's
// InitInstance failed).
HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv);
// Behind a module's DllCanUnloadNow: S_OK when the current module has no live object and no
// server lock, else S_FALSE.
HRESULT AfxDllCanUnloadNow();
