/*
 * Answers questions about one type from the records its library holds. A CTypeInfo stores just the
 * library and an index, and Type() looks the record up on each call. Members are found by id
 * through FindFunc or by name in GetIDsOfNames, whose first id is the one Invoke takes to reach a
 * live object. References between types are indices into the same library, which GetRefTypeInfo
 * turns back into type information. TYPEATTR and FUNCDESC records are single task-memory blocks,
 * freed by the matching Release call.
 */
#include "com/TypeInfo.h"

#include "com/ClassObject.h"
#include "com/TaskMem.h"
#include "com/TypeLibrary.h"

#include <cstring>

namespace platform {

namespace {

// The methods of IDispatch: the virtual table every dispatch interface has.
constexpr WORD kDispatchVtableSize = 7 * sizeof(void*);

// The low four DISPATCH_ bits have the same values as INVOKEKIND. Several may be set at once:
// method and property get together give 3, which is a mask rather than one enumerator.
INVOKEKIND InvokeKindOf(WORD dispatchFlags) {
    return static_cast<INVOKEKIND>(dispatchFlags & 0xF);
}

} // namespace

CTypeInfo::CTypeInfo(CTypeLibrary* library, UINT index) : m_library(library), m_index(index) {}

// The index is not checked here, so it has to be valid from construction on.
const TypeLibType& CTypeInfo::Type() const {
    return m_library->Data().types[m_index];
}

// A property's get and put share an id, so the one declared first is returned. Callers that care
// about the kind of access must scan the functions themselves, as Invoke does.
const TypeLibFunc* CTypeInfo::FindFunc(MEMBERID memid) const {
    for (const TypeLibFunc& f : Type().funcs) {
        if (f.memid == memid)
            return &f;
    }
    return nullptr;
}

STDMETHODIMP CTypeInfo::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
        *ppv = static_cast<ITypeInfo*>(this);
        // The reference handed out keeps the whole library alive, and this object with it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTypeInfo::AddRef() {
    // The value returned is the library's count, so it covers references to the library and to its
    // other types as well.
    return m_library->AddRef();
}

STDMETHODIMP_(ULONG) CTypeInfo::Release() {
    return m_library->Release();
}

STDMETHODIMP CTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr)
        return E_INVALIDARG;
    auto* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
    *ppTypeAttr = attr;
    if (!attr)
        return E_OUTOFMEMORY;
    // Fields not set below stay zero, among them cVars, the version numbers and lpstrSchema.
    std::memset(attr, 0, sizeof *attr);
    const TypeLibType& type = Type();
    attr->guid = type.guid;
    attr->lcid = m_library->Data().lcid;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->cbSizeInstance = sizeof(void*);
    attr->typekind = type.kind;
    attr->cFuncs = static_cast<WORD>(type.funcs.size());
    attr->cImplTypes = static_cast<WORD>(type.impls.size());
    // Seven slots: three of IUnknown and four of IDispatch, 56 bytes with 8-byte pointers. The
    // interface's own methods add none, as they are reached through Invoke.
    attr->cbSizeVft = type.kind == TKIND_DISPATCH ? kDispatchVtableSize : 0;
    attr->cbAlignment = alignof(void*);
    attr->wTypeFlags = type.flags;
    attr->tdescAlias.vt = VT_EMPTY;
    return S_OK;
}

// The out-pointer is cleared before the refusal, so a caller that ignores the result does not use
// a stale pointer.
STDMETHODIMP CTypeInfo::GetTypeComp(ITypeComp** ppTComp) {
    if (ppTComp)
        *ppTComp = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
    if (!ppFuncDesc)
        return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    const TypeLibType& type = Type();
    if (index >= type.funcs.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const TypeLibFunc& func = type.funcs[index];
    // One block: the record, then its parameters' descriptions.
    size_t size = sizeof(FUNCDESC) + func.params.size() * sizeof(ELEMDESC);
    // One allocation lets ReleaseFuncDesc free everything with one call. The array may start right
    // behind the record because FUNCDESC itself contains an ELEMDESC, so its size is a multiple of
    // that type's alignment.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    auto* desc = reinterpret_cast<FUNCDESC*>(block);
    auto* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    for (size_t i = 0; i < func.params.size(); ++i) {
        params[i].tdesc.vt = func.params[i].vt;
        params[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
    desc->memid = func.memid;
    desc->lprgscode = nullptr;
    // Without parameters the array address would be the end of the block, so null is given
    // instead.
    desc->lprgelemdescParam = func.params.empty() ? nullptr : params;
    desc->funckind = FUNC_DISPATCH;
    desc->invkind = func.invkind;
    desc->callconv = CC_STDCALL;
    desc->cParams = static_cast<SHORT>(func.params.size());
    desc->cParamsOpt = 0;
    desc->oVft = 0;
    desc->cScodes = 0;
    desc->elemdescFunc.tdesc.vt = func.result;
    desc->wFuncFlags = func.flags;
    *ppFuncDesc = desc;
    return S_OK;
}

STDMETHODIMP CTypeInfo::GetVarDesc(UINT, VARDESC** ppVarDesc) {
    if (!ppVarDesc)
        return E_INVALIDARG;
    *ppVarDesc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND; // the types described here have no variables
}

STDMETHODIMP CTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
    // A null array is accepted when cMaxNames is 0; the call then succeeds with a count of 0 if
    // the member exists.
    if (!pcNames || (cMaxNames && !rgBstrNames))
        return E_INVALIDARG;
    *pcNames = 0;
    const TypeLibFunc* func = FindFunc(memid);
    if (!func)
        return TYPE_E_ELEMENTNOTFOUND;
    std::vector<const std::u16string*> names{&func->name};
    for (const TypeLibParam& p : func->params)
        names.push_back(&p.name);
    UINT count = 0;
    // Stops at the shorter of the two lengths: for a method with two parameters and cMaxNames 2,
    // the caller gets the method's name and the first parameter's.
    for (; count < cMaxNames && count < names.size(); ++count) {
        if (!MakeBstr(*names[count], &rgBstrNames[count])) {
            // count is the index that failed, so the strings below it are freed, last first.
            // *pcNames is still 0, and the array entries must not be used.
            while (count > 0)
                SysFreeString(rgBstrNames[--count]);
            return E_OUTOFMEMORY;
        }
    }
    *pcNames = count;
    return S_OK;
}

// The handle given out is the implemented interface's index in the library, the form
// GetRefTypeInfo expects.
STDMETHODIMP CTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (!pRefType)
        return E_INVALIDARG;
    const TypeLibType& type = Type();
    if (index >= type.impls.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = type.impls[index].type;
    return S_OK;
}

STDMETHODIMP CTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (!pImplTypeFlags)
        return E_INVALIDARG;
    const TypeLibType& type = Type();
    if (index >= type.impls.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = type.impls[index].flags;
    return S_OK;
}

STDMETHODIMP CTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
    if (!rgszNames || !pMemId)
        return E_INVALIDARG;
    if (cNames == 0)
        return S_OK;
    // MEMBERID_NIL marks a name as not found; the check after the search relies on it. Parameter
    // positions start at 0, so they cannot be mistaken for it.
    for (UINT i = 0; i < cNames; ++i)
        pMemId[i] = MEMBERID_NIL;
    if (!rgszNames[0])
        return DISP_E_UNKNOWNNAME;
    // A property's get and put share a name and an id; their parameters may differ.
    std::vector<const TypeLibFunc*> members;
    for (const TypeLibFunc& f : Type().funcs) {
        if (SameName(f.name, rgszNames[0]))
            members.push_back(&f);
    }
    if (members.empty())
        return DISP_E_UNKNOWNNAME;
    pMemId[0] = members.front()->memid;
    HRESULT hr = S_OK;
    // For a method Move(x, y), the names Move, y, z give its id, 1 and MEMBERID_NIL, and the call
    // returns DISP_E_UNKNOWNNAME. Ids that were found stay filled in, and a null name counts as
    // unknown.
    for (UINT i = 1; i < cNames; ++i) {
        // Members are tried in declaration order, and the first with a matching parameter decides
        // the position.
        for (const TypeLibFunc* f : members) {
            for (size_t p = 0; rgszNames[i] && p < f->params.size(); ++p) {
                if (SameName(f->params[p].name, rgszNames[i])) {
                    pMemId[i] = static_cast<MEMBERID>(p);
                    break;
                }
            }
            if (pMemId[i] != MEMBERID_NIL)
                break;
        }
        if (pMemId[i] == MEMBERID_NIL)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

STDMETHODIMP CTypeInfo::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags,
                               DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                               UINT* puArgErr) {
    if (!pvInstance || !pDispParams)
        return E_INVALIDARG;
    if (Type().kind != TKIND_DISPATCH)
        return TYPE_E_WRONGTYPEKIND;
    // A dispatch interface is invoked through the object's own IDispatch.
    bool known = false;
    // Every function is looked at, since FindFunc would stop at a property's get when the put is
    // wanted. Flags of 3 match a property get, because 2 & 3 is not zero.
    for (const TypeLibFunc& f : Type().funcs)
        known = known || (f.memid == memid && (f.invkind & InvokeKindOf(wFlags)));
    if (!known)
        return DISP_E_MEMBERNOTFOUND;
    // The cast from void* adjusts nothing, so pvInstance must be the object's IDispatch pointer
    // itself, not a pointer to another of its interfaces.
    auto* object = static_cast<IDispatch*>(pvInstance);
    // The object receives wFlags unmasked and its result is returned as is. IID_NULL is what
    // IDispatch::Invoke requires for its reserved argument.
    return object->Invoke(memid, IID_NULL, m_library->Data().lcid, wFlags, pDispParams, pVarResult,
                          pExcepInfo, puArgErr);
}

STDMETHODIMP CTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                         DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    // The help file belongs to the library, so types and members share it; name, help string and
    // context are their own.
    const std::u16string& helpFile = m_library->Data().helpFile;
    if (memid == MEMBERID_NIL) {
        const TypeLibType& type = Type();
        return GiveDocumentation(type.name, type.helpString, type.helpContext, helpFile, pBstrName,
                                 pBstrDocString, pdwHelpContext, pBstrHelpFile);
    }
    // For a property, the text comes from whichever accessor is declared first.
    const TypeLibFunc* func = FindFunc(memid);
    if (!func)
        return TYPE_E_ELEMENTNOTFOUND;
    return GiveDocumentation(func->name, func->helpString, func->helpContext, helpFile, pBstrName,
                             pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

STDMETHODIMP CTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                    WORD* pwOrdinal) {
    if (pBstrDllName)
        *pBstrDllName = nullptr;
    if (pBstrName)
        *pBstrName = nullptr;
    if (pwOrdinal)
        *pwOrdinal = 0;
    return TYPE_E_BADMODULEKIND; // only module types have entry points
}

STDMETHODIMP CTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    // Handles are accepted only if this type lists them: a valid index of some unrelated type in
    // the library is still refused.
    for (const TypeLibImpl& impl : Type().impls) {
        if (impl.type == hRefType)
            return m_library->GetTypeInfo(impl.type, ppTInfo);
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP CTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return TYPE_E_BADMODULEKIND;
}

STDMETHODIMP CTypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) {
    if (!ppvObj)
        return E_INVALIDARG;
    *ppvObj = nullptr;
    // Only a class has a GUID that can be created; for an interface it is an IID.
    if (Type().kind != TKIND_COCLASS)
        return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(Type().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

STDMETHODIMP CTypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
    if (!pBstrMops)
        return E_INVALIDARG;
    *pBstrMops = nullptr;
    // A null BSTR stands for the empty string, so this is a success with no text. The member id is
    // not looked up.
    return S_OK;
}

STDMETHODIMP CTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (!ppTLib)
        return E_INVALIDARG;
    *ppTLib = m_library;
    // This reference is the caller's to release, separate from the one it holds through the type
    // information.
    m_library->AddRef();
    if (pIndex)
        *pIndex = m_index;
    return S_OK;
}

STDMETHODIMP_(void) CTypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) {
    CoTaskMemFree(pTypeAttr);
}

STDMETHODIMP_(void) CTypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) {
    // Frees the parameter array too, since it lies in the same block. Null is ignored by
    // CoTaskMemFree.
    CoTaskMemFree(pFuncDesc);
}

// Nothing to free: GetVarDesc hands out no record.
STDMETHODIMP_(void) CTypeInfo::ReleaseVarDesc(VARDESC*) {}

} // namespace platform
