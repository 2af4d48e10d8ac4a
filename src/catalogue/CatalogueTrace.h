#pragma once
// The catalogue module's trace function (with the source file and line).
#include "base/Trace.h"

#define CATALOGUE_TRACE(...) ::qrn::TraceFormat("catalogue", __FILE__, __LINE__, __VA_ARGS__)
