/*
 * Moves the block between dp_data and the PLC with one library call each way. A result of 0 or
 * more is success; a negative one is turned into text together with the two status bytes. Neither
 * direction touches dp_ref, so bringing it up to date is left to the caller.
 */
#include "plc_io.h"

#include <cstdio>

#include "editor_state.h"
#include "qx512_client.h"
#include "screen_parts.h"

namespace {

constexpr int io_timeout_s = 60;

}  // namespace

int read_block()
{
    char text[64];
    std::snprintf(text, sizeof text, "Data reading from plc %i", dp_params.cpu);
    status_line(text);
    unsigned char status = 0, kstatus = 0;
    const block_params& p = dp_params;
    // The casts cut number to 16 bits and the byte, bit and cpu values to 8, so larger values
    // would wrap without a message.
    int rc = qxm_fetch_prio(dp_server, dp_handle, dp_data, p.type, static_cast<unsigned short>(p.number),
                            p.start, p.count, static_cast<unsigned char>(p.km_byte),
                            static_cast<unsigned char>(p.km_bit), static_cast<unsigned char>(p.cpu),
                            io_timeout_s, &status, &kstatus);
    status_line(rc >= 0 ? "Data read" : qx_errortext(rc, status, kstatus));
    return rc;
}

int write_block() { return write_block(dp_params); }

int write_block(const block_params& p)
{
    status_line(" Sending Data to plc ...");
    unsigned char status = 0, kstatus = 0;
    int rc = qxm_write(dp_server, dp_handle, dp_data, p.type, static_cast<unsigned short>(p.number), p.start,
                       p.count, static_cast<unsigned char>(p.km_byte), static_cast<unsigned char>(p.km_bit),
                       static_cast<unsigned char>(p.cpu), io_timeout_s, &status, &kstatus);
    if (rc >= 0) status_line("Data sent");
    else status_line(qx_errortext(rc, status, kstatus), 2);
    return rc;
}
