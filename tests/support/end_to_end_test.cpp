/*
 * Prepares servers on rc-files of the test, attaches the client library to them as server 0 and
 * finds the job block behind a handle.
 */
#include "end_to_end_test.h"

#include <vector>

std::unique_ptr<server_process> server_on_rc(const temp_dir& dir, const std::string& program,
                                             const std::string& rc_name, const std::string& rc_text,
                                             const std::string& out_name)
{
    const std::string rc = dir.write(rc_name, rc_text);
    return std::make_unique<server_process>(std::string(QX_BIN_DIR) + "/" + program, std::vector<std::string>{rc},
                                            rc, dir.file(out_name));
}

unsigned char open_job_handle(int timeout_s)
{
    const int h = qx512m_open_auftr(0, 65536, timeout_s);
    EXPECT_GE(h, 0) << qx_errortext(h, 0, 0);
    // EXPECT_GE has recorded the failure but does not return, and -1 would turn into 255 as an
    // unsigned char, so 0 is passed on instead.
    return static_cast<unsigned char>(h < 0 ? 0 : h);
}

auftr_block& job_block_of(shm_segment* seg, unsigned char handle)
{
    static auftr_block none{};
    if (!seg) {
        ADD_FAILURE() << "no server segment";
        return none;
    }
    const int nr = getserver(0)->handles[handle].job_block;
    // A handle without a job block has a negative number; block 0 keeps the index inside the
    // array.
    return seg->blocks[nr < 0 ? 0 : nr];
}

void EndToEndTest::start_and_attach(server_process& server, const std::string& rc_file, int timeout_ms)
{
    ASSERT_TRUE(server.start(timeout_ms)) << server.output();
    attach(rc_file);
}

void EndToEndTest::attach(const std::string& rc_file)
{
    ASSERT_EQ(qx512m_open_shm(0, rc_file.c_str(), -1), 0);
    // Reached only when the open succeeded, so detach() never closes an attachment that was not
    // made.
    attached_to_server_ = true;
}

void EndToEndTest::detach()
{
    if (attached_to_server_) qx512m_close_shm(0, 2);
    attached_to_server_ = false;
}
