/*
 * Matches the method first and then the exact url string, so a POST to an overlong url gives
 * bad_method and a url of "/metrics?x=1" gives not_found.
 */
#include "status_route.h"

#include <cstring>

status_route route_of(const char* method, const char* url)
{
    if (method == nullptr || url == nullptr) return status_route::not_found;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return status_route::bad_method;
    if (std::strlen(url) > status_max_url) return status_route::too_long;
    if (std::strcmp(url, "/") == 0 || std::strcmp(url, "/index.html") == 0) return status_route::page;
    if (std::strcmp(url, "/metrics") == 0) return status_route::metrics;
    if (std::strcmp(url, "/api/status") == 0) return status_route::api;
    return status_route::not_found;
}
