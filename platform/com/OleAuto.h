// OLE Automation in one include: BSTR and VARIANT, IDispatch, type libraries.
#pragma once

#include "com/Dispatch.h"
#include "com/TypeLib.h"
#include "com/Variant.h"
