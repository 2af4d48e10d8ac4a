#pragma once
// The jobs module's trace function (with the source file and line).
#include "base/Trace.h"

#define JOBS_TRACE(...) ::qrn::TraceFormat("jobs", __FILE__, __LINE__, __VA_ARGS__)
