// The COM core in one include: GUIDs, IUnknown, apartments, task memory, non-throwing
// allocation, class objects, the registry and component categories.
#pragma once

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/ComCat.h"
#include "com/ComInit.h"
#include "com/Guid.h"
#include "com/Registry.h"
#include "com/TaskMem.h"
#include "com/Unknwn.h"
