// IServiceProvider: services reached through an object by service identifier.
#pragma once

#include "com/Unknwn.h"

SONAVEL_DEFINE_GUID(IID_IServiceProvider, 0x6D5140C1, 0x7436, 0x11CE, 0x80, 0x34, 0x00, 0xAA, 0x00,
                    0x60, 0x09, 0xFA);

struct IServiceProvider : public IUnknown {
    // The interface riid of the service guidService: S_OK with a counted reference in *ppv, or
    // a failure (E_NOINTERFACE for an unknown service or interface) with *ppv null.
    STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppv) PURE;

protected:
    ~IServiceProvider() = default;
};
