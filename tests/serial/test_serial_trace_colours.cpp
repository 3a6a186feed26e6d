// Colours of the line trace: bytes in black on cyan, the third byte of a
// line-error mark in black on red.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server_process.h"
#include "tmux_pane.h"

TEST(SerialTraceColours, MarkByteRedOthersCyan)
{
    if (tmux_pane::tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
    const std::string sock = "qxtrace_" + std::to_string(getpid());
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", sock});
        return run_program(tmux_pane::tmux_path(), args, 10000).output;
    };
    tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "80", "-y", "24",
          std::string(QX_BIN_DIR) + "/../tests/trace_probe"});
    std::string screen;
    const bool drawn = wait_until([&] {
        screen = tmux({"capture-pane", "-e", "-p", "-t", "t"});
        return screen.find("42") != std::string::npos;
    }, 10000);
    tmux({"kill-server"});
    ASSERT_TRUE(drawn) << screen;
    // SGR: foreground 30 (black) with background 41 (red) / 46 (cyan).
    const size_t red = screen.find("41m41");
    const size_t cyan = screen.find("46m42");
    EXPECT_NE(red, std::string::npos) << screen;
    EXPECT_NE(cyan, std::string::npos) << screen;
    EXPECT_NE(screen.find("30"), std::string::npos);
}
