// A monitor under test: its own temp dir, key file, rc-file and a segment
// made by the test, with the real qx512_sermon running in tmux at 80 x 24.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "made_segment.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tmux_screen.h"

inline std::string sermon_bin() { return std::string(QX_BIN_DIR) + "/qx512_sermon"; }
inline std::string kill_bin() { return std::string(QX_BIN_DIR) + "/qx512_kill"; }

class MonitorScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        key_file = dir.write("seg.key", "key file\n");
        rc_file = dir.write("mon.rc", "SHMNAME " + key_file + "\nPORT /dev/ttyS7\nBAUD 19200\n");
        segment = std::make_unique<made_segment>(key_file);
        ASSERT_TRUE(segment->ok());
    }
    // Starts the monitor and waits for its first full pass.
    void start_monitor()
    {
        if (tmux_path().empty()) GTEST_SKIP() << "tmux is not installed";
        screen = std::make_unique<tmux_screen>(sermon_bin() + " " + rc_file, dir.path());
        ASSERT_TRUE(screen->started());
        ASSERT_TRUE(screen->wait_at(23, 1, "Kommando: ")) << screen->text();
    }
    shm_segment* seg() const { return segment->seg(); }

    temp_dir dir;
    std::string key_file, rc_file;
    std::unique_ptr<made_segment> segment;
    std::unique_ptr<tmux_screen> screen;
};
