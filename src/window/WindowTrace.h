#pragma once
// The window logic's trace function (without a source location).
#include "base/Trace.h"

#define WINDOW_TRACE(...) ::qrn::TraceFormat("window", nullptr, 0, __VA_ARGS__)
