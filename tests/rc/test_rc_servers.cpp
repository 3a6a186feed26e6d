// One rc-file serves every server: each real server binary reads the same
// file of all link types' keywords with -v and accepts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace {

const char* const shared_rc =
    "DEBUG 1\n"
    "PORT /dev/ttyS0\n"
    "BAUD 115200\n"
    "PARITY E\n"
    "ZVZ 100\n"
    "QVZ 1000\n"
    "MPI2QX OFF\n"
    "IPNAME 2 127.0.0.1 2000 0 S7\n"
    "IPBLOCK 3 BEGIN\n"
    "PLC_NAME 127.0.0.1\n"
    "SIMATIC_TYPE S5\n"
    "LINK_TYPE TCP\n"
    "MODE FETCH_WRITE\n"
    "REMOTE_PORT 2002\n"
    "END\n"
    "SIMBLOCK\n"
    "GENDB CPU 0 DB 7 SIZE 10\n"
    "END\n";

const char* const programs[] = {"qxx_sim", "qx512_server", "qx511_server", "qxtcp_server"};

TEST(RcServers, EveryServerAcceptsTheWholeKeywordSet)
{
    temp_dir dir;
    std::string good = dir.write("good.rc", shared_rc);
    // Three errors of different kinds: a value that is not allowed, a missing value, and a GENDB
    // after the END that closed the SIMBLOCK.
    std::string bad = dir.write("bad.rc", std::string(shared_rc) + "BAUD 300\nPORT\nGENDB CPU 0 DB 7 SIZE 10\n");
    int found = 0;
    for (const char* p : programs) {
        std::string bin = std::string(QX_BIN_DIR) + "/" + p;
        if (access(bin.c_str(), X_OK) != 0) continue;
        ++found;
        run_result r = run_program(bin, {"-v", good}, 20000, dir.path());
        // With -v the exit status is 255 for an accepted file and 1 for one with errors, so 255 is
        // the good case here.
        EXPECT_EQ(r.exit_status, 255) << p << "\n" << r.output;
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << p << "\n" << r.output;
        EXPECT_NE(r.output.find("serial port  set to  /dev/ttyS0"), std::string::npos) << p << "\n" << r.output;
        // The comparison works both ways: the simulator must print the note for BAUD 115200 and
        // the other programs must not.
        bool note = r.output.find("Value ignored, set to 9600 Baud") != std::string::npos;
        EXPECT_EQ(note, std::string(p) == "qxx_sim") << p << "\n" << r.output;

        r = run_program(bin, {"-v", bad}, 20000, dir.path());
        EXPECT_EQ(r.exit_status, 1) << p << "\n" << r.output;
        // All three must appear in one run, so a server has to read on after an error.
        for (const char* line : {"ERROR line   19: BAUD 300", "ERROR line   20: PORT", "ERROR line   21: GENDB"})
            EXPECT_NE(r.output.find(line), std::string::npos) << p << " " << line << "\n" << r.output;
    }
    if (found == 0) GTEST_SKIP() << "no server built yet";
}

}  // namespace
