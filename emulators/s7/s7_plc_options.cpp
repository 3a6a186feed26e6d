/*
 * Fills a plc_options from the command line, mostly by table: one table lists switches without a
 * value, another the numeric options with their base, and each entry points at the field it sets.
 * Only the address, the trace file and the data blocks are handled by hand. The first error ends
 * the parse with its reason in *error, and fields set before it keep their new values. Limits on
 * the TPDU sizes are checked once the whole line is read.
 */
#include "s7_plc_options.h"

#include <cstdlib>
#include <cstring>

namespace {

// The whole string must be a number from -1 to 1000000; -1 is let through because some options use
// it for "the real one". Base 16 takes "0A" and "0x0A" alike.
bool to_int(const char* s, int* out, int base = 10)
{
    char* end = nullptr;
    long v = std::strtol(s, &end, base);
    // An empty string needs its own test: strtol would stop at its end and yield 0 as if it were
    // valid.
    if (!*s || *end || v < -1 || v > 1000000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool parse_plc_options(int argc, char** argv, plc_options* o, std::string* error)
{
    struct flag { const char* name; bool* target; };
    struct number { const char* name; int* target; int base; };
    const flag flags[] = {
        {"--cc-calling-off", &o->cc_calling_off}, {"--cc-called-off", &o->cc_called_off},
        {"--cc-extra-param", &o->cc_extra_param}, {"--cc-not-tpkt", &o->cc_not_tpkt},
        {"--wrong-ref", &o->wrong_ref},           {"--word-start", &o->word_start},
    };
    const number numbers[] = {
        {"--port", &o->port, 10},           {"--tpdu", &o->tpdu_size, 10},
        {"--cc-class", &o->cc_class, 16},   {"--pdu-max", &o->pdu_max, 10},
        {"--pdu-offer", &o->pdu_offer, 10}, {"--item-rc", &o->item_rc, 16},
        {"--setup-extra", &o->setup_extra, 10}, {"--answer-type", &o->answer_type, 16},
        {"--short-read", &o->short_read, 10}, {"--short-data", &o->short_data, 10},
        {"--answer-tpdu", &o->answer_tpdu, 10}, {"--fw-error", &o->fw_error, 16},
        {"--split", &o->split, 10},         {"--close-after", &o->close_after, 10},
        {"--mute-after", &o->mute_after, 10}, {"--empty-dts", &o->empty_dts, 10},
        {"--answer-pause", &o->answer_pause, 10},
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool done = false;
        for (const auto& f : flags)
            if (!std::strcmp(arg, f.name)) {
                *f.target = true;
                done = true;
            }
        if (done)
            continue;
        // What is not a switch must have a value, so an unknown option at the end and a known one
        // without its value get the same message.
        if (i + 1 >= argc) {
            *error = std::string("unknown option or missing value: ") + arg;
            return false;
        }
        const char* value = argv[++i];
        for (const auto& n : numbers)
            if (!std::strcmp(arg, n.name)) {
                if (!to_int(value, n.target, n.base)) {
                    *error = std::string("bad value of ") + arg + ": " + value;
                    return false;
                }
                done = true;
            }
        if (done)
            continue;
        if (!std::strcmp(arg, "--address")) {
            o->address = value;
        } else if (!std::strcmp(arg, "--trace")) {
            o->trace_file = value;
        } else if (!std::strcmp(arg, "--db")) {
            int db = 0, size = 0;
            const char* colon = std::strchr(value, ':');
            // The part before the colon is copied out because to_int accepts nothing after the
            // digits: "7:512" becomes "7" and "512".
            if (!colon || !to_int(std::string(value, colon).c_str(), &db) || !to_int(colon + 1, &size) ||
                db < 0 || db > 65535 || size < 1 || size > 65536) {
                *error = std::string("bad --db (N:SIZE): ") + value;
                return false;
            }
            o->dbs.push_back({db, static_cast<size_t>(size)});
        } else {
            *error = std::string("unknown option: ") + arg;
            return false;
        }
    }
    // v & (v - 1) clears the lowest set bit and leaves 0 only for a power of two: 1024 & 1023 is
    // 0, 1000 & 999 is 992. Zero skips the test, as it keeps the client's proposal.
    if (o->tpdu_size && (o->tpdu_size < 128 || o->tpdu_size > 4096 || (o->tpdu_size & (o->tpdu_size - 1)))) {
        *error = "--tpdu must be a power of two in 128..4096";
        return false;
    }
    if (o->answer_tpdu && o->answer_tpdu < 8) {
        *error = "--answer-tpdu must leave room for data";
        return false;
    }
    return true;
}
