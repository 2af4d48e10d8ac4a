#pragma once
// The platform module's trace function (with the source file and line).
#include "base/Trace.h"

#define PLATFORM_TRACE(...) ::qrn::TraceFormat("platform", __FILE__, __LINE__, __VA_ARGS__)
