// A server's own keyword table on top of the system table, as the
// simulator and the TCP server use it.
#include <string>

#include "rc_fixture.h"

namespace {

std::string trail;  // what the server's handlers saw, in order

int own_gendb(const rc_parsed_line& line)
{
    if (rc_state != RC_SIMBLOCK) return rc_default_sim_keyword(line);
    trail += std::string("gendb:") + line.arg(4) + ";";
    return 0;
}

int own_simblock(const rc_parsed_line&)
{
    rc_state = RC_SIMBLOCK;
    trail += "simblock;";
    return 0;
}

int own_ipblock(const rc_parsed_line& line)
{
    if (rc_default_ipblock(line) != 0) return -1;
    trail += "ipblock:" + std::to_string(rc_ip_cpu) + ";";
    return 0;
}

int own_debug(const rc_parsed_line&)
{
    trail += "debug;";
    return 0;
}

// As the TCP server checks a PLC record: its own END, then the default.
int own_end(const rc_parsed_line& line)
{
    if (rc_state == RC_IPBLOCK) trail += "validate:" + std::to_string(rc_ip_cpu) + ";";
    return rc_default_end(line);
}

const rc_keyword sim_like[] = {
    {"SIMBLOCK", own_simblock},
    {"GENDB", own_gendb},
    {"IPBLOCK", own_ipblock},
    {"END", own_end},
};

const rc_keyword debug_only[] = {{"DEBUG", own_debug}};

using RcPlugins = rc_test;

TEST_F(RcPlugins, ServerHandlersWinAndTheRestStays)
{
    trail.clear();
    rc_register_keywords(sim_like, 4);
    std::string out = read_lines({"SIMBLOCK", "GENDB CPU 0 DB 7 SIZE 10", "END", "IPBLOCK 4 BEGIN", "DELDBS", "END",
                                  "IPBLOCK 5 BEGIN", "SIMBLOCK", "END", "GENDB CPU 0 DB 8 SIZE 10", "MAXTRANS 9"});
    EXPECT_NE(result, 0);
    // The second IPBLOCK is abandoned by SIMBLOCK: no validation for CPU 5.
    EXPECT_EQ(trail, "simblock;gendb:7;ipblock:4;validate:4;ipblock:5;simblock;");
    EXPECT_EQ(rc_maxtrans, 9);
    EXPECT_EQ(out,
              "ERROR line 5: DELDBS\nERROR >>>>>>> DELDBS defined outside a SIMBLOCK\n"
              "ERROR line 10: GENDB CPU 0 DB 8 SIZE 10\nERROR >>>>>>> GENDB defined outside a SIMBLOCK");
}

TEST_F(RcPlugins, RegistrationReplacesTheEarlierOne)
{
    trail.clear();
    rc_register_keywords(debug_only, 1);
    EXPECT_EQ(read_lines({"DEBUG 3"}), "");
    EXPECT_EQ(trail, "debug;");
    EXPECT_EQ(Debuglevel, 0);

    rc_register_keywords(sim_like, 4);
    EXPECT_EQ(read_lines({"DEBUG 3"}), "Debuglevel set to 3");
    EXPECT_EQ(trail, "debug;");
    EXPECT_EQ(Debuglevel, 3);
}

TEST_F(RcPlugins, UnknownKeywordStaysAnError)
{
    rc_register_keywords(sim_like, 4);
    EXPECT_EQ(read_lines({"GENDBX 1"}), "ERROR line 1: GENDBX 1\nERROR >>>>>>> cannot evaluate line:\n>GENDBX 1<");
    EXPECT_NE(result, 0);
}

}  // namespace
