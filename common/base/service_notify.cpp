// The sd_notify protocol by hand: one datagram per message on the unix
// socket the service manager names; an '@' in front names an abstract
// socket. A lost message never stops a server, so errors are ignored.
#include "service_notify.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

int notify_fd = -1;
sockaddr_un notify_addr;
socklen_t notify_addr_len = 0;

}  // namespace

void service_notify_init()
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path) return;
    size_t len = std::strlen(path);
    bool usable = len >= 2 && len < sizeof notify_addr.sun_path && (path[0] == '/' || path[0] == '@');
    if (usable) {
        std::memset(&notify_addr, 0, sizeof notify_addr);
        notify_addr.sun_family = AF_UNIX;
        std::memcpy(notify_addr.sun_path, path, len);
        if (path[0] == '@') notify_addr.sun_path[0] = '\0';
        notify_addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
        if (notify_fd < 0) notify_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    unsetenv("NOTIFY_SOCKET");
}

bool service_notify_active() { return notify_fd >= 0; }

void service_notify(const char* message)
{
    if (notify_fd < 0 || !message) return;
    (void)sendto(notify_fd, message, std::strlen(message), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&notify_addr), notify_addr_len);
}
