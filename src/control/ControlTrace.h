#pragma once
// The control module's trace function (without a source location).
#include "base/Trace.h"

#define CTRL_TRACE(...) ::qrn::TraceFormat("control", nullptr, 0, __VA_ARGS__)
