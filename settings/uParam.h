// The process-wide settings module: file locations, command-line switches, option tables
// and the global parameters.
#pragma once

#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
