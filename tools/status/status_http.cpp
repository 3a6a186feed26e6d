/*
 * Answers HTTP requests through libmicrohttpd from the server list that the caller owns.
 * http_start binds the address and registers on_request, but starts no thread, so requests are
 * handled inside http_serve, in the caller's thread. Metrics and JSON sample all servers afresh
 * before rendering, while the page is a constant text. The list must outlive the daemon, which
 * ends with http_stop.
 */
#include "status_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "status_page.h"
#include "status_render.h"
#include "status_route.h"

namespace {

// What is not listed is refused by default-src 'none'. The page may run its inline script and
// style and connect to its own origin; an image or an outside script added to it would not load
// until this allows it.
constexpr const char* page_policy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

MHD_Result answer(MHD_Connection* c, unsigned code, const std::string& body, const char* type)
{
    // The body is often a temporary string that is gone before the library sends it, hence the
    // copy.
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (r == nullptr) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", type);
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    if (code == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(r, "Allow", "GET, HEAD");
    // Compares the 9 characters of "text/html", so the charset that follows does not matter.
    if (std::strncmp(type, "text/html", 9) == 0) MHD_add_response_header(r, "Content-Security-Policy", page_policy);
    const MHD_Result q = MHD_queue_response(c, code, r);
    // The queued response holds a reference of its own; this drops ours, also when queueing
    // failed.
    MHD_destroy_response(r);
    return q;
}

void sample_all(std::vector<server_watch>& servers)
{
    // One time for all servers, so the samples of one request share a stamp.
    const int64_t now = wall_ms();
    for (server_watch& w : servers) watch_refresh(w, sample_server(w.conf.rc_file), now);
}

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                      const char*, size_t* upload_size, void**)
{
    // The pointer given to MHD_start_daemon, passed back with each request.
    auto& servers = *static_cast<std::vector<server_watch>*>(cls);
    constexpr const char* text = "text/plain; charset=utf-8";
    switch (route_of(method, url)) {
    case status_route::page: return answer(c, MHD_HTTP_OK, status_page_html, "text/html; charset=utf-8");
    case status_route::metrics:
        sample_all(servers);
        return answer(c, MHD_HTTP_OK, render_metrics(servers), "text/plain; version=0.0.4; charset=utf-8");
    case status_route::api:
        sample_all(servers);
        return answer(c, MHD_HTTP_OK, render_json(servers, wall_ms() / 1000), "application/json");
    case status_route::bad_method:
        // A body is never read: the answer goes at once and the connection closes.
        *upload_size = 0;
        return answer(c, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served\n", text);
    case status_route::too_long: return answer(c, MHD_HTTP_URI_TOO_LONG, "request path too long\n", text);
    case status_route::not_found: break;
    }
    return answer(c, MHD_HTTP_NOT_FOUND, "not found: the paths are /, /metrics and /api/status\n", text);
}

}  // namespace

int64_t wall_ms()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

MHD_Daemon* http_start(const status_config& cfg, std::vector<server_watch>* servers, int* port, std::string& why)
{
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    sockaddr* addr = nullptr;
    // Without a threading flag the library works only while MHD_run_wait is called.
    unsigned flags = MHD_USE_EPOLL;
    if (inet_pton(AF_INET, cfg.address.c_str(), &a4.sin_addr) == 1) {
        a4.sin_family = AF_INET;
        a4.sin_port = htons(static_cast<uint16_t>(cfg.port));
        addr = reinterpret_cast<sockaddr*>(&a4);
    } else if (inet_pton(AF_INET6, cfg.address.c_str(), &a6.sin6_addr) == 1) {
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(static_cast<uint16_t>(cfg.port));
        addr = reinterpret_cast<sockaddr*>(&a6);
        flags |= MHD_USE_IPv6;
    } else {
        why = "not an address: " + cfg.address;
        return nullptr;
    }
    // Cleared so that a value other than 0 after a failed start comes from that start and not from
    // an earlier call.
    errno = 0;
    // The port is taken from the socket address, which overrides the port argument. The limit per
    // client address equals the total, so one proxy may use every connection. At 32 KiB each, 64
    // connections take up to 2 MiB of connection memory.
    MHD_Daemon* d = MHD_start_daemon(
        flags, static_cast<uint16_t>(cfg.port), nullptr, nullptr, on_request, servers, MHD_OPTION_SOCK_ADDR, addr,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(cfg.connections), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(cfg.timeout_s), MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(cfg.connections), MHD_OPTION_END);
    if (d == nullptr) {
        why = errno != 0 ? std::strerror(errno) : "the HTTP library refused the address";
        return nullptr;
    }
    // With port 0 the system picks a free one, and only the daemon can tell which.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    *port = info ? info->port : cfg.port;
    return d;
}

// Returns after at most about wait_ms; 0 handles what is ready without waiting.
void http_serve(MHD_Daemon* d, int wait_ms) { MHD_run_wait(d, wait_ms); }

// Closes the listening socket and frees the daemon, so d must not be used afterwards.
void http_stop(MHD_Daemon* d) { MHD_stop_daemon(d); }
