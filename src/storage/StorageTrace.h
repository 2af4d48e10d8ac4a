#pragma once
// The storage module's trace function (with the source file and line).
#include "base/Trace.h"

#define STORAGE_TRACE(...) ::qrn::TraceFormat("storage", __FILE__, __LINE__, __VA_ARGS__)
