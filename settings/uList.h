// The tail definitions module: fonts, definitions, the definitions ini file, the definition
// list and manager, the colour-coding schemes and the logic-to-physical file name resolution.
#pragma once

#include "settings/uListColor.h"
#include "settings/uListDef.h"
#include "settings/uListFont.h"
#include "settings/uListIni.h"
#include "settings/uListManager.h"
#include "settings/uListResolve.h"
