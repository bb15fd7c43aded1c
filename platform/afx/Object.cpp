/*
 * Answers type questions by walking the chain of base-class pointers, and finds classes by name in
 * the current module's list. AFX_CLASSINIT objects fill that list during static construction, so
 * the module's state must already be selected then.
 */
#include "afx/Object.h"

#include "afx/ModuleState.h"

#include <cstring>

// The null base pointer is what ends the walk in IsDerivedFrom.
CRuntimeClass CObject::classCObject = {
    "CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return &CObject::classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
        if (c == base)
            return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR className) {
    if (!className)
        return nullptr;
    for (CRuntimeClass* c = AfxGetModuleState()->m_pFirstClass; c; c = c->m_pNextClass) {
        if (std::strcmp(c->m_lpszClassName, className) == 0)
            return c;
    }
    return nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* newClass) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // Adding at the front means FromName finds the newest of two classes with equal names.
    newClass->m_pNextClass = state->m_pFirstClass;
    state->m_pFirstClass = newClass;
}
