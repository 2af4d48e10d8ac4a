#pragma once
// The skin layout's trace function.
#include "base/Trace.h"

#define LAYOUT_TRACE(...) ::qrn::TraceFormat("layout", nullptr, 0, __VA_ARGS__)
