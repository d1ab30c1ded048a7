// The utility library: include this header for all of it.
#pragma once

#include "util/VantuCrc.h"
#include "util/VantuDates.h"
#include "util/VantuFiles.h"
#include "util/VantuLists.h"
#include "util/VantuLog.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"
#include "util/VantuTypes.h"
