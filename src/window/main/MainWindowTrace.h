#pragma once
// The main window logic's trace function.
#include "base/Trace.h"

#define MAINWINDOW_TRACE(...) ::qrn::TraceFormat("mainwindow", nullptr, 0, __VA_ARGS__)
