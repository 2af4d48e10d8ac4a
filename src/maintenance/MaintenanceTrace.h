#pragma once
// The maintenance module's trace function (without a source location).
#include "base/Trace.h"

#define MAINTENANCE_TRACE(...) ::qrn::TraceFormat("maintenance", nullptr, 0, __VA_ARGS__)
