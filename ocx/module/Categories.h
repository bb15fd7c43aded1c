// Component categories of the module's classes, through the standard category manager. Each
// function creates a manager of its own (CoCreateInstance of CLSID_StdComponentCategoriesMgr)
// and releases it before returning; it returns that creation's HRESULT when it fails, else the
// manager's result. Callable from any thread on which COM is usable.
#pragma once

#include "com/ComCat.h"

// Registers `catid` with `description` in locale 0x0409; the description is cut to 127
// characters.
HRESULT RegisterCategory(REFCATID catid, LPCOLESTR description);
// Marks `clsid` as implementing `catid`.
HRESULT AddClassToCategory(REFCLSID clsid, REFCATID catid);
// Removes that mark; the category itself stays registered.
HRESULT RemoveClassFromCategory(REFCLSID clsid, REFCATID catid);
