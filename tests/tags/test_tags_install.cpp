// The installed tag library: its header compiles as strict C, a C program
// links it shared (pkg-config, which plants no run path: a prefix the
// loader does not search takes LD_LIBRARY_PATH) and static, and the shared
// object exports only the public names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace {

// The name goes into the shell command unquoted, so pass plain tool names only. A status of 0
// means the shell found the tool.
bool have(const char* tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Each failing step returns its own code, 10 to 13, so the exit status tells which call went
// wrong. The last parse must fail, and its message becomes the second line of output.
const char* c_program = R"(/* strict C */
#include <stdio.h>
#include "qx_tags.h"

int main(void)
{
    qx_tag t;
    qx_tag_value v = {0};
    unsigned char b[4];
    char text[64], msg[QX_TAGS_MESSAGE_SIZE];
    if (qx_tag_parse("DB10.DD4:KG", 0, &t, msg, sizeof msg) != 0) return 10;
    if (qx_tag_value_parse(&t, "-1.0", &v, msg, sizeof msg) != 0) return 11;
    if (qx_tag_encode(&t, &v, b, sizeof b, msg, sizeof msg) != 0) return 12;
    qx_tag_format(&t, &v, 1, text, sizeof text);
    printf("%s %02X%02X%02X%02X %s\n", qx_tags_version(), b[0], b[1], b[2], b[3], text);
    if (qx_tag_parse("DB10.DBX4.8", 0, &t, msg, sizeof msg) != QX_TAGS_E_ADDRESS) return 13;
    printf("%s\n", msg);
    return 0;
}
)";

}  // namespace

TEST(TagsInstall, CProgramBuildsAgainstTheInstalledPrefix)
{
    if (!have("pkg-config") || !have("cc") || !have("nm") || !have("readelf"))
        GTEST_SKIP() << "pkg-config, cc, nm or readelf missing";
    temp_dir d;
    std::string prefix = d.file("prefix");
    // Installs a single component into the temporary directory, so the test uses the header,
    // libraries and .pc file as installed, and leaves the system untouched.
    run_result inst = run_program("/usr/bin/env",
                                  {"cmake", "--install", QX_BUILD_DIR, "--prefix", prefix, "--component", "qx512_client"},
                                  60000);
    ASSERT_EQ(inst.exit_status, 0) << inst.output;
    std::string src = d.write("app.c", c_program);
    // As KG, -1.0 is exponent byte 00 followed by the 24-bit two's-complement mantissa 800000,
    // which is -1 times 2 to the power 0. Column 11 is the 8 after the second dot.
    std::string expected = "V 5.1.5 00800000 -1\nDB10.DBX4.8: bit 8 above 7 (at column 11)\n";
    // The library directory under the prefix varies by platform (lib, lib64 and others), so the
    // .pc file is searched for. The trailing && lets this text be put in front of any command, and
    // the export makes the nested pkg-config calls see the path.
    std::string pc = "PKG_CONFIG_PATH=$(find " + prefix + " -name qx_tags.pc -printf %h) && export PKG_CONFIG_PATH && ";
    std::string flags = std::string("-std=c99 -Wall -Wextra -Werror -pedantic ") + QX_C_EXTRA_FLAGS;
    run_result libs = run_program("/bin/sh", {"-c", pc + "pkg-config --libs qx_tags"}, 60000);
    ASSERT_EQ(libs.exit_status, 0) << libs.output;
    EXPECT_EQ(libs.output.find("rpath"), std::string::npos) << libs.output;
    run_result shared = run_program(
        "/bin/sh",
        {"-c", pc + "cc " + flags + " " + src + " $(pkg-config --cflags --libs qx_tags) -o " + d.file("app") +
                   " && LD_LIBRARY_PATH=$(pkg-config --variable=libdir qx_tags) " + d.file("app")},
        60000);
    EXPECT_EQ(shared.exit_status, 0) << shared.output;
    EXPECT_EQ(shared.output, expected);
    run_result dynamic = run_program("/bin/sh", {"-c", "readelf -d " + d.file("app")}, 60000);
    ASSERT_EQ(dynamic.exit_status, 0) << dynamic.output;
    // The linker may record a run path under either tag, and "RPATH" is not a substring of
    // "RUNPATH", so both need a search.
    EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << dynamic.output;
    // Static: the two archives and the C++ runtime they need.
    run_result stat = run_program(
        "/bin/sh",
        {"-c", pc + "lib=$(pkg-config --variable=libdir qx_tags) && cc " + flags + " " + src +
                   " $(pkg-config --cflags qx_tags) $lib/libqx_tags.a $lib/libqx512_client.a -lstdc++ -lm -o " +
                   d.file("app_static") + " && " + d.file("app_static")},
        60000);
    EXPECT_EQ(stat.exit_status, 0) << stat.output;
    EXPECT_EQ(stat.output, expected);
    // nm prints address, type and name, and awk keeps the name. The greps drop names starting with
    // qx_tag_ or qx_tags_ and the linker's _init and _fini. grep returns 1 when nothing is left,
    // which is the wanted result here, hence the || true; the verdict comes from the output, not
    // the status.
    run_result names = run_program(
        "/bin/sh",
        {"-c", pc + "nm -D --defined-only $(pkg-config --variable=libdir qx_tags)/libqx_tags.so | awk '{print $3}' | "
                    "grep -v -E '^qx_tags?_' | grep -v -E '^(_init|_fini)$' || true"},
        60000);
    EXPECT_EQ(names.output, "") << "names beyond the public ones";
}
