#pragma once

#include "Unit_Lang.h"

// Adds the built-in entries to List, in their fixed order.
void AddBuiltinTextsTo(TLangList &List);
