/*
 * Gathers the rc-file's line settings and the debug level into the parameters that p3964_open puts
 * in force.
 */
#include "serial_keywords.h"

#include "log.h"

p3964_params p3964_params_from_rc()
{
    p3964_params p;
    p.tds = rc_tds;
    p.tdr = rc_tdr;
    p.mmode = rc_mmode;
    p.zvz = rc_zvz;
    p.qvz = rc_qvz;
    p.debug = Debuglevel;
    p.bcc = rc_bcc;
    return p;
}

const rc_keyword* const qx512_keywords = nullptr;
const int qx512_keyword_count = 0;
