// The running server's figures as the one JSON text the tools show, for
// programs that have no reader of their own (the Python module).
#include "qx512_client.h"
#include "server_figures.h"

extern "C" {

QX512_API long qx512m_figures(const char* rcfile, char* text, unsigned long size)
{
    qx512_probe probe;
    qx512m_probe(rcfile, &probe);
    if (probe.server_pid == 0) return QX512_FIGURES_DOWN;
    server_figures f;
    switch (figures_read(probe.stats_key, probe.server_pid, &f)) {
    case FIGURES_UP: return static_cast<long>(figures_json(f.area, text, text ? size : 0));
    case FIGURES_FOREIGN: return QX512_FIGURES_FOREIGN;
    default: return QX512_FIGURES_DOWN;
    }
}

}  // extern "C"
