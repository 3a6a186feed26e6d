// Every keyword of the system with the handler that a server uses unless
// it registers its own. Keywords of other link types are accepted here, so
// one rc-file can serve several servers.
#include "rc_handlers.h"

// Binds each keyword to the handler that runs when the server has registered none of that name.
// The reader's lookup scans from the top and stops at the first equal name, so a second entry for
// a name would never be reached. Entries bound to rc_skip accept their line with no check of value
// or block state, whereas GENDB and DELDBS are refused outside a SIMBLOCK. A keyword found neither
// here nor in the server's own table makes its line an error.
static const rc_keyword system_keywords[] = {
    {"DEBUG", rc_kw_debug},
    {"CLIENTDEBUG", rc_kw_clientdebug},
    {"IODEBUG", rc_kw_iodebug},
    {"PORT", rc_kw_port},
    {"SHMNAME", rc_kw_shmname},
    {"SHMKEY", rc_kw_shmkey},
    {"LOCKFILE_IGN", rc_kw_lockfile_ign},
    {"MAXTRANS", rc_kw_maxtrans},
    {"FAST_WAKE", rc_kw_fast_wake},
    {"SHM_MODE", rc_kw_shm_mode},
    {"SHM_GROUP", rc_kw_shm_group},
    {"LOCK_MODE", rc_kw_lock_mode},
    {"RESTRICTED_ACCESS", rc_default_restricted_access},
    {"ACCESS", rc_default_access},

    {"BAUD", rc_kw_baud},
    {"PARITY", rc_kw_parity},
    {"FLOW", rc_kw_flow},
    {"ZVZ", rc_kw_zvz},
    {"QVZ", rc_kw_qvz},
    {"BWZ", rc_kw_bwz},
    {"MMODE", rc_kw_mmode},
    {"TDS", rc_kw_tds},
    {"TDR", rc_kw_tdr},
    {"BCC", rc_kw_bcc},
    {"MPI2QX", rc_kw_mpi2qx},
    {"ENABLE_DB0", rc_kw_enable_db0},

    {"IPBLOCK", rc_default_ipblock},
    {"END", rc_default_end},
    {"IPNAME", rc_skip},
    {"SEQUENCIAL_CONNECT", rc_skip},
    {"PLC_NAME", rc_skip},
    {"REMOTE_PORT", rc_skip},
    {"LOCAL_PORT", rc_skip},
    {"SIMATIC_TYPE", rc_skip},
    {"LIFE_TEL", rc_skip},
    {"LINK_TYPE", rc_skip},
    {"MODE", rc_skip},
    {"LOCAL_TSAP_WRITE", rc_skip},
    {"REMOTE_TSAP_WRITE", rc_skip},
    {"LOCAL_TSAP_FETCH", rc_skip},
    {"REMOTE_TSAP_FETCH", rc_skip},
    {"LOCAL_S7_TSAP", rc_skip},
    {"REMOTE_S7_TSAP", rc_skip},
    {"VIRTUAL_DB", rc_skip},

    {"SIMBLOCK", rc_default_simblock},
    {"GENDB", rc_default_sim_keyword},
    {"DELDBS", rc_default_sim_keyword},
};

// The count is taken from the array itself, so a new entry needs no second change; n is written
// unconditionally and must not be null.
const rc_keyword* rc_system_keywords(int* n)
{
    *n = static_cast<int>(sizeof system_keywords / sizeof system_keywords[0]);
    return system_keywords;
}
