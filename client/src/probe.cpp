// The public face of the shared probe: one look at an rc-file's server.
#include <cstddef>
#include <cstring>

#include "qx512_client.h"
#include "qx7_client.h"
#include "rc_probe.h"

// The public record is the shared one under its public name.
static_assert(sizeof(qx512_probe) == sizeof(rc_probe_result));
static_assert(offsetof(qx512_probe, shmkey) == offsetof(rc_probe_result, shmkey));
static_assert(offsetof(qx512_probe, key_file) == offsetof(rc_probe_result, key_file));

extern "C" {

int qx512m_probe(const char* rcfile, qx512_probe* out)
{
    rc_probe_result r;
    rc_probe(rcfile, 1, &r);
    if (out) std::memcpy(out, &r, sizeof r);
    return r.state;
}

int qx7m_probe(const char* rcfile, qx512_probe* out) { return qx512m_probe(rcfile, out); }

void qx512m_probe_text(const char* rcfile, const qx512_probe* probe, char* buf, unsigned long size)
{
    if (!buf || size == 0) return;
    if (!probe) {
        buf[0] = '\0';
        return;
    }
    rc_probe_result r;
    std::memcpy(&r, probe, sizeof r);
    rc_probe_text(rcfile, &r, buf, size);
}

}  // extern "C"
