// Any text as rc-file lines for qxx_sim: the common keywords, the serial
// ones, ACCESS ranges and SIMBLOCK/GENDB/DELDBS. Every line is reported or
// taken, whatever blocks earlier lines created.
#include <cstddef>
#include <cstdint>

#include "log.h"
#include "rc_lines_feed.h"
#include "rc_reader.h"
#include "sim_blocks.h"
#include "sim_keywords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Clearing walks only the parts of the table earlier runs filled, so
    // every run starts from an empty table.
    sim_db_delete_all();
    log_to_stdout = 0;
    rc_settings_reset();
    rc_register_keywords(sim_keywords, sim_keyword_count);
    Debuglevel = 1;
    feed_rc_lines(data, size);
    return 0;
}
