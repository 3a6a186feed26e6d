/*
 * Creates, configures and closes the session that reads and writes run on. A session either
 * attaches to the server's shared memory itself or uses a server number given by the caller, and
 * attached_here records which, so that closing detaches only what was attached here. Task handles
 * are not opened with the session; ensure_handles adds them to its pool when a job needs them.
 * Options are just stored and take effect at the next read or write.
 */
#include "tag_session.h"

#include <new>

#include "link_limits.h"
#include "qx7_client.h"
#include "qx_version.h"
#include "tag_internal.h"

namespace tags {

// Fills the pool up to want handles, but is content with fewer: if the third of 4 cannot be
// opened, it returns 0 with 2 in the pool. Callers must therefore look at handles.size(). An error
// comes back only when the pool is empty.
int ensure_handles(qx_tags_session& s, int want)
{
    int last = 0;
    while (static_cast<int>(s.handles.size()) < want) {
        int h = qx7m_open_task(s.server, s.timeout_s);
        if (h < 0) {
            last = h;
            break;
        }
        s.handles.push_back(static_cast<unsigned char>(h));
    }
    return s.handles.empty() ? (last ? last : -14) : 0;
}

int session_links(qx_tags_session& s, qx_tags_link (&links)[16])
{
    unsigned char info[QX512_INFO_SIZE] = {};
    int rc = qx7m_svr_info(s.server, info);
    // All 16 entries are filled even when the server gives no information; they then hold the
    // limits of an unknown link.
    for (int cpu = 0; cpu < 16; ++cpu) links[cpu] = link_limits(rc == 0 ? link_kind_of(info, cpu) : QX_LINK_UNKNOWN);
    return rc;
}

// Gives the code followed by its text in the session's language.
std::string job_text(const qx_tags_session& s, int code, int status, int kstatus)
{
    auto st = static_cast<unsigned char>(status), ks = static_cast<unsigned char>(kstatus);
    const char* text = s.german ? qx_errortext(code, st, ks) : qx_errortext_en(code, st, ks);
    return std::to_string(code) + " " + text;
}

}  // namespace tags

using namespace tags;

namespace {

qx_tags_session* make_session(int server, bool attached_here, int* code, char* message, size_t message_size)
{
    // The nothrow form gives NULL, which can be reported to the C caller as a code.
    auto* s = new (std::nothrow) qx_tags_session;
    if (!s) {
        if (code) *code = QX_TAGS_E_MEMORY;
        put_message(message, message_size, "out of memory");
        return nullptr;
    }
    s->server = server;
    s->attached_here = attached_here;
    if (code) *code = 0;
    put_message(message, message_size, "");
    return s;
}

}  // namespace

extern "C" {

// Attaches first and makes the session afterwards. On failure it returns NULL, with the reason in
// code and message.
qx_tags_session* qx_tags_open(const char* rcfile, int server, long release_s, int* code, char* message,
                              size_t message_size)
{
    if (!rcfile) {
        if (code) *code = QX_TAGS_E_ARG;
        put_message(message, message_size, "no rc-file");
        return nullptr;
    }
    int rc = qx7m_open_shm(server, rcfile, release_s);
    if (rc != 0) {
        if (code) *code = rc;
        put_message(message, message_size,
                    std::string("attach ") + rcfile + ": " + std::to_string(rc) + " " + qx7_errortext_en(rc));
        return nullptr;
    }
    qx_tags_session* s = make_session(server, true, code, message, message_size);
    // No session exists to detach later, so the attachment is undone here.
    if (!s) qx7m_close_shm(server, 2);
    return s;
}

// Does not attach; it only checks that the number is in range.
qx_tags_session* qx_tags_use(int server, int* code, char* message, size_t message_size)
{
    if (server < 0 || server >= QX512_MAX_SERVERS) {
        if (code) *code = -50;
        put_message(message, message_size, "-50 " + std::string(qx7_errortext_en(-50)));
        return nullptr;
    }
    return make_session(server, false, code, message, message_size);
}

void qx_tags_close(qx_tags_session* s)
{
    if (!s) return;
    // Handles are closed while the server is still attached, so this must stay before
    // qx7m_close_shm.
    for (unsigned char h : s->handles) qx7m_close_task(s->server, h, 2);
    if (s->attached_here) qx7m_close_shm(s->server, 2);
    delete s;
}

// A value outside its range is refused and the old setting stays.
int qx_tags_set_option(qx_tags_session* s, int option, long value)
{
    if (!s) return QX_TAGS_E_ARG;
    switch (option) {
    case QX_TAGS_OPT_GAP:
        // -1 hands the choice of gap back to the link's kind.
        if (value < -1 || value > 65534) return QX_TAGS_E_ARG;
        s->gap = static_cast<int>(value);
        return 0;
    case QX_TAGS_OPT_MERGE:
        if (value != 0 && value != 1) return QX_TAGS_E_ARG;
        s->merge = value == 1;
        return 0;
    case QX_TAGS_OPT_HANDLES:
        // A lower limit closes no open handles; reads simply use fewer of them.
        if (value < 1 || value > 16) return QX_TAGS_E_ARG;
        s->max_handles = static_cast<int>(value);
        return 0;
    case QX_TAGS_OPT_TIMEOUT:
        if (value < 1 || value > 3600) return QX_TAGS_E_ARG;
        s->timeout_s = static_cast<int>(value);
        return 0;
    case QX_TAGS_OPT_LANG:
        if (value != 0 && value != 1) return QX_TAGS_E_ARG;
        s->german = value == 1;
        return 0;
    default: return QX_TAGS_E_ARG;
    }
}

long qx_tags_get_option(const qx_tags_session* s, int option)
{
    if (!s) return QX_TAGS_E_ARG;
    switch (option) {
    case QX_TAGS_OPT_GAP: return s->gap;
    case QX_TAGS_OPT_MERGE: return s->merge;
    case QX_TAGS_OPT_HANDLES: return s->max_handles;
    case QX_TAGS_OPT_TIMEOUT: return s->timeout_s;
    case QX_TAGS_OPT_LANG: return s->german;
    default: return QX_TAGS_E_ARG;
    }
}

// The link is filled in on failure too, with the limits of an unknown link. A PLC whose link kind
// is unknown gives -31 although the server answered.
int qx_tags_link_info(qx_tags_session* s, int cpu, qx_tags_link* link)
{
    if (!s || !link || cpu < 0 || cpu > 15) return QX_TAGS_E_ARG;
    qx_tags_link links[16];
    int rc = session_links(*s, links);
    *link = links[cpu];
    if (rc != 0) return rc;
    return link->kind == QX_LINK_UNKNOWN ? -31 : 0;
}

// The numbers are those of the last read or write alone, as each one starts from zero.
void qx_tags_last_stats(const qx_tags_session* s, qx_tags_stats* stats)
{
    if (!s || !stats) return;
    *stats = s->stats;
}

const char* qx_tags_version(void) { return QX_VERSION_TEXT; }

}  // extern "C"
