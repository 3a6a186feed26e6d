// The client's own reading of the rc-file. A segment of the size of old
// servers makes open_shm return right after the file has been read, so the
// slot shows what the reader took without any server running.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_fixture.h"

namespace {

// A segment of shm_old_size under the key of a file; removed at the end.
struct old_segment {
    int id = -1;
    explicit old_segment(const std::string& key_file)
    {
        // A segment someone else has under the key is never touched: the
        // key file gets a new inode and so a new key, a bounded number of times.
        for (int tries = 0; tries < 20 && id < 0; ++tries) {
            key_t key = ftok(key_file.c_str(), 'A');
            if (key == -1) return;
            id = shmget(key, shm_old_size, IPC_CREAT | IPC_EXCL | 0666);
            if (id < 0 && !renew_key_file(key_file)) return;
        }
    }
    ~old_segment()
    {
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
};

class ClientRc : public ::testing::Test {
protected:
    temp_dir dir;
    std::string key = dir.write("key", "k");
    old_segment old{key};
    void SetUp() override { ASSERT_GE(old.id, 0); }
    std::string rc(const std::string& text) { return dir.write("client.rc", text); }
};

TEST_F(ClientRc, OldServerIsRefusedAtOnceByBothForms)
{
    std::string file = rc("SHMNAME " + key + "\n");
    EXPECT_EQ(qx512m_open_shm(0, file.c_str(), -1), -5);
    EXPECT_EQ(qx7m_open_shm(1, file.c_str(), -1), -54);
    EXPECT_FALSE(getserver(0)->attached);
    EXPECT_EQ(qx512m_open_auftr(0, 0, 1), -98);
}

TEST_F(ClientRc, KeywordsSetNameFileDeviceAndLowestDb)
{
    struct rc_case {
        std::string text;
        std::string name_file;  // "@rc" stands for the rc-file's own path
        std::string device;
        int lowest_db;
    };
    const rc_case cases[] = {
        {"SHMNAME " + key + "\n", key, "/dev/ttyS1", 2},
        {"PORT " + key + "\n", key, key, 2},
        {"PORT /dev/ttyS0\nSHMNAME " + key + "\n", key, "/dev/ttyS0", 2},
        {"SHMNAME " + key + "\nENABLE_DB0 ON\n", key, "/dev/ttyS1", 0},
        {"SHMNAME " + key + "\nMPI2QX ON\nMPI2QX OFF\n", key, "/dev/ttyS1", 2},
        {"SHMNAME " + key + "\nIPBLOCK 0 BEGIN\nIPNAME 10.0.0.9 102 a b S7\nEND\n", key, "/dev/ttyS1", 1},
        {"SHMNAME " + key + "\nIPNAME 10.0.0.9 102 a S7 b\n", key, "/dev/ttyS1", 2},
        {"# SHMNAME /nowhere\n\n ;, \t\nSHMNAME," + key + ";\nDEBUG 3\nBAUD 9600\nMAXTRANS 7\n"
         "shmname /nowhere\n",
         key, "/dev/ttyS1", 2},
    };
    for (const auto& c : cases) {
        std::string file = rc(c.text);
        EXPECT_EQ(qx512m_open_shm(2, file.c_str(), -1), -5) << c.text;
        const qx512_cstruct* s = getserver(2);
        EXPECT_EQ(s->name_file, c.name_file) << c.text;
        EXPECT_EQ(s->serial_device, c.device) << c.text;
        EXPECT_EQ(s->lowest_db, c.lowest_db) << c.text;
    }
}

TEST_F(ClientRc, ShmnameRcUsesTheRcFileItself)
{
    std::string file = dir.write("self.rc", "SHMNAME RC\n");
    old_segment own(file);
    ASSERT_GE(own.id, 0);
    EXPECT_EQ(qx7m_open_shm(3, file.c_str(), -1), -54);
    EXPECT_EQ(getserver(3)->name_file, file);
}

TEST_F(ClientRc, FaultyLinesAreReportedAndTheWholeFileIsRead)
{
    std::string file = rc("CLIENTDEBUG 11\nENABLE_DB0 YES\nCLIENTDEBUG x1\nSHMNAME " + key +
                          "\nMPI2QX\nFAST_WAKE on\n");
    int rc512 = 0;
    std::string out = capture_stdout([&] { rc512 = qx512m_open_shm(4, file.c_str(), -1); });
    EXPECT_EQ(rc512, -2);
    EXPECT_EQ(getserver(4)->name_file, key);  // a line after the faults was still read
    EXPECT_NE(out.find("        ERROR >>>>>>> CLIENTDEBUG illegal value 11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        ERROR >>>>>>> ENABLE_DB0 illegal value YES\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        ERROR >>>>>>> CLIENTDEBUG illegal value x1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        ERROR >>>>>>> MPI2QX illegal value \n"), std::string::npos) << out;
    EXPECT_NE(out.find("        ERROR >>>>>>> FAST_WAKE illegal value on\n"), std::string::npos) << out;
    EXPECT_EQ(qx7m_open_shm(4, file.c_str(), -1), -52);
}

TEST_F(ClientRc, MissingFile)
{
    std::string missing = dir.file("missing.rc");
    EXPECT_EQ(qx512m_open_shm(0, missing.c_str(), -1), -1);
    EXPECT_EQ(qx7m_open_shm(0, missing.c_str(), -1), -51);
    EXPECT_EQ(qx512m_open_shm(10, missing.c_str(), -1), -50);
    EXPECT_EQ(qx7m_open_shm(-1, missing.c_str(), -1), -50);
}

TEST_F(ClientRc, UnreadableFileIsMinus59OnlyWithTheRightsCheck)
{
    std::string file = rc("SHMNAME " + key + "\n");
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Root reads every file: the calls run as an ordinary user in a child.
    auto as_user = [](const std::function<int()>& fn) {
        return in_child(
            [&] {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
                return fn();
            },
            10000);
    };
    EXPECT_EQ(as_user([&] { return qx7m_open_shm(0, file.c_str(), -1); }), -59);
    EXPECT_EQ(as_user([&] { return qx512m_open_shm(0, file.c_str(), -1); }), -1);
}

TEST_F(ClientRc, DebugLevelEchoesTheSettings)
{
    std::string file = rc("CLIENTDEBUG 3\nPORT /dev/ttyS3\nSHMNAME " + key + "\nFAST_WAKE OFF\n");
    std::string out = capture_stdout([&] { EXPECT_EQ(qx512m_open_shm(5, file.c_str(), -1), -5); });
    std::string quiet = rc("CLIENTDEBUG 0\nSHMNAME " + key + "\n");
    std::string after = capture_stdout([&] { EXPECT_EQ(qx512m_open_shm(5, quiet.c_str(), -1), -5); });
    EXPECT_NE(out.find("   Debuglevel set to 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   Serial Device Name set to /dev/ttyS3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   shared memory namefile set to " + key + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   FAST_WAKE set to OFF\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Auswertung rc-file Ende\nget_shm ..\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" FEHLER:qxshm_id = "), std::string::npos) << out;
    // Level 0 again: the second reading echoes nothing after its first line.
    EXPECT_EQ(after.find("shared memory namefile"), std::string::npos) << after;
}

// The server's way of reading a line, which the library follows: CR LF ends
// a line, a line longer than 509 characters is read in pieces, a NUL byte
// ends a line's text, trailing control bytes go and bytes from 0x80 stay.
TEST_F(ClientRc, LinesAreReadAsTheServerReadsThem)
{
    struct line_case {
        const char* name;
        std::string text;
    };
    const std::string pad(509 - std::string("PORT /nowhere").size(), ' ');
    const line_case cases[] = {
        {"crlf", "PORT /nowhere\r\nSHMNAME " + key + "\r\n"},
        {"second_piece", "PORT /nowhere" + pad + "SHMNAME " + key + "\n"},
        {"nul_ends_the_text", "SHMNAME " + key + std::string("\0/elsewhere", 11) + "\n"},
        {"trailing_controls", "SHMNAME " + key + "\t\x01\x1b\x7f\r\n"},
    };
    for (const auto& c : cases) {
        std::string file = rc(c.text);
        EXPECT_EQ(qx7m_open_shm(6, file.c_str(), -1), -54) << c.name;
        EXPECT_EQ(getserver(6)->name_file, key) << c.name;
    }
    // A name that ends in bytes from 0x80 up keeps them.
    std::string latin = dir.write("k\xe9\xe9", "k");
    old_segment other(latin);
    ASSERT_GE(other.id, 0);
    std::string file = rc("SHMNAME " + latin + "\r\n");
    EXPECT_EQ(qx7m_open_shm(6, file.c_str(), -1), -54);
    EXPECT_EQ(getserver(6)->name_file, latin);
}

// A device or a FIFO is no rc-file: refused at once instead of read for
// ever or waited on.
TEST_F(ClientRc, OnlyARegularFileIsRead)
{
    const std::string fifo = dir.file("fifo.rc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path()}) {
        EXPECT_EQ(in_child([&] { return qx7m_open_shm(0, path.c_str(), -1); }, 10000), -52) << path;
        EXPECT_EQ(in_child([&] { return qx512m_open_shm(0, path.c_str(), -1); }, 10000), -2) << path;
    }
}

// SHMKEY names the segment's key itself; the key file is then only the
// name of the lock file.
TEST_F(ClientRc, ShmkeyChoosesTheKey)
{
    // A key that names no segment yet, found in a bounded search.
    long chosen = 0;
    int id = -1;
    for (long k = 0x51580000 + (getpid() & 0xffff) * 4, tries = 0; tries < 64 && id < 0; k += 2, ++tries) {
        if (shmget(static_cast<key_t>(k + 1), 0, 0) != -1) continue;
        id = shmget(static_cast<key_t>(k), shm_old_size, IPC_CREAT | IPC_EXCL | 0600);
        chosen = k;
    }
    ASSERT_GE(id, 0);
    struct remove_at_end {
        int id;
        ~remove_at_end() { shmctl(id, IPC_RMID, nullptr); }
    } cleanup{id};
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", chosen);
    for (const std::string& value : {std::to_string(chosen), std::string(hex)}) {
        std::string file = rc("SHMNAME " + dir.file("no-such-key-file") + "\nSHMKEY " + value + "\n");
        EXPECT_EQ(qx7m_open_shm(7, file.c_str(), -1), -54) << value;
    }
    for (const char* bad : {"0", "2147483647", "12x", "-5", "0x", "SHMKEY"}) {
        std::string file = rc("SHMKEY " + std::string(bad) + "\nSHMNAME " + key + "\n");
        EXPECT_EQ(qx7m_open_shm(7, file.c_str(), -1), -52) << bad;
    }
}

}  // namespace
