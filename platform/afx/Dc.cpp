// CDC: its run-time class.
#include "afx/Dc.h"

IMPLEMENT_DYNAMIC(CDC, CObject)
