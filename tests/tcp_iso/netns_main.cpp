// RFC 1006 and S7 links always connect to port 102: these tests run in a
// private network namespace of their own, so they need no privileges and
// never meet the machine's port 102. The binary re-executes itself inside
// one; where that is impossible every test says so and is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netns.h"

namespace {

std::string skip_reason_text;

bool listing_only(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
    return false;
}

}  // namespace

const std::string& netns_skip_reason() { return skip_reason_text; }

int main(int argc, char** argv)
{
    const char* inside = std::getenv("QX_IN_NETNS");
    if (!inside && !listing_only(argc, argv)) {
        if (std::system("unshare --user --net --map-root-user true >/dev/null 2>&1") == 0) {
            setenv("QX_IN_NETNS", "1", 1);
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) {
                self[n] = '\0';
                std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--user"),
                                           const_cast<char*>("--net"), const_cast<char*>("--map-root-user"), self};
                for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
                args.push_back(nullptr);
                execvp("unshare", args.data());
            }
            skip_reason_text = "could not re-execute inside a network namespace";
        } else {
            skip_reason_text = "network namespaces are not available (unshare --user --net failed)";
        }
    } else if (inside &&
               std::system("ip link set lo up 2>/dev/null || /usr/sbin/ip link set lo up 2>/dev/null || "
                           "/sbin/ip link set lo up 2>/dev/null") != 0) {
        skip_reason_text = "the loopback interface of the network namespace could not be brought up";
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
