/*
 * qx_tags: typed tags over qx512_client. A tag names a value in a data
 * block by an address as PLC tools write it (S7: "DB10.DBD8:REAL",
 * "DB10:40:STRING[16]"; S5: "DB10.DW4:KF", "DX3.D4.15") and the CPU it
 * lives on; the library reads and writes such values through a server,
 * many tags in the fewest jobs, and turns values into text and back.
 *
 * Plain structs, ints, doubles and char buffers only, so that the calls
 * bind easily from other languages. Every call that can fail returns 0 or
 * a negative code and writes a one-line message into a caller's buffer or
 * into a result record. Codes -1..-100 are the client library's result
 * codes (qx_errortext); the library's own are QX_TAGS_E_*.
 *
 * Not for use from several threads at once: the client library below it
 * keeps its state in static storage. One session per server number.
 */
#ifndef QX_TAGS_H
#define QX_TAGS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QX_TAGS_API __attribute__((visibility("default")))
#else
#define QX_TAGS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sizes ---- */
#define QX_TAGS_NAME_SIZE 64      /* tag name with its NUL */
#define QX_TAGS_ADDRESS_SIZE 64   /* address text with its NUL */
#define QX_TAGS_MESSAGE_SIZE 256  /* every message buffer */
#define QX_TAGS_TEXT_SIZE 256     /* text of a value: 254 characters, NUL, spare */
#define QX_TAGS_STRING_MAX 254    /* longest STRING[n] */

/* ---- the library's own result codes ---- */
#define QX_TAGS_OK 0
#define QX_TAGS_E_ADDRESS (-201) /* address does not parse or type does not fit */
#define QX_TAGS_E_VALUE (-202)   /* value text does not parse or is out of range */
#define QX_TAGS_E_DECODE (-203)  /* the PLC's bytes are no value of the type (bad BCD ...) */
#define QX_TAGS_E_LIMIT (-204)   /* the tag lies beyond what the link can move */
#define QX_TAGS_E_FILE (-205)    /* tag file cannot be read or has a bad line */
#define QX_TAGS_E_ARG (-206)     /* bad argument (NULL, unknown option, ...) */
#define QX_TAGS_E_MEMORY (-207)  /* out of memory */
#define QX_TAGS_E_NOT_RUN (-208) /* read many: the tag's range was not run */

/* ---- types ----
   S7 types hold their values big-endian as the PLC does. The S5 formats
   (KH ... KZ) are those of S5 data-block tools; see qx_tags(3) for each
   encoding. */
#define QX_TAG_BOOL 1
#define QX_TAG_BYTE 2
#define QX_TAG_WORD 3
#define QX_TAG_DWORD 4
#define QX_TAG_LWORD 5
#define QX_TAG_SINT 6
#define QX_TAG_USINT 7
#define QX_TAG_INT 8
#define QX_TAG_UINT 9
#define QX_TAG_DINT 10
#define QX_TAG_UDINT 11
#define QX_TAG_LINT 12
#define QX_TAG_ULINT 13
#define QX_TAG_REAL 14
#define QX_TAG_LREAL 15
#define QX_TAG_CHAR 16
#define QX_TAG_STRING 17        /* max length byte, actual length byte, n characters */
#define QX_TAG_S5TIME 18        /* ms; time base and 3 BCD digits */
#define QX_TAG_TIME 19          /* ms, signed 32 bit */
#define QX_TAG_DATE 20          /* days since 1990-01-01, 16 bit */
#define QX_TAG_TIME_OF_DAY 21   /* ms since midnight, 32 bit */
#define QX_TAG_DATE_AND_TIME 22 /* 8 BCD bytes */
#define QX_TAG_KH 23            /* S5 hexadecimal: byte, word or double word */
#define QX_TAG_KM 24            /* S5 bit pattern: byte, word or double word */
#define QX_TAG_KF 25            /* S5 fixed point, signed 16 bit */
#define QX_TAG_KY 26            /* S5 two bytes as decimals "hi,lo" (a byte: one) */
#define QX_TAG_KC 27            /* S5 characters: two in a word, one in a byte */
#define QX_TAG_KG 28            /* S5 floating point, double word */
#define QX_TAG_KT 29            /* S5 timer value: ms; time base and 3 BCD digits */
#define QX_TAG_KZ 30            /* S5 counter value 0..999 in BCD */

/* Address syntax a tag was written in. */
#define QX_TAG_SYNTAX_S7 0
#define QX_TAG_SYNTAX_S5 1

/* One parsed tag. byte and bit are in bytes whatever the syntax: S5 data
   word w is bytes 2w (left, bits 8..15) and 2w+1 (right, bits 0..7). */
typedef struct qx_tag {
    char name[QX_TAGS_NAME_SIZE];       /* from a tag file; else the address */
    char address[QX_TAGS_ADDRESS_SIZE]; /* as written */
    int32_t cpu;                        /* 0..15 */
    int32_t type;                       /* QX_TAG_* */
    int32_t syntax;                     /* QX_TAG_SYNTAX_* */
    int32_t block_typ;                  /* 'D' (DB) or 'X' (DX) */
    int32_t db;                         /* block number */
    int32_t byte;                       /* first byte of the value */
    int32_t bit;                        /* 0..7 in that byte for BOOL, else -1 */
    int32_t count;                      /* array elements; 0 for a single value */
    int32_t length;                     /* STRING[n]: n; else 0 */
    int32_t size;                       /* bytes the whole value occupies */
} qx_tag;

/* Kind of a value (the tag of the tagged union). */
#define QX_VALUE_NONE 0
#define QX_VALUE_BOOL 1 /* num.i 0 or 1 */
#define QX_VALUE_INT 2  /* num.i */
#define QX_VALUE_UINT 3 /* num.u */
#define QX_VALUE_REAL 4 /* num.f */
#define QX_VALUE_TEXT 5 /* text, text_len bytes (CHAR, STRING, KC, DATE, ...) */

typedef union qx_tag_number {
    int64_t i;
    uint64_t u;
    double f;
} qx_tag_number;

/* A value: one number, one text, or (count > 0) an array of numbers of one
   kind in items, which the library allocates and qx_tag_value_free frees.
   A zeroed struct is an empty value. Which kind each type gives is in
   qx_tags(3) (e.g. S5TIME, TIME: INT ms; DATE: TEXT "2024-05-01"). */
typedef struct qx_tag_value {
    int32_t kind;  /* QX_VALUE_* of the value or of each element */
    int32_t count; /* 0: single value; else elements in items */
    qx_tag_number num;
    int32_t text_len;
    char text[QX_TAGS_TEXT_SIZE]; /* NUL-terminated; may hold other NULs */
    qx_tag_number *items;
} qx_tag_value;

/* The outcome of one tag in a read or write. */
typedef struct qx_tag_result {
    int32_t code;     /* 0, a client result code (-1..-100) or QX_TAGS_E_* */
    int32_t status;   /* job block's status and kstatus of the tag's job */
    int32_t kstatus;
    qx_tag_value value;                   /* read: the value when code is 0 */
    char message[QX_TAGS_MESSAGE_SIZE];   /* "" when code is 0, else code and text */
} qx_tag_result;

/* ---- addresses, encodings, value texts (pure: no server needed) ---- */

/* Parses an address for a CPU. 0, or QX_TAGS_E_ADDRESS with a message that
   shows the address and the place of the error, e.g.
   "DB10.DBX4.8: bit 8 above 7 (at column 10)". tag->name becomes the
   address. */
QX_TAGS_API int qx_tag_parse(const char *address, int cpu, qx_tag *tag, char *message,
                             size_t message_size);
/* The type's name ("REAL", "KG", "STRING"), "" for an unknown type. */
QX_TAGS_API const char *qx_tag_type_name(int type);
/* The value kind (QX_VALUE_*) a type gives, 0 for an unknown type. */
QX_TAGS_API int qx_tag_value_kind(int type);

/* The tag's value from its size bytes (bytes[0] is the tag's first byte;
   BOOL: the one byte that holds the bit). 0 or QX_TAGS_E_DECODE. */
QX_TAGS_API int qx_tag_decode(const qx_tag *tag, const uint8_t *bytes, size_t size,
                              qx_tag_value *value, char *message, size_t message_size);
/* The tag's size bytes of a value (BOOL: bytes[0] is read, changed
   in its bit and written back). 0 or QX_TAGS_E_VALUE (range, kind). */
QX_TAGS_API int qx_tag_encode(const qx_tag *tag, const qx_tag_value *value, uint8_t *bytes,
                              size_t size, char *message, size_t message_size);

/* A value from text for the tag's type: plain text as qx_tag_format
   prints it (and the usual other spellings: 0x1F, 16#1F, TRUE, ...) or a
   JSON scalar, string or array (arrays: "[1,2,3]" or "1,2,3"). Range
   checked. 0 or QX_TAGS_E_VALUE with a message. */
QX_TAGS_API int qx_tag_value_parse(const qx_tag *tag, const char *text, qx_tag_value *value,
                                   char *message, size_t message_size);
/* Writes the value as plain text (json 0) or as JSON (json 1) into buf.
   Returns the text's length; when that is not below size the text is cut
   (still NUL-terminated), as snprintf does. */
QX_TAGS_API int qx_tag_format(const qx_tag *tag, const qx_tag_value *value, int json, char *buf,
                              size_t size);
/* Frees the value's items and empties it; safe on a zeroed value. */
QX_TAGS_API void qx_tag_value_free(qx_tag_value *value);
/* qx_tag_value_free on each result's value. */
QX_TAGS_API void qx_tag_results_free(qx_tag_result *results, size_t n);

/* ---- sessions ---- */

typedef struct qx_tags_session qx_tags_session;

/* Attaches server number 0..9 of the rc-file (qx7m_open_shm, which waits
   for the segment as it does) and makes a session over it; release_s is
   the job blocks' release time-out, -1 never. NULL on failure with *code
   (if not NULL) and message set. qx_tags_close detaches. */
QX_TAGS_API qx_tags_session *qx_tags_open(const char *rcfile, int server, long release_s,
                                          int *code, char *message, size_t message_size);
/* A session over a server number the caller has attached itself;
   qx_tags_close leaves it attached. */
QX_TAGS_API qx_tags_session *qx_tags_use(int server, int *code, char *message,
                                         size_t message_size);
/* Closes the session's job handles (and detaches what qx_tags_open
   attached). NULL is fine. */
QX_TAGS_API void qx_tags_close(qx_tags_session *session);

/* Options (qx_tags_set_option). */
#define QX_TAGS_OPT_GAP 1        /* read many: largest gap in bytes merged into one job; -1 (the
                                    default): each link's own (256 TCP, 16 serial, 4096 qxx_sim) */
#define QX_TAGS_OPT_MERGE 2      /* read many: 0 one job per tag, 1 merge (default 1) */
#define QX_TAGS_OPT_HANDLES 3    /* job handles used at a time, 1..16 (default 4) */
#define QX_TAGS_OPT_TIMEOUT 4    /* seconds per job (default 5) */
#define QX_TAGS_OPT_LANG 5       /* messages: 0 English (default), 1 German */
/* 0, or QX_TAGS_E_ARG for an unknown option or a value out of range. */
QX_TAGS_API int qx_tags_set_option(qx_tags_session *session, int option, long value);
QX_TAGS_API long qx_tags_get_option(const qx_tags_session *session, int option);

/* Link kinds. */
#define QX_LINK_UNKNOWN 0
#define QX_LINK_SIM 1        /* qxx_sim */
#define QX_LINK_TCP_NATIVE 2 /* qxtcp_server, TCP native fetch/write */
#define QX_LINK_RFC1006 3    /* qxtcp_server, fetch/write on RFC 1006 */
#define QX_LINK_S7COM 4      /* qxtcp_server, S7 communication */
#define QX_LINK_RK512 5      /* qx512_server */
#define QX_LINK_AS511 6      /* qx511_server */

/* What a link can move, from the server's information and the CPU's link
   kind. */
typedef struct qx_tags_link {
    int32_t kind;        /* QX_LINK_* */
    int32_t word_moving; /* 1: starts and counts must be even (whole words) */
    int32_t max_db;      /* highest DB/DX number */
    int32_t max_start;   /* highest start byte of a job */
    int32_t max_count;   /* most bytes in one job */
    int32_t max_end;     /* highest start + count */
    char name[32];       /* "S7-COM", "TCP native", "qxx_sim", ... */
} qx_tags_link;

/* The link of a CPU (a TCP PLC not defined: kind QX_LINK_UNKNOWN and
   code -31). 0 or a negative code. */
QX_TAGS_API int qx_tags_link_info(qx_tags_session *session, int cpu, qx_tags_link *link);

/* Counts of the last read many (or read/write one). */
typedef struct qx_tags_stats {
    int32_t jobs;        /* fetch and write jobs issued */
    int32_t failed_jobs; /* of them ended with an error */
    int64_t bytes;       /* bytes fetched or written */
} qx_tags_stats;
QX_TAGS_API void qx_tags_last_stats(const qx_tags_session *session, qx_tags_stats *stats);

/* ---- reading and writing ---- */

/* Reads one tag. Returns result->code. */
QX_TAGS_API int qx_tags_read(qx_tags_session *session, const qx_tag *tag, qx_tag_result *result);
/* Reads n tags in the fewest jobs: tags of one CPU and block merge into
   ranges while the gap is at most QX_TAGS_OPT_GAP bytes, ranges split at
   the link's limits (whole words on word-moving links), jobs run on up to
   QX_TAGS_OPT_HANDLES handles at a time. Every tag gets its own result;
   one failing job fails only the tags it carried. Returns the number of
   tags that failed (0: all read), or a negative code when the server's
   information cannot be had (not attached: every result carries it). Free
   the results with qx_tag_results_free. */
QX_TAGS_API int qx_tags_read_many(qx_tags_session *session, const qx_tag *tags, size_t n,
                                  qx_tag_result *results);
/* Writes one value: exactly the value's bytes. A BOOL, an S5 bit, and a
   byte on a word-moving link are a read-modify-write of the byte (of the
   word) in one fetch and one write, with nothing of this process between
   them: another writer's change to the same byte or word in that instant
   is lost. Returns result->code (result may be NULL). */
QX_TAGS_API int qx_tags_write(qx_tags_session *session, const qx_tag *tag,
                              const qx_tag_value *value, qx_tag_result *result);
/* qx_tag_value_parse, then qx_tags_write. */
QX_TAGS_API int qx_tags_write_text(qx_tags_session *session, const qx_tag *tag, const char *text,
                                   qx_tag_result *result);

/* ---- tag files ----
   CSV: a header line naming the columns (name, cpu, address, then
   optionally comment and the caller's extra columns, in any order), one
   tag a line, '#' lines and blank lines skipped, fields may be quoted
   ("a,b" with "" for a quote). JSON: a list of objects with the same
   fields ("cpu" a number or a text). The kind is told by the first
   character that is not blank: '[' JSON, else CSV. Duplicate names, bad
   addresses, unknown columns, missing fields are refused with the file's
   name and the line, e.g. "plant.csv:7: duplicate name "pump1"". */

typedef struct qx_tag_list qx_tag_list;

/* Loads a tag file. extra_columns: n_extra names of columns allowed
   besides name, cpu, address and comment (e.g. "interval", "writable");
   may be NULL when n_extra is 0. NULL on failure with the message. */
QX_TAGS_API qx_tag_list *qx_tags_load(const char *path, const char *const *extra_columns,
                                      size_t n_extra, char *message, size_t message_size);
/* The same over text in memory; name is used in messages. */
QX_TAGS_API qx_tag_list *qx_tags_load_text(const char *text, size_t length, const char *name,
                                           const char *const *extra_columns, size_t n_extra,
                                           char *message, size_t message_size);
QX_TAGS_API size_t qx_tag_list_count(const qx_tag_list *list);
/* The tags as one array of qx_tag_list_count entries (for read many). */
QX_TAGS_API const qx_tag *qx_tag_list_tags(const qx_tag_list *list);
/* Index of the tag of a name, or -1. */
QX_TAGS_API long qx_tag_list_find(const qx_tag_list *list, const char *name);
/* The comment of tag i ("" when none). */
QX_TAGS_API const char *qx_tag_list_comment(const qx_tag_list *list, size_t i);
/* The text of an extra column of tag i: "" when the file leaves it empty
   or has no such column, NULL when the column was not allowed at load or i
   is out of range. */
QX_TAGS_API const char *qx_tag_list_extra(const qx_tag_list *list, size_t i, const char *column);
/* Whether the file had the column (1) or not (0). */
QX_TAGS_API int qx_tag_list_has_column(const qx_tag_list *list, const char *column);
QX_TAGS_API void qx_tag_list_free(qx_tag_list *list);

/* The library version "V 5.1.5" (as qx_version). */
QX_TAGS_API const char *qx_tags_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QX_TAGS_H */
