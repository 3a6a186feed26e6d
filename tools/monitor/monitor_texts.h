// Version and date the monitor shows.
#pragma once

#include "qx_version.h"

inline constexpr const char* monitor_version = QX_VERSION_TEXT;
inline constexpr const char* monitor_date = QX_RELEASE_DATE;
