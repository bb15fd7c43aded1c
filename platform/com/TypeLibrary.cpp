/*
 * Answers ITypeLib queries from a description that stays fixed after construction.
 * CreateTypeLibrary moves the data in and hands back the first reference; the constructor then
 * builds one type information per entry, so an index means the same type in m_data.types and in
 * m_infos. Lookups by position, GUID or name search m_data and return the object at that index in
 * m_infos. Handing one out calls AddRef on the library itself, because the count is shared.
 * Documentation text leaves as fresh BSTRs made by GiveDocumentation.
 */
#include "com/TypeLibrary.h"

#include "com/TaskMem.h"
#include "com/TypeInfo.h"

#include <new>

namespace platform {

// Ignores case for A to Z only; other characters must match exactly. With a = "Foo", b = "Fo"
// fails at i = 2 on its terminator, before anything beyond it is read, and b = "Food" gets through
// the loop but fails the last test because b[3] is 'd'.
bool SameName(const std::u16string& a, const OLECHAR* b) {
    auto fold = [](OLECHAR c) { return c >= u'A' && c <= u'Z' ? OLECHAR(c - u'A' + u'a') : c; };
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (!b[i] || fold(a[i]) != fold(b[i]))
            return false;
    }
    return b[i] == 0;
}

// Returns false only when allocation fails. Empty text succeeds with a null BSTR, which COM treats
// as an empty string, so callers must test the result and not the pointer.
bool MakeBstr(const std::u16string& text, BSTR* out) {
    *out = nullptr;
    if (text.empty())
        return true;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr;
}

HRESULT GiveDocumentation(const std::u16string& name, const std::u16string& doc, DWORD helpContext,
                          const std::u16string& helpFile, BSTR* pName, BSTR* pDoc,
                          DWORD* pHelpContext, BSTR* pHelpFile) {
    // The copies are gathered here first, so a failure partway leaves the caller's pointers
    // unwritten.
    BSTR made[3] = {nullptr, nullptr, nullptr};
    if ((pName && !MakeBstr(name, &made[0])) || (pDoc && !MakeBstr(doc, &made[1])) ||
        (pHelpFile && !MakeBstr(helpFile, &made[2]))) {
        // Entries not made yet are still null, which SysFreeString ignores.
        for (BSTR b : made)
            SysFreeString(b);
        return E_OUTOFMEMORY;
    }
    if (pName)
        *pName = made[0];
    if (pDoc)
        *pDoc = made[1];
    if (pHelpContext)
        *pHelpContext = helpContext;
    if (pHelpFile)
        *pHelpFile = made[2];
    return S_OK;
}

HRESULT CreateTypeLibrary(TypeLibData data, ITypeLib** lib) {
    try {
        *lib = new CTypeLibrary(std::move(data));
        return S_OK;
    } catch (const std::bad_alloc&) {
        *lib = nullptr;
        return E_OUTOFMEMORY;
    }
}

CTypeLibrary::CTypeLibrary(TypeLibData data) : m_data(std::move(data)) {
    // The parameter has been moved from by now, so the body must read m_data.
    m_infos.reserve(m_data.types.size());
    for (UINT i = 0; i < m_data.types.size(); ++i)
        m_infos.push_back(std::make_unique<CTypeInfo>(this, i));
}

// Defined here because unique_ptr needs the complete CTypeInfo to delete it, and the header only
// forward-declares that class.
CTypeLibrary::~CTypeLibrary() = default;

STDMETHODIMP CTypeLibrary::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
        *ppv = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTypeLibrary::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CTypeLibrary::Release() {
    // Kept in a local because m_refs is gone after the delete.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP_(UINT) CTypeLibrary::GetTypeInfoCount() {
    return static_cast<UINT>(m_data.types.size());
}

STDMETHODIMP CTypeLibrary::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= m_infos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = m_infos[index].get();
    // This reference on the library is the one the caller later gives up through the returned type
    // information.
    AddRef();
    return S_OK;
}

STDMETHODIMP CTypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
    if (!pTKind)
        return E_INVALIDARG;
    if (index >= m_data.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = m_data.types[index].kind;
    return S_OK;
}

STDMETHODIMP CTypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
    if (!ppTinfo)
        return E_INVALIDARG;
    *ppTinfo = nullptr;
    for (UINT i = 0; i < m_data.types.size(); ++i) {
        if (m_data.types[i].guid == guid)
            return GetTypeInfo(i, ppTinfo);
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP CTypeLibrary::GetLibAttr(TLIBATTR** ppTLibAttr) {
    if (!ppTLibAttr)
        return E_INVALIDARG;
    // The caller owns this block and hands it back through ReleaseTLibAttr, which frees it with
    // the matching allocator.
    auto* attr = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    *ppTLibAttr = attr;
    if (!attr)
        return E_OUTOFMEMORY;
    attr->guid = m_data.guid;
    attr->lcid = m_data.lcid;
    attr->syskind = m_data.syskind;
    attr->wMajorVerNum = m_data.majorVersion;
    attr->wMinorVerNum = m_data.minorVersion;
    attr->wLibFlags = m_data.flags;
    return S_OK;
}

STDMETHODIMP CTypeLibrary::GetTypeComp(ITypeComp** ppTComp) {
    if (ppTComp)
        *ppTComp = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTypeLibrary::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                            DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    // Index -1 means the library itself, so it must be handled before negative indexes are
    // rejected.
    if (index == -1)
        return GiveDocumentation(m_data.name, m_data.helpString, m_data.helpContext,
                                 m_data.helpFile, pBstrName, pBstrDocString, pdwHelpContext,
                                 pBstrHelpFile);
    if (index < 0 || static_cast<size_t>(index) >= m_infos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    return m_infos[index]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString, pdwHelpContext,
                                            pBstrHelpFile);
}

STDMETHODIMP CTypeLibrary::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
    if (!szNameBuf || !pfName)
        return E_INVALIDARG;
    *pfName = FALSE;
    const std::u16string* found = nullptr;
    for (const TypeLibType& type : m_data.types) {
        if (SameName(type.name, szNameBuf))
            found = &type.name;
        // Functions are searched only if the type's own name did not match; the first hit in
        // declaration order wins.
        for (size_t f = 0; !found && f < type.funcs.size(); ++f) {
            if (SameName(type.funcs[f].name, szNameBuf))
                found = &type.funcs[f].name;
        }
        if (found)
            break;
    }
    if (found) {
        // Writes back the declared spelling, so "getitem" becomes "GetItem". The match guarantees
        // equal length, so the buffer is large enough and its terminator stays in place.
        found->copy(szNameBuf, found->size());
        *pfName = TRUE;
    }
    return S_OK;
}

STDMETHODIMP CTypeLibrary::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo,
                                    MEMBERID* rgMemId, USHORT* pcFound) {
    if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound)
        return E_INVALIDARG;
    // On entry *pcFound is the capacity of both arrays, on return the number filled. With room for
    // 2 and three matching types, the loop stops after the second.
    USHORT wanted = *pcFound;
    USHORT found = 0;
    for (UINT i = 0; i < m_data.types.size() && found < wanted; ++i) {
        const TypeLibType& type = m_data.types[i];
        // Stays MEMBERID_NIL when the type's own name matches; a function match replaces it. A
        // type yields at most one entry.
        MEMBERID memid = MEMBERID_NIL;
        bool match = SameName(type.name, szNameBuf);
        for (size_t f = 0; !match && f < type.funcs.size(); ++f) {
            if (SameName(type.funcs[f].name, szNameBuf)) {
                match = true;
                memid = type.funcs[f].memid;
            }
        }
        if (match) {
            ppTInfo[found] = m_infos[i].get();
            AddRef();
            rgMemId[found] = memid;
            ++found;
        }
    }
    *pcFound = found;
    return S_OK;
}

STDMETHODIMP_(void) CTypeLibrary::ReleaseTLibAttr(TLIBATTR* pTLibAttr) {
    CoTaskMemFree(pTLibAttr);
}

} // namespace platform
