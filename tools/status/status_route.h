// Which answer a request gets, from its method and path alone.
#pragma once

enum class status_route { page, metrics, api, not_found, bad_method, too_long };

inline constexpr unsigned status_max_url = 2048;

status_route route_of(const char* method, const char* url);
