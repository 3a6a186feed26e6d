// The bash completion offers the verbs of the verb table and, for each,
// exactly the options its entry takes: the script is checked against the
// table, so a new verb or option cannot be forgotten there.
#include <algorithm>
#include <set>
#include <sstream>

#include "cli_options.h"
#include "cli_verb.h"
#include "qxcli_fixture.h"

namespace {

std::set<std::string> words_of(const std::string& s)
{
    std::istringstream in(s);
    std::set<std::string> w;
    for (std::string t; in >> t;) w.insert(t);
    return w;
}

// COMPREPLY for a command line whose last word is being completed.
std::set<std::string> complete(const std::string& line)
{
    std::string script = "source \"$0\"; read -ra COMP_WORDS <<<\"$1\"; [[ $1 == *' ' ]] && COMP_WORDS+=('');"
                         "COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _qxcli; echo \"${COMPREPLY[*]}\"";
    run_result r = run_program("/bin/bash", {"-c", script, QX_COMPLETION_FILE, line});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    return words_of(r.output);
}

TEST(QxcliCompletion, VerbsAndTheirOptionsAsTheTableHasThem)
{
    EXPECT_EQ(complete("qxcli plant.rc "), words_of(verb_list()));
    for (const std::string& name : words_of(verb_list())) {
        const cli_verb* v = find_verb(name, {});
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(complete("qxcli plant.rc " + name + " --"), words_of(options_of(v->options | common_options)))
            << name;
    }
    // A write of ADDRESS=VALUE is the tag write's entry, with its options.
    const cli_verb* tag_write = find_verb("write", {"DB10.DBW0=1"});
    ASSERT_NE(tag_write, nullptr);
    EXPECT_EQ(complete("qxcli plant.rc write DB10.DBW0=1 --"),
              words_of(options_of(tag_write->options | common_options)));
    EXPECT_EQ(complete("qxcli --"), (std::set<std::string>{"--help", "--version"}));
    EXPECT_EQ(complete("qxcli --timeout 3 plant.rc fetch "), (std::set<std::string>{"DB", "DX"}));
    EXPECT_EQ(complete("qxcli --time 3 --cpu=1 plant.rc fetch "), (std::set<std::string>{"DB", "DX"}));
    EXPECT_EQ(complete("qxcli plant.rc poll --lang "), (std::set<std::string>{"en", "de"}));
}

}  // namespace
