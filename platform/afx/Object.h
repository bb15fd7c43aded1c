// CObject and run-time classes: every framework class can name its class at run time, and
// classes declared DYNCREATE can be created from their CRuntimeClass (the class factories do).
#pragma once

#include "afx/String.h"
#include "com/Alloc.h"
#include "win32/Types.h"

class CObject;
struct AFX_MODULE_STATE;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)(); // null for classes that cannot be created dynamically
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass; // the module's list of classes (AFX_CLASSINIT)

    // A new object allocated with `new (platform::nothrow)`: null when memory is exhausted or
    // the class is not creatable. An exception thrown by the constructor propagates to the
    // caller, with the memory already freed.
    CObject* CreateObject();
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // A class registered (AFX_CLASSINIT) in the current module, or null.
    static CRuntimeClass* FromName(LPCSTR className);
};

// Links a run-time class into the current module's class list during static initialisation.
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* newClass);
};

class CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    virtual void AssertValid() const {}

    static CRuntimeClass classCObject;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static CRuntimeClass class##class_name;                                                        \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                       \
    CRuntimeClass class_name::class##class_name = {#class_name,                                    \
                                                   static_cast<int>(sizeof(class class_name)),     \
                                                   wSchema,                                        \
                                                   pfnNew,                                         \
                                                   RUNTIME_CLASS(base_class_name),                 \
                                                   nullptr};                                       \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));                      \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                          \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() {                                                          \
        return new (platform::nothrow) class_name;                                                 \
    }                                                                                              \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)
