// Type libraries: ITypeLib and ITypeInfo with their records and flags, loading a library from
// its description text, from a module's TYPELIB resource or through the registry, and
// registering it.
//
// A library here describes dispatch interfaces (methods and properties with their DISPIDs,
// parameter names and types) and creatable classes with their default and source interfaces.
// Its description is a small text language (see LoadTypeLibFromText); a module embeds that text
// as its resource of type "TYPELIB", id 1, and a stand-alone type library file holds it as is.
// Loaded libraries are immutable: every call may be made from any thread.
#pragma once

#include "com/Dispatch.h"

#include <cstddef>

#ifndef TYPE_E_WRONGTYPEKIND
#define TYPE_E_WRONGTYPEKIND ((HRESULT)0x8002802AL)
#endif
#ifndef TYPE_E_AMBIGUOUSNAME
#define TYPE_E_AMBIGUOUSNAME ((HRESULT)0x8002802CL)
#endif
#ifndef TYPE_E_NAMECONFLICT
#define TYPE_E_NAMECONFLICT ((HRESULT)0x8002802DL)
#endif
#ifndef TYPE_E_BADMODULEKIND
#define TYPE_E_BADMODULEKIND ((HRESULT)0x800288BDL)
#endif
#ifndef TYPE_E_DUPLICATEID
#define TYPE_E_DUPLICATEID ((HRESULT)0x800288C6L)
#endif

typedef DWORD HREFTYPE;

typedef enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 } SYSKIND;

typedef enum tagREGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 } REGKIND;

typedef enum tagTYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
    TKIND_MAX = 8
} TYPEKIND;

typedef enum tagFUNCKIND {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL = 1,
    FUNC_NONVIRTUAL = 2,
    FUNC_STATIC = 3,
    FUNC_DISPATCH = 4
} FUNCKIND;

typedef enum tagINVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum tagCALLCONV {
    CC_FASTCALL = 0,
    CC_CDECL = 1,
    CC_MSCPASCAL = 2,
    CC_PASCAL = CC_MSCPASCAL,
    CC_MACPASCAL = 3,
    CC_STDCALL = 4,
    CC_FPFASTCALL = 5,
    CC_SYSCALL = 6,
    CC_MPWCDECL = 7,
    CC_MPWPASCAL = 8,
    CC_MAX = 9
} CALLCONV;

typedef enum tagLIBFLAGS {
    LIBFLAG_FRESTRICTED = 0x1,
    LIBFLAG_FCONTROL = 0x2,
    LIBFLAG_FHIDDEN = 0x4,
    LIBFLAG_FHASDISKIMAGE = 0x8
} LIBFLAGS;

typedef enum tagTYPEFLAGS {
    TYPEFLAG_FAPPOBJECT = 0x1,
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FLICENSED = 0x4,
    TYPEFLAG_FPREDECLID = 0x8,
    TYPEFLAG_FHIDDEN = 0x10,
    TYPEFLAG_FCONTROL = 0x20,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FNONEXTENSIBLE = 0x80,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FRESTRICTED = 0x200,
    TYPEFLAG_FAGGREGATABLE = 0x400,
    TYPEFLAG_FREPLACEABLE = 0x800,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
    TYPEFLAG_FREVERSEBIND = 0x2000,
    TYPEFLAG_FPROXY = 0x4000
} TYPEFLAGS;

typedef enum tagFUNCFLAGS {
    FUNCFLAG_FRESTRICTED = 0x1,
    FUNCFLAG_FSOURCE = 0x2,
    FUNCFLAG_FBINDABLE = 0x4,
    FUNCFLAG_FREQUESTEDIT = 0x8,
    FUNCFLAG_FDISPLAYBIND = 0x10,
    FUNCFLAG_FDEFAULTBIND = 0x20,
    FUNCFLAG_FHIDDEN = 0x40,
    FUNCFLAG_FUSESGETLASTERROR = 0x80,
    FUNCFLAG_FDEFAULTCOLLELEM = 0x100,
    FUNCFLAG_FUIDEFAULT = 0x200,
    FUNCFLAG_FNONBROWSABLE = 0x400,
    FUNCFLAG_FREPLACEABLE = 0x800,
    FUNCFLAG_FIMMEDIATEBIND = 0x1000
} FUNCFLAGS;

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2
#define IMPLTYPEFLAG_FRESTRICTED 0x4
#define IMPLTYPEFLAG_FDEFAULTVTABLE 0x8

#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20
#define PARAMFLAG_FHASCUSTDATA 0x40

#define IDLFLAG_NONE PARAMFLAG_NONE
#define IDLFLAG_FIN PARAMFLAG_FIN
#define IDLFLAG_FOUT PARAMFLAG_FOUT
#define IDLFLAG_FLCID PARAMFLAG_FLCID
#define IDLFLAG_FRETVAL PARAMFLAG_FRETVAL

struct tagARRAYDESC;

typedef struct tagTYPEDESC {
    union {
        struct tagTYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY
        struct tagARRAYDESC* lpadesc; // VT_CARRAY
        HREFTYPE hreftype;            // VT_USERDEFINED
    };
    VARTYPE vt;
} TYPEDESC;

typedef struct tagIDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
} IDLDESC, *LPIDLDESC;

typedef struct tagPARAMDESCEX {
    ULONG cBytes;
    VARIANTARG varDefaultValue;
} PARAMDESCEX, *LPPARAMDESCEX;

typedef struct tagPARAMDESC {
    LPPARAMDESCEX pparamdescex;
    USHORT wParamFlags;
} PARAMDESC, *LPPARAMDESC;

typedef struct tagELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
} ELEMDESC, *LPELEMDESC;

typedef struct tagTYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
} TYPEATTR, *LPTYPEATTR;

typedef struct tagFUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
} FUNCDESC, *LPFUNCDESC;

typedef struct tagVARDESC VARDESC;

typedef struct tagTLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
} TLIBATTR, *LPTLIBATTR;

struct ITypeLib;
struct ITypeComp;

SONAVEL_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_ITypeComp, 0x00020403, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
// The universal marshaller registered as the proxy of every dispatch interface.
SONAVEL_DEFINE_GUID(CLSID_PSDispatch, 0x00020420, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);

// One type of a library. Records handed out (TYPEATTR, FUNCDESC) belong to the caller until it
// gives them back through the matching Release call; BSTRs handed out are the caller's to free.
// A type information holds a reference on its library.
struct ITypeInfo : public IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
    STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
    // The index-th function in the order the description declares them.
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) PURE;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) PURE;
    // The member's name followed by its parameter names.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) PURE;
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) PURE;
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) PURE;
    // Names compare without regard to case; the ids of further names are parameter positions.
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
    STDMETHOD(Invoke)
    (void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
     EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
    // MEMBERID_NIL describes the type itself. Any out-pointer may be null.
    STDMETHOD(GetDocumentation)
    (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
     BSTR* pBstrHelpFile) PURE;
    STDMETHOD(GetDllEntry)
    (MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) PURE;
    STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) PURE;
    STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, void** ppv) PURE;
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) PURE;
    STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) PURE;
    STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) PURE;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) PURE;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) PURE;

protected:
    ~ITypeInfo() = default;
};
typedef ITypeInfo* LPTYPEINFO;

struct ITypeLib : public IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) PURE;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) PURE;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) PURE;
    STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) PURE;
    STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
    // Index -1 describes the library itself. Any out-pointer may be null.
    STDMETHOD(GetDocumentation)
    (INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
     BSTR* pBstrHelpFile) PURE;
    // Whether a type or member has this name (without regard to case); on TRUE the buffer is
    // rewritten in the library's spelling.
    STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) PURE;
    STDMETHOD(FindName)
    (LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
     USHORT* pcFound) PURE;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) PURE;

protected:
    ~ITypeLib() = default;
};
typedef ITypeLib* LPTYPELIB;

extern "C" {
// Loads a library from a type library file (its description text) or from the TYPELIB
// resource of a module; "path\N" names resource N. TYPE_E_CANTLOADLIBRARY when there is no
// such file or resource; the description's own errors as LoadTypeLibFromText gives them.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib);
// The same; REGKIND_REGISTER also registers the library with the file's full path.
HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND regkind, ITypeLib** pptlib);
// Loads the registered library: the major version must match, the minor one be at least the
// one asked for (the highest such one wins). A locale falls back to its primary language and
// then to the neutral locale; the neutral locale (0) finds a library of any locale.
// TYPE_E_LIBNOTREGISTERED when none matches.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// The registered file of a library, found as LoadRegTypeLib finds it; the caller frees it.
HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                              BSTR* lpbstrPathName);
// Writes HKCR\TypeLib\{libid}\<major.minor> (its name, <lcid>\win32 = fullPath, FLAGS,
// HELPDIR) and HKCR\Interface\{iid} of each dispatch interface. TYPE_E_REGISTRYACCESS when the
// registry cannot be written.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes what RegisterTypeLib wrote for that version and locale (found as LoadRegTypeLib
// finds it), and the version and library keys once nothing else is registered under them.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);
}

namespace platform {

// Builds a library from its description: UTF-8 text, length bytes long (no terminator
// needed). On failure it prints "type library description, line N: what" on stderr and returns
// TYPE_E_INVDATAREAD for text that does not follow the language, TYPE_E_UNDEFINEDTYPE for an
// unknown type name, TYPE_E_WRONGTYPEKIND for a class where an interface is wanted,
// TYPE_E_NAMECONFLICT for two types of one name or GUID, TYPE_E_AMBIGUOUSNAME for two members
// or parameters of one name, TYPE_E_DUPLICATEID for two members with one DISPID.
//
// The language: // and /* */ comments; statements end with ';'; keywords are lower case; names
// are letters, digits and '_' and differ in more than case; strings are in double quotes with
// \" \\ \n \t as escapes.
//   library NAME {
//       uuid XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX;   (or in braces, or in parentheses)
//       version 1.0;  lcid 1033;  helpstring "...";  helpfile "...";  helpcontext N;
//       control;  hidden;  restricted;               (library flags)
//       dispinterface NAME {
//           uuid ...;  helpstring "...";  helpcontext N;  hidden;  restricted;
//           method DISPID NAME(TYPE PARAM, ...) RESULT;
//           propget DISPID NAME() TYPE;   propput DISPID NAME(TYPE value) void;
//       }
//       coclass NAME {
//           uuid ...;  helpstring "...";  helpcontext N;  control;  noncreatable;  hidden;
//           [default] [source] [restricted] dispinterface NAME;
//       }
//   }
// A DISPID is a number (-552, 0x10) or DISPID_VALUE, DISPID_NEWENUM, DISPID_ABOUTBOX and the
// other reserved names. A member may end with helpstring "...", helpcontext N, hidden and
// restricted before its ';'. TYPE is void (a result only), short, long, float, double, BSTR,
// VARIANT_BOOL, VARIANT, IDispatch*, IUnknown* or SCODE. A property's get and put share their
// name and DISPID; no other members may. A class may name interfaces declared after it.
// Functions keep the order in which they are declared.
HRESULT LoadTypeLibFromText(const char* text, size_t length, ITypeLib** lib);

} // namespace platform
