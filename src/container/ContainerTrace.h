#pragma once
// The container module's trace function (with the source file and line).
#include "base/Trace.h"

#define CONTAINER_TRACE(...) ::qrn::TraceFormat("container", __FILE__, __LINE__, __VA_ARGS__)
