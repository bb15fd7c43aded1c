// The media graph in one include: media types, result and event codes, the filter, sample and
// transport interfaces, the filter mapper and the application's control interfaces.
#pragma once

#include "graph/Control.h"
#include "graph/EventCodes.h"
#include "graph/FilterInterfaces.h"
#include "graph/FilterMapper.h"
#include "graph/MediaTypes.h"
#include "graph/SampleInterfaces.h"
#include "graph/VfwErrors.h"
