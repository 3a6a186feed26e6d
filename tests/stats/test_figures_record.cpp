// The one record of a server's figures and its one JSON text: what the
// reader makes of an area (the server's, a former server's, none, a
// scribbled one) and what the writer makes of the record.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "printed_name.h"
#include "qx512_client.h"
#include "rc_target.h"
#include "server_figures.h"
#include "temp_dir.h"

namespace {

// Builds statistics areas by hand and checks both ends of their use. For the writer, a table entry
// fills a zeroed area with a valid header, and the JSON text made from it must contain the
// expected part and parse as one object. For the reader, the area is altered, copied into a System
// V shared memory segment under a temporary key file and read back by key and pid, which must give
// up, down or foreign. The last test goes through the client call with no server running.
qx_stats_area valid_area(int pid)
{
    qx_stats_area a{};
    a.magic = QX_STATS_MAGIC;
    a.layout_version = QX_STATS_LAYOUT_VERSION;
    a.area_size = sizeof a;
    a.server_pid = pid;
    return a;
}

// The first call has no buffer and only asks for the length, the second fills the string. The size
// passed is one more than the length because the writer also stores a terminating zero, which
// lands on the string's own terminator.
std::string json_of(const qx_stats_area& a)
{
    std::string text(figures_json(a, nullptr, 0), '\0');
    EXPECT_EQ(figures_json(a, text.data(), text.size() + 1), text.size());
    return text;
}

struct writer_case {
    const char* name;
    std::function<void(qx_stats_area&)> fill;
    const char* expected;  // the whole text, or a part of it
};

// googletest finds this function through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

const writer_case writer_cases[] = {
    {"no jobs yet", [](qx_stats_area&) {},
     "{\"start_time\":0,\"pid\":7,\"jobs_total\":0,\"errors_total\":0,\"bytes\":{\"from_plc\":0,\"to_plc\":0},"
     "\"commands\":[],\"links\":[]}"},
    {"fetches with a good and a failed end",
     [](qx_stats_area& a) {
         // Whole seconds are cut, not rounded: 1700000000.9 s must appear as 1700000000.
         a.start_time_ns = 1700000000900000000;
         a.bytes_from_plc = 4;
         a.bytes_to_plc = 2;
         qx_stats_command& c = a.commands[qx_stats_command_slot(1)];
         // Three started but only two ended, so one job is still running; jobs_total is 2 because
         // it adds up the ends.
         c.started = 3;
         c.ended[1] = 1;
         // Result codes are signed, the array index is not: -23 is stored at 256 - 23 = 233 and
         // must come out as "-23" again. It is the one end counted in errors_total.
         c.ended[static_cast<uint8_t>(-23)] = 1;
         c.latency_sum_ns = 1500000;
         c.buckets[3] = 2;
     },
     "{\"start_time\":1700000000,\"pid\":7,\"jobs_total\":2,\"errors_total\":1,\"bytes\":{\"from_plc\":4,"
     "\"to_plc\":2},\"commands\":[{\"command\":\"fetch\",\"started\":3,\"ended\":{\"1\":1,\"-23\":1},"
     "\"seconds_sum\":0.0015,\"buckets\":[0,0,0,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}],\"links\":[]}"},
    {"unknown command counts as other",
     [](qx_stats_area& a) { a.commands[qx_stats_command_slot(99)].started = 1; },
     "\"commands\":[{\"command\":\"other\",\"started\":1,\"ended\":{},"},
    {"serial line totals",
     [](qx_stats_area& a) {
         // The flag decides whether the totals are shown; the next case sets the same totals
         // without it and expects no "line" member.
         a.flags = QX_STATS_HAS_LINE;
         a.line = {10, 1, 12, 2};
     },
     ",\"line\":{\"sent\":10,\"send_errors\":1,\"received\":12,\"receive_errors\":2},\"commands\":[]"},
    {"line totals of a server without a line are left out",
     [](qx_stats_area& a) { a.line = {10, 1, 12, 2}; }, "\"to_plc\":0},\"commands\":[]"},
    {"link with a scribbled name",
     [](qx_stats_area& a) {
         qx_stats_link& l = a.links[3];
         l.defined = 1;
         l.up = 1;
         l.connects = 2;
         l.disconnects = 1;
         l.last_change_ns = 5000000001;
         std::memcpy(l.plc, "a\"b<c\\\x01", 8);
         a.links[4].plc[0] = 'x';  // not defined: not shown
     },
     "\"links\":[{\"cpu\":3,\"plc\":\"a\\u0022b\\u003cc\\u005c?\",\"up\":true,\"since\":5,\"connects\":2,"
     "\"disconnects\":1}]}"},
    {"link name filling its field",
     [](qx_stats_area& a) {
         a.links[0].defined = 1;
         // No zero byte is left in the field, so the writer has to stop at the field's size
         // instead of searching for a terminator.
         std::memset(a.links[0].plc, 'p', sizeof a.links[0].plc);
     },
     "{\"cpu\":0,\"plc\":\"pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp\",\"up\":false,"},
};

class FiguresJson : public testing::TestWithParam<writer_case> {};

TEST_P(FiguresJson, IsOneWellFormedObjectWithTheToolsNames)
{
    qx_stats_area a = valid_area(7);
    GetParam().fill(a);
    const std::string text = json_of(a);
    EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, so the assertion below can still print the text.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(j.is_object()) << text;
    for (const char* name : {"pid", "start_time", "jobs_total", "errors_total", "bytes", "commands", "links"})
        EXPECT_TRUE(j.contains(name)) << name;
    // A cut text still ends inside the buffer and tells the full length.
    char small[16];
    // The buffer starts without any zero byte, so the terminator found below must come from the
    // writer: 15 characters of text and the zero in the 16th byte.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(figures_json(a, small, sizeof small), text.size());
    EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

INSTANTIATE_TEST_SUITE_P(Table, FiguresJson, testing::ValuesIn(writer_cases), printed_name{});

// An area of our own under a key file of our own; IPC_EXCL: no live server holds it.
class own_area {
public:
    // A failed step leaves id_ or at_ at -1, the error value of shmget and shmat; ok() reports it
    // and the destructor skips what was never obtained.
    own_area(const std::string& key_file, size_t size) : key_(rc_stats_key(key_file.c_str(), 0))
    {
        id_ = shmget(key_, size, IPC_CREAT | IPC_EXCL | 0600);
        if (id_ != -1) at_ = shmat(id_, nullptr, 0);
    }
    ~own_area()
    {
        if (at_ != reinterpret_cast<void*>(-1)) shmdt(at_);
        // Removal takes effect once nobody is attached, hence the detach first. A segment left
        // behind would make the next IPC_EXCL creation under the same key fail.
        if (id_ != -1) shmctl(id_, IPC_RMID, nullptr);
    }
    // A copy would detach and remove the same segment a second time.
    own_area(const own_area&) = delete;
    own_area& operator=(const own_area&) = delete;
    bool ok() const { return id_ != -1 && at_ != reinterpret_cast<void*>(-1); }
    void* at() const { return at_; }

private:
    key_t key_;
    int id_ = -1;
    void* at_ = reinterpret_cast<void*>(-1);
};

struct reader_case {
    const char* name;
    size_t size;                           // of the area; 0: none at all
    std::function<void(qx_stats_area&)> scribble;
    int pid;                               // the running server's, 0 any
    int state;
};

void PrintTo(const reader_case& c, std::ostream* os) { *os << c.name; }

// The area is written with pid 4242. An expected pid of 4243 therefore makes it a former server's,
// while a wrong header or size counts as foreign even though the pid fits.
const reader_case reader_cases[] = {
    {"the running server's", sizeof(qx_stats_area), [](qx_stats_area&) {}, 4242, FIGURES_UP},
    {"whoever wrote them", sizeof(qx_stats_area), [](qx_stats_area&) {}, 0, FIGURES_UP},
    {"a former server's", sizeof(qx_stats_area), [](qx_stats_area&) {}, 4243, FIGURES_DOWN},
    {"server down", 0, [](qx_stats_area&) {}, 4242, FIGURES_DOWN},
    {"scribbled magic", sizeof(qx_stats_area), [](qx_stats_area& a) { a.magic ^= 1; }, 4242, FIGURES_FOREIGN},
    {"another layout", sizeof(qx_stats_area), [](qx_stats_area& a) { ++a.layout_version; }, 4242, FIGURES_FOREIGN},
    {"another size", sizeof(qx_stats_area), [](qx_stats_area& a) { a.area_size -= 8; }, 4242, FIGURES_FOREIGN},
    {"too small", sizeof(qx_stats_area) - 8, [](qx_stats_area&) {}, 4242, FIGURES_FOREIGN},
};

class FiguresRead : public testing::TestWithParam<reader_case> {};

TEST_P(FiguresRead, TellsTheStateOfTheArea)
{
    const reader_case& c = GetParam();
    temp_dir d;
    const std::string key_file = d.write("key", "");
    qx_stats_area a = valid_area(4242);
    a.bytes_from_plc = 99;
    c.scribble(a);
    // A new segment cannot have size 0, so the case without an area still gets one of 8 bytes,
    // which is not the one read below.
    own_area area(key_file, c.size ? c.size : 8);
    ASSERT_TRUE(area.ok()) << key_file;
    // Copies no more than the segment was created with; in the "too small" case the last 8 bytes
    // of the area are left off.
    std::memcpy(area.at(), &a, c.size ? c.size : 0);
    // Being static, the record keeps what an earlier case in the same process left in it, so
    // figures_read has to set the state on failures too.
    static server_figures f;
    // For the case without an area the key comes from a second file, under which the test creates
    // no segment.
    const int key = c.size ? rc_stats_key(key_file.c_str(), 0) : rc_stats_key(d.write("none", "").c_str(), 0);
    EXPECT_EQ(figures_read(key, c.pid, &f), c.state);
    EXPECT_EQ(f.state, c.state);
    if (c.state == FIGURES_UP) {
        EXPECT_EQ(f.area.bytes_from_plc, 99u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FiguresRead, testing::ValuesIn(reader_cases), printed_name{});

// The first rc-file is readable and names a key file without an area, the second does not exist.
// Both must end in the same code, the second even with no buffer to write to.
TEST(FiguresCall, WithoutAServerGivesNoText)
{
    temp_dir d;
    char text[8] = "x";
    EXPECT_EQ(qx512m_figures(d.write("plant.rc", "SHMNAME " + d.write("key", "") + "\n").c_str(), text, sizeof text),
              QX512_FIGURES_DOWN);
    EXPECT_EQ(qx512m_figures(d.file("missing.rc").c_str(), nullptr, 0), QX512_FIGURES_DOWN);
}

}  // namespace
