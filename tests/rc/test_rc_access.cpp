// The access map and the RESTRICTED_ACCESS / ACCESS lines of a server with
// one map for everything.
#include <set>

#include "rc_fixture.h"

namespace {

// Chosen around the numbers the table uses: 9 and 13 lie just outside the range 10 to 12, and
// 60999 and 61000 are the top of the map. A grant to a number not listed here goes unnoticed.
const int probes[] = {0, 4, 5, 6, 9, 10, 11, 12, 13, 19, 20, 21, 60999, 61000};

// DB numbers among the probes for which mode is allowed.
std::set<int> allowed(const access_map& map, int mode)
{
    std::set<int> s;
    // The comparison with 1 matters: access_allowed returns -1 or -2 for a bad number or mode, and
    // a plain truth test would count those as allowed.
    for (int db : probes)
        if (access_allowed(&map, db, mode) == 1) s.insert(db);
    return s;
}

// A map after a reset allows all probes except 61000, its highest number, which can nevertheless
// be granted explicitly.
const std::set<int> all_but_61000 = {0, 4, 5, 6, 9, 10, 11, 12, 13, 19, 20, 21, 60999};

struct access_case {
    const char* name;
    std::vector<std::string> lines;  // read after "DEBUG 1"
    bool bad;
    const char* output;              // squeezed stdout after the DEBUG echo
    // Complete sets of the allowed probes, so a grant too many fails just like a missing one.
    std::set<int> read, write;
};

const char* const restricted_echo = "RESTRICTED_ACCESS set to ON";

const access_case cases[] = {
    {"ACCESS before RESTRICTED_ACCESS", {"ACCESS R DB 10"}, true,
     "ERROR line 2: ACCESS R DB 10\nERROR >>>>>>> ACCESS defined without a leading RESTRICTED_ACCESS", all_but_61000,
     all_but_61000},
    {"restricted alone", {"RESTRICTED_ACCESS"}, false, restricted_echo, {}, {}},
    {"list and range", {"RESTRICTED_ACCESS", "ACCESS R DB 10 - 12 20"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {10, 11, 12, 20}, {}},
    {"both ways, ended by #", {"RESTRICTED_ACCESS", "ACCESS RW DB 5 # 6"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {5}, {5}},
    {"write only, commas", {"RESTRICTED_ACCESS ignored", "ACCESS,W,DB,6,9"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {}, {6, 9}},
    {"reversed range grants nothing", {"RESTRICTED_ACCESS", "ACCESS R DB 12 - 10"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {}, {}},
    {"no numbers", {"RESTRICTED_ACCESS", "ACCESS R DB"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {}, {}},
    {"DB 61000 accepted", {"RESTRICTED_ACCESS", "ACCESS R DB 61000"}, false,
     "RESTRICTED_ACCESS set to ON\nACCESS line evaluated\nACCESS command processed", {61000}, {}},
    {"invalid number", {"RESTRICTED_ACCESS", "ACCESS R DB 5 x"}, true,
     "RESTRICTED_ACCESS set to ON\nERROR line 3: ACCESS R DB 5 x\nERROR >>>>>>> invalid number illegal value x", {5},
     {}},
    {"number with letters", {"RESTRICTED_ACCESS", "ACCESS R DB 5x"}, true,
     "RESTRICTED_ACCESS set to ON\nERROR line 3: ACCESS R DB 5x\nERROR >>>>>>> invalid number illegal value 5x", {},
     {}},
    {"bad mode", {"RESTRICTED_ACCESS", "ACCESS X DB 5"}, true,
     "RESTRICTED_ACCESS set to ON\nERROR line 3: ACCESS X DB 5\nERROR >>>>>>> X invalid indentifier: R,W,RW expected",
     {}, {}},
    {"not DB", {"RESTRICTED_ACCESS", "ACCESS R DX 5"}, true,
     "RESTRICTED_ACCESS set to ON\nERROR line 3: ACCESS R DX 5\nERROR >>>>>>> DX invalid identifier only DB allowed",
     {}, {}},
    {"out of range is reported, not an error", {"RESTRICTED_ACCESS", "ACCESS R DB 61001 -3 4"}, false,
     "RESTRICTED_ACCESS set to ON\n"
     "xxxxxxxx ausserhalb bereich: db-nr = 61001, max (bytes) = 7625, max_nr = 61000\n"
     "xxxxxxxx ausserhalb bereich: db-nr = -3, max (bytes) = 7625, max_nr = 61000\n"
     "ACCESS line evaluated\nACCESS command processed",
     {4}, {}},
    {"inside a definition block nothing changes",
     {"IPBLOCK 2 BEGIN", "RESTRICTED_ACCESS", "ACCESS R DB 10", "END"}, false, "", all_but_61000, all_but_61000},
    {"huge range ends quickly", {"RESTRICTED_ACCESS", "ACCESS W DB 60999 - 2000000000"}, false,
     "RESTRICTED_ACCESS set to ON\n"
     "xxxxxxxx ausserhalb bereich: db-nr = 61001, max (bytes) = 7625, max_nr = 61000\n"
     "ACCESS line evaluated\nACCESS command processed",
     {}, {60999, 61000}},
};

void PrintTo(const access_case& c, std::ostream* os) { *os << c.name; }

// rc_test already derives from testing::Test, so WithParamInterface adds just the parameter;
// TestWithParam would bring in a second Test base.
class RcAccess : public rc_test, public ::testing::WithParamInterface<access_case> {};

TEST_P(RcAccess, MapEchoAndError)
{
    const access_case& c = GetParam();
    // Has to come first: this call reads the lines, and the checks below look at the result and
    // the map it left behind.
    EXPECT_EQ(read_after_debug(c.lines), debug_echo_then(c.output));
    EXPECT_EQ(result != 0, c.bad);
    EXPECT_EQ(allowed(server_access, 'r'), c.read);
    EXPECT_EQ(allowed(server_access, 'w'), c.write);
}

// Test names may hold only letters, digits and underscores. Since case_name turns everything else
// into underscores, two cases must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, RcAccess, ::testing::ValuesIn(cases), [](const auto& info) { return case_name(info.param.name); });

TEST(AccessMapOps, ResetRestrictGrantAndBounds)
{
    static access_map map;
    access_reset(&map);
    EXPECT_EQ(map.max_db, 61000);
    EXPECT_EQ(allowed(map, 'r'), all_but_61000);
    EXPECT_EQ(allowed(map, 'w'), all_but_61000);

    // Takes away every right, so the sets checked further down contain nothing but the grants made
    // after this call.
    access_restrict(&map);
    EXPECT_TRUE(allowed(map, 'r').empty());
    EXPECT_TRUE(allowed(map, 'w').empty());

    // Mode 'x' grants reading and writing at once: 11 appears in both sets below, 12 only under
    // 'w' and 61000 only under 'r'.
    EXPECT_EQ(access_grant(&map, 11, 'x'), 0);
    EXPECT_EQ(access_grant(&map, 12, 'w'), 0);
    EXPECT_EQ(access_grant(&map, 61000, 'r'), 0);
    // An unknown mode returns -2 and leaves the map alone, so 13 is in neither set.
    EXPECT_EQ(access_grant(&map, 13, 'q'), -2);
    EXPECT_EQ(allowed(map, 'r'), (std::set<int>{11, 61000}));
    EXPECT_EQ(allowed(map, 'w'), (std::set<int>{11, 12}));

    ::testing::internal::CaptureStdout();
    // A number outside 0 to 61000 returns -1 and also prints a report. The text is compared raw
    // here, including its line breaks.
    EXPECT_EQ(access_grant(&map, 61001, 'r'), -1);
    EXPECT_EQ(access_grant(&map, -1, 'w'), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "xxxxxxxx ausserhalb bereich: db-nr = 61001, max (bytes) = 7625, max_nr = 61000\n"
              "xxxxxxxx ausserhalb bereich: db-nr = -1, max (bytes) = 7625, max_nr = 61000\n");

    EXPECT_EQ(access_allowed(&map, -1, 'r'), -1);
    EXPECT_EQ(access_allowed(&map, 61001, 'w'), -1);
    // 'x' is a mode for granting only: a query must ask for 'r' or 'w', in lower case, or it gets
    // -2.
    EXPECT_EQ(access_allowed(&map, 11, 'x'), -2);
    EXPECT_EQ(access_allowed(&map, 11, 'R'), -2);
}

}  // namespace
