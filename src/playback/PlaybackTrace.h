#pragma once
// The playback module's trace function (with the source file and line).
#include "base/Trace.h"

#define PLAYBACK_TRACE(...) ::qrn::TraceFormat("playback", __FILE__, __LINE__, __VA_ARGS__)
