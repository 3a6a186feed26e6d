// qxtcp_server's STATUS= lines for a service manager: how many of its
// defined PLCs are connected, sent again when that changes.
#include <string>
#include <vector>

#include "fake_notify_socket.h"
#include "tcp_fixture.h"

namespace {

class TcpNotify : public TcpTest {};

TEST_F(TcpNotify, StatusCountsTheConnectedPlcs)
{
    fake_notify_socket manager(dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    start_link({});
    std::vector<std::string> seen = manager.until("STATUS=1 of 1 PLCs connected");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "READY=1");
    EXPECT_EQ(seen.back(), "STATUS=1 of 1 PLCs connected");
    for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "STATUS=0 of 1 PLCs connected");
}

}  // namespace
