// CCmdTarget: the framework's COM object core. It carries the reference count, aggregation
// (an outer unknown and the inner, non-delegating IUnknown), and the interface map through
// which QueryInterface finds the interfaces the class implements as nested interface parts:
//
//     class CThing : public CCmdTarget {
//         BEGIN_INTERFACE_PART(Widget, IWidget)      // declares nested XWidget, m_xWidget
//             STDMETHOD(Spin)(int turns);
//         END_INTERFACE_PART(Widget)
//         DECLARE_INTERFACE_MAP()
//     };
//     BEGIN_INTERFACE_MAP(CThing, CCmdTarget)
//         INTERFACE_PART(CThing, IID_IWidget, Widget)
//     END_INTERFACE_MAP()
//     STDMETHODIMP CThing::XWidget::Spin(int turns) { METHOD_PROLOGUE_EX(CThing, Widget) ... }
//
// An interface part's AddRef, Release and QueryInterface are supplied by the macros and go to
// the object's External* members (so they delegate to the outer object when aggregated).
// Reference counts change atomically; everything else is used on the object's own thread.
#pragma once

#include "afx/Object.h"
#include "com/Unknwn.h"

#include <atomic>

class CCmdTarget;

struct AFX_INTERFACEMAP_ENTRY {
    const IID* piid; // null ends the map
    LPUNKNOWN (*pfnGetPart)(CCmdTarget* target);
};

struct AFX_INTERFACEMAP {
    const AFX_INTERFACEMAP* (*pfnGetBaseMap)(); // null for the root map
    const AFX_INTERFACEMAP_ENTRY* pEntry;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // A new object holds one reference, its creator's. The module state current at
    // construction is kept in m_pModuleState (METHOD_PROLOGUE_EX selects it again).
    CCmdTarget();
    ~CCmdTarget() override;

    // The non-delegating members: the object's own count and interfaces. QueryInterface
    // results are HRESULTs (S_OK or E_NOINTERFACE) returned as DWORD, AddRef'd on success.
    DWORD InternalAddRef();
    DWORD InternalRelease();
    DWORD InternalQueryInterface(const void* iid, LPVOID* ppvObj);
    // The delegating members: to the outer unknown when aggregated, else the Internal ones.
    DWORD ExternalAddRef();
    DWORD ExternalRelease();
    DWORD ExternalQueryInterface(const void* iid, LPVOID* ppvObj);

    // The object's identity: the outer unknown when aggregated, else its own IUnknown. No
    // reference is added.
    LPUNKNOWN GetControllingUnknown();
    // An interface of the object without adding a reference, or null. IID_IUnknown gives the
    // inner unknown when aggregated, else the first interface of the map (or the inner
    // unknown when the map is empty).
    LPUNKNOWN GetInterface(const void* iid);

    // First chance for a class to hand out an interface not in its map (no reference added).
    virtual LPUNKNOWN GetInterfaceHook(const void* iid);
    // Called when the last reference is released; deletes the object.
    virtual void OnFinalRelease();

    LONG GetRefCount() const { return m_dwRef.load(); }

    std::atomic<LONG> m_dwRef;
    LPUNKNOWN m_pOuterUnknown; // set by the factory before the first QueryInterface
    AFX_MODULE_STATE* m_pModuleState;

protected:
    static const AFX_INTERFACEMAP* GetThisInterfaceMap();
    virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;

private:
    friend class COleObjectFactory;

    class XInnerUnknown : public IUnknown {
    public:
        explicit XInnerUnknown(CCmdTarget* owner) : m_pOwner(owner) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        CCmdTarget* m_pOwner;
    } m_xInnerUnknown{this};

    // The module whose object count this object holds (objects made by a class factory).
    AFX_MODULE_STATE* m_pLockedModule = nullptr;

    static const AFX_INTERFACEMAP_ENTRY kNoEntries[];
    static const AFX_INTERFACEMAP kRootMap;
};

#define DECLARE_INTERFACE_MAP()                                                                    \
protected:                                                                                         \
    static const AFX_INTERFACEMAP_ENTRY _interfaceEntries[];                                       \
    static const AFX_INTERFACEMAP interfaceMap;                                                    \
    static const AFX_INTERFACEMAP* GetThisInterfaceMap();                                          \
    const AFX_INTERFACEMAP* GetInterfaceMap() const override;

#define BEGIN_INTERFACE_MAP(theClass, theBase)                                                     \
    const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap() {                                      \
        return &theClass::interfaceMap;                                                            \
    }                                                                                              \
    const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const {                                    \
        return &theClass::interfaceMap;                                                            \
    }                                                                                              \
    const AFX_INTERFACEMAP theClass::interfaceMap = {&theBase::GetThisInterfaceMap,                \
                                                     &theClass::_interfaceEntries[0]};             \
    const AFX_INTERFACEMAP_ENTRY theClass::_interfaceEntries[] = {

#define INTERFACE_PART(theClass, iid, localClass)                                                  \
    {&iid, [](CCmdTarget* target) -> LPUNKNOWN {                                                   \
         return &static_cast<theClass*>(target)->m_x##localClass;                                  \
     }},

#define END_INTERFACE_MAP()                                                                        \
    { nullptr, nullptr }                                                                           \
    }                                                                                              \
    ;

#define BEGIN_INTERFACE_PART(localClass, baseClass)                                                \
    class X##localClass : public baseClass {                                                       \
    public:                                                                                        \
        explicit X##localClass(CCmdTarget* owner) : m_pOwner(owner) {}                             \
        STDMETHOD_(ULONG, AddRef)() override { return m_pOwner->ExternalAddRef(); }                \
        STDMETHOD_(ULONG, Release)() override { return m_pOwner->ExternalRelease(); }              \
        STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {                               \
            return static_cast<HRESULT>(m_pOwner->ExternalQueryInterface(&iid, ppv));              \
        }                                                                                          \
        CCmdTarget* m_pOwner;

#define END_INTERFACE_PART(localClass)                                                             \
    }                                                                                              \
    m_x##localClass{this};                                                                         \
    friend class X##localClass;

// Inside a method of an interface part: pThis is the object that holds the part.
#define METHOD_PROLOGUE(theClass, localClass)                                                      \
    theClass* pThis = static_cast<theClass*>(m_pOwner);                                            \
    (void)pThis;

// The same, and the object's module state selected for the rest of the method.
#define METHOD_PROLOGUE_EX(theClass, localClass)                                                   \
    METHOD_PROLOGUE(theClass, localClass)                                                          \
    AFX_MANAGE_STATE(pThis->m_pModuleState);

#include "afx/ModuleState.h"
