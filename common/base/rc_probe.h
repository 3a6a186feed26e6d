/* Is the server an rc-file names there, and may this process reach it: one
 * look that never blocks and never waits, shared by the tools, the client
 * library's public probe and (through it) the Python module. */
#ifndef QX_RC_PROBE_H
#define QX_RC_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

enum rc_probe_state {
    RC_PROBE_RUNNING = 0,   /* segment and a live server process */
    RC_PROBE_STARTING = 1,  /* segment, server not yet up */
    RC_PROBE_STOPPED = 2,   /* no segment, or its server is gone */
    RC_PROBE_SHUT_DOWN = 3, /* the server marked its segment shut down */
    RC_PROBE_NO_RIGHT = 4,  /* a segment this user may not use */
    RC_PROBE_RC_FILE = 5    /* the rc-file cannot be read or is faulty */
};

struct rc_probe_result {
    int state;
    int reason;      /* RC_PROBE_RC_FILE: an rc_open_result or RC_TARGET_BAD_LINE */
    int bad_line;    /* RC_TARGET_BAD_LINE: the first bad line */
    int sys_errno;   /* of the failed look (ftok, shmget), 0 otherwise */
    int server_pid;  /* from the segment's header, 0 without one */
    int key;         /* the segment's key, -1 when there is none */
    int stats_key;   /* the statistics area's key, -1 when there is none */
    long shmkey;     /* SHMKEY, 0 when not given */
    long group;      /* RC_PROBE_NO_RIGHT: the segment's group, -1 unknown */
    unsigned mode;   /* RC_PROBE_NO_RIGHT: the segment's permission bits */
    char group_name[64];
    char key_file[512];
};

/* Looks at the server of rc_file; write_too asks for the right to write
 * (an application's), else reading is enough. Returns the state. */
int rc_probe(const char* rc_file, int write_too, struct rc_probe_result* out);
/* One line for people: "running", "not running", "no right to its
 * segment (group plc has)", "cannot read rc-file ...: not a regular file", ... */
void rc_probe_text(const char* rc_file, const struct rc_probe_result* r, char* out, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif
