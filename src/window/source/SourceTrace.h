#pragma once
// The source selection's trace function (without a source location).
#include "base/Trace.h"

#define SOURCE_TRACE(...) ::qrn::TraceFormat("window", nullptr, 0, __VA_ARGS__)
