// libFuzzer target over a server's command line: arguments separated by
// NUL bytes, as the skeleton reads them before the banner.
#include <cstddef>
#include <cstdint>

#include "fuzz_argv.h"
#include "log.h"
#include "rc_reader.h"
#include "server_skeleton.h"
#include "text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_argv cl("qxx_sim", data, size);
    // What a server starts with.
    show_info = false;
    log_to_stdout = 0;
    log_file_name[0] = '\0';
    copy_bounded(rc_file_name, "./qx512.rc", sizeof rc_file_name);
    parse_command_line(cl.argc(), cl.argv.data());
    return 0;
}
