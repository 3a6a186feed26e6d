// The installed library: headers, static and shared library and the
// pkg-config file let a plain C program build and run.
#include <unistd.h>

#include <cstdlib>

#include "client_fixture.h"

namespace {

bool have(const char* tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

const char* c_program = R"(/* both headers, strict C */
#include <stdio.h>
#include <string.h>
#include "qx7_client.h"

int main(void)
{
    char v[8];
    char info[QX512_INFO_SIZE];
    unsigned char st = 0, kst = 0, kind = 0;
    qx512_cstruct *slot = getserver(0);
    if (!slot || slot->handles[0].job_block != -1) return 10;
    if (qx512m_svr_info(0, info) != -98 || strcmp(info, "--NONE--") != 0) return 11;
    if (qxm_control2(0, 0, &kind, &st, &kst, 0) != -14) return 12;
    if (qx7m_control(10, 0, &kind) != -50) return 13;
    printf("%s|%s|%s\n", qx_version(v), qx_errortext(-2, 1, 0), qx7_errortext_en(-100));
    return 0;
}
)";

TEST(ClientInstall, CProgramBuildsAgainstTheInstalledPrefix)
{
    if (!have("pkg-config") || !have("cc")) GTEST_SKIP() << "pkg-config or cc missing";
    temp_dir d;
    std::string prefix = d.file("prefix");
    run_result inst = run_program("/usr/bin/env",
                                  {"cmake", "--install", QX_BUILD_DIR, "--prefix", prefix,
                                   "--component", "qx512_client"},
                                  60000);
    ASSERT_EQ(inst.exit_status, 0) << inst.output;
    std::string src = d.write("app.c", c_program);
    std::string expected =
        "V 5.1.5|Write mit Fehler beendet (*) 3964R : Timeout beim Empfang|server shutdown\n";

    std::string pc = "PKG_CONFIG_PATH=$(find " + prefix + " -name qx512_client.pc -printf %h)";
    std::string flags = std::string("-std=c99 -Wall -Wextra -Werror -pedantic ") + QX_C_EXTRA_FLAGS;
    // Shared: what `cc app.c $(pkg-config --cflags --libs qx512_client)` gives.
    // The flags plant no run path in the program (a packaged library lies
    // where the loader looks); a private prefix is named at run time.
    run_result shared = run_program(
        "/bin/sh",
        {"-c", pc + " && export PKG_CONFIG_PATH && cc " + flags + " " + src +
                   " $(pkg-config --cflags --libs qx512_client) -o " + d.file("app") +
                   " && LD_LIBRARY_PATH=$(pkg-config --variable=libdir qx512_client) " + d.file("app")},
        60000);
    EXPECT_EQ(shared.exit_status, 0) << shared.output;
    EXPECT_EQ(shared.output, expected);
    run_result dynamic = run_program("/usr/bin/env", {"readelf", "-d", d.file("app")});
    EXPECT_EQ(dynamic.output.find("PATH"), std::string::npos) << dynamic.output;

    // Static: the archive alone, no C++ runtime needed.
    run_result stat = run_program(
        "/bin/sh",
        {"-c", pc + " && export PKG_CONFIG_PATH && cc " + flags + " " + src +
                   " $(pkg-config --cflags qx512_client) $(pkg-config --variable=libdir qx512_client)/libqx512_client.a -o " +
                   d.file("app_static") + " && " + d.file("app_static")},
        60000);
    EXPECT_EQ(stat.exit_status, 0) << stat.output;
    EXPECT_EQ(stat.output, expected);
}

}  // namespace
