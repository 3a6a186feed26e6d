// The command-line conventions as a table over the real programs: the
// tools beyond the servers answer --help and --version on standard output
// with status 0, give 2 for a usage error and 0/1 for a good/bad
// configuration check; the servers, the monitor and DATPAD keep their own
// statuses and answer --help and --version the same way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "printed_name.h"
#include "qx_version.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

// An aggregate filled by position: a row may leave out the trailing texts, which then are "" and
// match any output, because find("") returns 0.
struct convention_case {
    // Not owned: the characters must outlive every copy of the case. Literals do, and built labels
    // need storage of their own, as in help_and_version().
    const char* label;
    const char* program;
    std::vector<std::string> args;  // "@name" stands for the file name made below
    // As the exit status carries it, 0 to 255, so a program that ends with -1 shows up here as
    // 255.
    int status;
    const char* out_has = "";  // on standard output
    const char* err_has = "";  // on standard error; "" with out_has set: nothing there
};

// Shows a case by its label instead of a dump of its bytes and pointers.
void PrintTo(const convention_case& c, std::ostream* os) { *os << c.label; }

// The standard output or the standard error of one run, and its status.
run_result run_one_stream(const std::string& program, const std::vector<std::string>& args, bool out)
{
    // The shell takes the program as $0 and the arguments as "$@", so none of them needs quoting.
    // exec puts the program in the shell's place, which makes the status its own. The order in the
    // second form matters: 2>&1 first sends standard error to the captured output, then standard
    // output is dropped; the other way round both would be lost. Standard input is /dev/null, so a
    // program that reads it meets the end at once.
    std::vector<std::string> sh{"-c", out ? "exec \"$0\" \"$@\" 2>/dev/null </dev/null"
                                          : "exec \"$0\" \"$@\" 2>&1 >/dev/null </dev/null",
                                program};
    sh.insert(sh.end(), args.begin(), args.end());
    return run_program("/bin/sh", sh, 30000);
}

// Each case gets a new fixture, hence its own directory and freshly written files.
class Conventions : public ::testing::TestWithParam<convention_case> {
protected:
    void SetUp() override
    {
        // Written first because mqtt.rc has to contain its path. Its single tag is what the
        // qx_mqtt_check_good row expects to see counted as 1.
        const std::string tags = d_.write("plant.tags", "name,cpu,address\na,0,DB1.DBW0\n");
        // The /nonexistent/x.rc servers are deliberate: the good checks still expect status 0, so
        // a configuration check must not depend on a server's rc-file being there. A new "@name"
        // in the tables below needs an entry here.
        files_ = {
            {"@status_rc", d_.write("status.rc", "LISTEN 127.0.0.1 0\nSERVER /nonexistent/x.rc\n")},
            {"@mqtt_rc", d_.write("mqtt.rc", "SERVER 0 /nonexistent/x.rc\nTAGS 0 " + tags + "\n")},
            {"@bad_rc", d_.write("bad.rc", "NOPE 1\n")},
            {"@sim_rc", d_.write("sim.rc", "SHMNAME RC\n")},
            {"@device_tags_rc", d_.write("device.rc", "SERVER 0 /nonexistent/x.rc\nTAGS 0 /dev/zero\n")},
        };
    }
    // Replaces whole arguments only: {"-v", "@bad_rc"} becomes -v and the path of bad.rc, while a
    // name inside a longer argument, or one not in files_, is passed on as it stands.
    std::vector<std::string> args_of(const convention_case& c) const
    {
        std::vector<std::string> out;
        for (const std::string& a : c.args) {
            std::string v = a;
            // The comparison uses the original argument a, not v, so a path already put in is not
            // looked up again.
            for (const auto& [name, path] : files_)
                if (a == name) v = path;
            out.push_back(v);
        }
        return out;
    }
    temp_dir d_;
    std::vector<std::pair<std::string, std::string>> files_;
};

// The program runs twice, once for each stream, so a row must describe a command that can be
// repeated with the same result. The status is compared for the first run.
TEST_P(Conventions, StatusAndStreams)
{
    const convention_case& c = GetParam();
    const std::string program = std::string(QX_BIN_DIR) + "/" + c.program;
    const run_result out = run_one_stream(program, args_of(c), true);
    const run_result err = run_one_stream(program, args_of(c), false);
    EXPECT_EQ(out.exit_status, c.status) << out.output << err.output;
    EXPECT_NE(out.output.find(c.out_has), std::string::npos) << out.output;
    EXPECT_NE(err.output.find(c.err_has), std::string::npos) << err.output;
    // A row that expects text on standard output and names none for standard error demands silence
    // there. With both texts empty, as in qx_plc_emulator_usage, just the status is judged.
    if (*c.out_has && !*c.err_has) {
        EXPECT_EQ(err.output, "") << "nothing on standard error";
    }
}

// One text for all the _version cases, so every program in the table has to report the same
// version.
const char* const version = QX_VERSION_TEXT;

// --help and --version of every program, with status 0 on standard output.
std::vector<convention_case> help_and_version()
{
    struct program {
        const char* label;
        const char* name;
        // Put in front of the option: {"s7"} gives "qx_plcemu s7 --help".
        std::vector<std::string> before;  // a mode
        const char* help_has;
    };
    const std::vector<program> programs = {
        {"qx_status", "qx_status", {}, "usage: qx_status"},
        {"qx_mqtt", "qx_mqtt", {}, "usage: qx_mqtt"},
        {"qx_plcemu", "qx_plcemu", {}, "usage: qx_plcemu"},
        {"qx_plcemu_fetch_write", "qx_plcemu", {"fetch-write"}, "usage: qx_plcemu fetch-write"},
        {"qx_plcemu_s7", "qx_plcemu", {"s7"}, "usage: qx_plcemu rfc1006|s7"},
        {"qx_plcemu_rk512", "qx_plcemu", {"rk512"}, "usage: qx_plcemu rk512"},
        {"qx_plcemu_as511", "qx_plcemu", {"as511"}, "usage: qx_plcemu as511"},
        {"qx_plc_emulator", "qx_plc_emulator", {}, "usage: qx_plc_emulator"},
        {"qx_s7_plc", "qx_s7_plc", {}, "usage: qx_s7_plc"},
        {"qx_plc_rk512", "qx_plc_rk512", {}, "usage: qx_plc_rk512"},
        {"as511_plc", "as511_plc", {}, "usage: as511_plc"},
        {"qxx_sim", "qxx_sim", {}, "usage: qxx_sim [-v] [-l <logfile>] [-lo] <rc-file>"},
        {"qxtcp_server", "qxtcp_server", {}, "usage: qxtcp_server"},
        {"qx512_server", "qx512_server", {}, "usage: qx512_server"},
        {"qx511_server", "qx511_server", {}, "usage: qx511_server"},
        {"qx512_sermon", "qx512_sermon", {}, "usage: qx512_sermon"},
        {"qx512_kill", "qx512_kill", {}, "qx512_kill <rc-file>"},
        {"DATPAD", "DATPAD", {}, "usage: DATPAD"},
    };
    static std::vector<std::string> labels;  // the cases keep pointers into it
    // Needed for correctness, not speed: if the vector grew, its strings would move and the
    // c_str() pointers already handed out would dangle. 18 programs with two labels each fit the
    // 36 places exactly. Keep the factor in step with the pushes below, and call this function
    // once, since a second call would outgrow the space.
    labels.reserve(programs.size() * 2);
    std::vector<convention_case> out;
    for (const program& p : programs) {
        std::vector<std::string> help = p.before, ver = p.before;
        help.push_back("--help");
        ver.push_back("--version");
        labels.push_back(std::string(p.label) + "_help");
        // p.name and p.help_has may be kept although programs is local, because they point to
        // string literals. err_has is left out, so help must leave standard error empty.
        out.push_back({labels.back().c_str(), p.name, help, 0, p.help_has});
        labels.push_back(std::string(p.label) + "_version");
        out.push_back({labels.back().c_str(), p.name, ver, 0, version});
    }
    return out;
}

// The cases are copied out of the returned vector, but their labels still point into the static
// one.
INSTANTIATE_TEST_SUITE_P(HelpAndVersion, Conventions, ::testing::ValuesIn(help_and_version()), printed_name());

// Status 255 is no sign of failure for the servers: qxx_sim -v ends with it after a good rc-file
// and with 1 after a bad one. Option reading differs too: qx_status accepts --chec for --check,
// while qxtcp_server refuses --helpme, and --help after a bad option does not rescue qxx_sim.
INSTANTIATE_TEST_SUITE_P(
    Statuses, Conventions,
    ::testing::Values(
        // The tools beyond the design: usage errors 2, the check 0 or 1.
        convention_case{"qx_status_usage", "qx_status", {"--no-such-option", "@status_rc"}, 2, "", "qx_status: bad option --no-such-option"},
        convention_case{"qx_status_two_rc_files", "qx_status", {"@status_rc", "@status_rc"}, 2, "", "--help"},
        convention_case{"qx_status_no_rc_file", "qx_status", {}, 2, "", "no rc-file"},
        convention_case{"qx_status_check_good", "qx_status", {"--check", "@status_rc"}, 0, "listen on 127.0.0.1"},
        convention_case{"qx_status_check_abbreviated", "qx_status", {"--chec", "@status_rc"}, 0, "listen on 127.0.0.1"},
        convention_case{"qx_status_check_bad", "qx_status", {"-v", "@bad_rc"}, 1, "unknown keyword"},
        convention_case{"qx_mqtt_usage", "qx_mqtt", {"-x", "@mqtt_rc"}, 2, "", "qx_mqtt: unknown option -x"},
        convention_case{"qx_mqtt_check_good", "qx_mqtt", {"-v", "@mqtt_rc"}, 0, "tags               1"},
        convention_case{"qx_mqtt_check_bad", "qx_mqtt", {"--check", "@bad_rc"}, 1, "error in configuration file"},
        // A device named as a file is refused, never read for ever.
        convention_case{"qx_mqtt_check_device_tag_file", "qx_mqtt", {"-v", "@device_tags_rc"}, 1, "TAGS /dev/zero: cannot be read"},
        convention_case{"qx_status_check_device_rc_file", "qx_status", {"-v", "/dev/zero"}, 1, "not a regular file"},
        convention_case{"qx_plcemu_no_mode", "qx_plcemu", {}, 2, "", "usage: qx_plcemu"},
        convention_case{"qx_plcemu_unknown_mode", "qx_plcemu", {"profibus"}, 2, "", "unknown mode profibus"},
        convention_case{"qx_plc_emulator_usage", "qx_plc_emulator", {"--no-such-option", "1"}, 2},
        convention_case{"qx_s7_plc_usage", "qx_s7_plc", {"--no-such-option", "1"}, 2, "", "unknown option"},
        // GNU's --name=value: read as the pair (the value is then judged).
        convention_case{"qx_s7_plc_name_equals_value", "qx_s7_plc", {"--tpdu=100"}, 2, "", "--tpdu must be a power of two"},
        convention_case{"qx_plcemu_rk512_name_equals_value", "qx_plcemu", {"rk512", "--db=1:9999"}, 2, "", "bad --db"},
        convention_case{"qx_plc_rk512_usage", "qx_plc_rk512", {"--no-such-option"}, 2, "", "unknown option"},
        convention_case{"as511_plc_usage", "as511_plc", {"--no-such-option"}, 2, "", "unknown option"},
        // The servers, the monitor and DATPAD: their own statuses.
        convention_case{"qxx_sim_no_argument", "qxx_sim", {}, 255, "[1] wrong commandline parameters"},
        convention_case{"qxx_sim_bad_option", "qxx_sim", {"-x", "--help"}, 255, "[1] wrong commandline parameters"},
        convention_case{"qxtcp_server_bad_option", "qxtcp_server", {"--helpme"}, 255, "[1] wrong commandline parameters"},
        convention_case{"qxx_sim_check", "qxx_sim", {"-v", "@sim_rc"}, 255, "Capabilities of this server:"},
        convention_case{"qxx_sim_bad_rc_file", "qxx_sim", {"-v", "@bad_rc"}, 1, ""},
        convention_case{"qx512_sermon_version_text", "qx512_sermon", {"-v"}, 255, "'qx512_sermon' for 64Bit"},
        convention_case{"qx512_sermon_bad_option", "qx512_sermon", {"-x"}, 255, "INVALID PARAMETERS."},
        convention_case{"qx512_sermon_two_arguments", "qx512_sermon", {"--help", "--version"}, 255, "INVALID PARAMETERS."},
        convention_case{"DATPAD_two_arguments", "DATPAD", {"a", "b"}, 255, "too many commandline parameters"}),
    printed_name());

}  // namespace
