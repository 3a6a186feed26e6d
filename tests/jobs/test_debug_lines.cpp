// The allocator's debug lines on standard output above debug level 6, the
// operator lines of releases and taken jobs, and silence below.
#include <gtest/gtest.h>

#include <string>

#include "log.h"
#include "segment_fixture.h"

namespace {

class DebugLines : public SegmentTest {
protected:
    // Text still buffered in stdout would land in the capture, and text the action left buffered
    // would be missed, hence a flush on both sides. The level drops back to 0 so that later calls
    // in the test stay quiet.
    template <class F>
    std::string stdout_of(int level, F&& action)
    {
        Debuglevel = level;
        fflush(stdout);
        testing::internal::CaptureStdout();
        action();
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        Debuglevel = 0;
        return out;
    }
};

// The dump lists ten entries; with one chunk in the list, entries 1 to 9 are empty.
std::string entries_after(const char* first_line)
{
    std::string s = first_line;
    for (int k = 1; k < 10; ++k) s += "Buffer[" + std::to_string(k) + "]: addr 0 Size 0 \n";
    return s;
}

// The cut leaves 4194304 - 65536 = 4128768 bytes at 65536. The return at 0 ends exactly there, so
// it merges in front of entry 0 and restores the full size. The texts are compared whole, so
// spaces and line breaks count too.
TEST_F(DebugLines, AllocationAndReturnAtLevelSeven)
{
    std::string out = stdout_of(7, [] { alloc_buffer(65536); });
    EXPECT_EQ(out, " bufferbereich holen, size = 65536\n index 0 = 4194304\n treffer = 0\n"
                   " gefunden addr , size = 0  65536\n" +
                       entries_after("Buffer[0]: addr 65536 Size 4128768 \n"));

    out = stdout_of(7, [] { free_buffer(0, 65536); });
    EXPECT_EQ(out, "\nRueckgabe addr 0, size 65536 \nRueckgabe vor Block 0 , neue Adr = 0, Laenge 4194304\n" +
                       entries_after("Buffer[0]: addr 0 Size 4194304 \n") + "Buffer[63]: addr 0 Size 0 \n");
}

// Chunks of 10 and 10 hold 20 bytes in total but no 15 in one piece, which separates the
// collection cases from the plain shortage. Each case starts from a reset list, as the earlier
// ones change it.
TEST_F(DebugLines, RefusalsAndShortagesAtLevelSeven)
{
    struct {
        void (*action)();
        const char* line;
    } cases[] = {
        {[] { free_buffer(-1, 10); }, "   ungueltige Adresse\n"},
        {[] { free_buffer(10, 0); }, "   ungueltige Laenge\n"},
        {[] { alloc_buffer(shm_data_size + 1); }, "gesamter freier Platz reicht nicht aus\n"},
        {[] { set_free_list({{0, 10}, {20, 10}}); alloc_buffer(15); }, "Anforderung Garbage Collection\n"},
        {[] { set_free_list({{0, 10}, {20, 10}}); alloc_buffer_gc(15); }, "***** Garbage Collection\n"},
    };
    for (auto& c : cases) {
        reset_free_list();
        std::string out = stdout_of(7, c.action);
        EXPECT_NE(out.find(c.line), std::string::npos) << c.line << " in:\n" << out;
    }
}

// With an empty free list the allocator yields -1, seen in the debug line, while the client gets
// -2, block number 255 and no block taken.
TEST_F(DebugLines, NoBufferForAnOpenAnswersMinusTwo)
{
    set_free_list({});  // every chunk lost
    std::string out = stdout_of(7, [this] {
        hdr().request_pid = 5;
        mailbox_service();
        hdr().com = 1;
        mailbox_service();
    });
    EXPECT_EQ(hdr().com_ret, -2);
    EXPECT_EQ(hdr().ablck_nr, 255);
    EXPECT_EQ(blk(0).command, CMD_FREE);
    EXPECT_NE(out.find("adresse , laenge -1  65536\n"), std::string::npos) << out;
}

TEST_F(DebugLines, ReleaseLinesGoThroughTheLog)
{
    ASSERT_EQ(open_block(5, 1), 0);
    ASSERT_EQ(open_block(5, 1), 1);
    // Setting the timers to 0 makes the time-out due at once, without waiting for the release
    // time.
    timer_set(&blk(1).release_timer, 0);
    timer_set(&blk(0).release_timer, 0);
    std::string out = stdout_of(7, [] {
        release_timeout_check();
        release_block(0);
    });
    EXPECT_NE(out.find("timeout-> FREIGABE Auftragsblock 1"), std::string::npos) << out;
    EXPECT_NE(out.find("FREIGABE Auftragsblock 0"), std::string::npos) << out;
}

// The block is opened outside the capture; inside it an allocation, a refused return and a release
// must all print nothing.
TEST_F(DebugLines, QuietAtLevelSix)
{
    ASSERT_EQ(open_block(5), 0);
    std::string out = stdout_of(6, [] {
        alloc_buffer(100);
        free_buffer(-1, 1);
        release_block(0);
    });
    EXPECT_EQ(out, "");
}

}  // namespace
