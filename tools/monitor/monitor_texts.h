// Version and date the monitor shows.
#pragma once

inline constexpr const char* monitor_version = "V 5.1.5";
inline constexpr const char* monitor_date = "16.01.2023";
