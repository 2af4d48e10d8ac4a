#pragma once
// The trace function of the preferences: texts name the class and operation.
#include "base/Trace.h"

#define PREFS_TRACE(...) ::qrn::TraceFormat("prefs", nullptr, 0, __VA_ARGS__)
