/*
 * Plays the PLC's side of one connection, from received bytes to queued answers.
 * plc_session_handle cuts s.in into TPKTs; the first must be a connection request, and later ones
 * carry DTs whose data gathers in s.message until EOT, when its first bytes choose S7 or
 * fetch/write. Handlers append answers to s.out and return false to have the connection closed.
 * The caller does the sending: each round it lets plc_session_trickle add due bytes, then asks
 * plc_session_sendable how many may leave now.
 */
#include "s7_plc_session.h"

#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "rfc1006_dt.h"
#include "rfc1006_tpkt.h"
#include "s7_pdu.h"

namespace {

// Declared apart from the definition because GCC takes the attribute only on a declaration. It
// makes the compiler check the arguments from the fourth on against fmt.
void trace_line(FILE* trace, const plc_session& s, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

void trace_line(FILE* trace, const plc_session& s, const char* fmt, ...)
{
    if (!trace)
        return;
    std::fprintf(trace, "%d ", s.id);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(trace, fmt, ap);
    va_end(ap);
    std::fputc('\n', trace);
    // Flushed line by line so that the trace can be read while the emulator runs.
    std::fflush(trace);
}

std::string hex_of(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// ---- connection request -> confirm

bool answer_cr(plc_session& s, const uint8_t* p, size_t len, const plc_options& opt, FILE* trace)
{
    std::vector<uint8_t> calling, called;
    int proposed = 0;
    // Parameters start after the 4-byte TPKT header and 7 fixed bytes, each as code, length,
    // value. A value that would run past the packet ends the scan, and what was read before it
    // still counts.
    for (size_t i = 11; i + 2 <= len;) {
        const uint8_t code = p[i], n = p[i + 1];
        if (i + 2 + n > len)
            break;
        const uint8_t* v = p + i + 2;
        if (code == 0xC0 && n == 1)
            proposed = v[0];
        else if (code == 0xC1)
            calling.assign(v, v + n);
        else if (code == 0xC2)
            called.assign(v, v + n);
        i += 2 + n;
    }
    // The code is the exponent of the size: 7 is 128 bytes, 10 is 1024, 12 is 4096. A missing or
    // outlandish proposal gets 1024.
    int code = proposed >= 7 && proposed <= 12 ? proposed : 10;
    // Searches the smallest power that reaches the wanted size: 512 stops at 9.
    if (opt.tpdu_size)
        for (code = 7; (1 << code) < opt.tpdu_size; ++code) {
        }
    s.tpdu_size = size_t(1) << code;
    trace_line(trace, s, "CR calling=%s called=%s tpdu=%d len=%zu", hex_of(calling.data(), calling.size()).c_str(),
               hex_of(called.data(), called.size()).c_str(), proposed ? 1 << proposed : 0, len);
    // s.connected stays false here, so the next packet must again be a connection request.
    if (opt.cc_not_tpkt) {
        const uint8_t junk[] = {0x04, 0x00, 0x00, 0x16, 0x11, 0xD0};
        s.out.insert(s.out.end(), junk, junk + sizeof junk);
        return true;
    }
    // Done after the trace line, which thus shows the TSAPs as they were received. Flipping the
    // lowest bit turns 02 into 03.
    if (opt.cc_calling_off && !calling.empty())
        calling.back() ^= 0x01;
    if (opt.cc_called_off && !called.empty())
        called.back() ^= 0x01;
    std::vector<uint8_t> cc(11);
    cc[5] = 0xD0;
    cc[6] = p[8];  // destination reference: the CR's source reference
    cc[7] = p[9];
    put_be16(&cc[8], 0x0001);
    cc[10] = static_cast<uint8_t>(opt.cc_class);
    const uint8_t size_param[] = {0xC0, 0x01, static_cast<uint8_t>(code)};
    cc.insert(cc.end(), size_param, size_param + 3);
    cc.push_back(0xC1);
    cc.push_back(static_cast<uint8_t>(calling.size()));
    cc.insert(cc.end(), calling.begin(), calling.end());
    cc.push_back(0xC2);
    cc.push_back(static_cast<uint8_t>(called.size()));
    cc.insert(cc.end(), called.begin(), called.end());
    if (opt.cc_extra_param) {
        const uint8_t extra[] = {0xC3, 0x01, 0x00};
        cc.insert(cc.end(), extra, extra + 3);
    }
    // Both lengths wait until the parameters are in. With two 2-byte TSAPs and no extra parameter
    // the packet has 11 + 3 + 4 + 4 = 22 bytes, and the length byte, which counts neither the TPKT
    // header nor itself, is 17.
    tpkt_put_header(cc.data(), cc.size());
    cc[4] = static_cast<uint8_t>(cc.size() - 5);
    s.out.insert(s.out.end(), cc.begin(), cc.end());
    s.connected = true;
    trace_line(trace, s, "CC tpdu=%zu", s.tpdu_size);
    return true;
}

// ---- S7 communication

// job: the answer of a read or write var, which --answer-pause holds back.
void queue_s7_answer(plc_session& s, const plc_options& opt, uint16_t ref,
                     const std::vector<uint8_t>& params, const std::vector<uint8_t>& data, bool job = true)
{
    // Two holds at positions taken before the answer is appended: one in front of it, one behind
    // its TPKT header. A pause of 200 lets the header go after 200 ms and the rest after 400.
    if (job && opt.answer_pause > 0) {
        const int64_t now = plc_now_ms();
        s.holds.push_back({s.out.size(), now + opt.answer_pause});
        s.holds.push_back({s.out.size() + tpkt_header_len, now + 2 * int64_t{opt.answer_pause}});
    }
    // The DT prefix fills the first 7 bytes, so the S7 header begins at pdu[7]. Bytes not set
    // below, the error code at its end among them, stay zero.
    std::vector<uint8_t> pdu(dt_prefix_len + 12);
    rfc1006_put_dt_prefix(pdu, 12 + params.size() + data.size(), true);
    pdu[7] = 0x32;
    pdu[8] = static_cast<uint8_t>(opt.answer_type);
    put_be16(&pdu[11], opt.wrong_ref ? ref + 1 : ref);
    put_be16(&pdu[13], static_cast<uint32_t>(params.size()));
    put_be16(&pdu[15], static_cast<uint32_t>(data.size()));
    pdu.insert(pdu.end(), params.begin(), params.end());
    pdu.insert(pdu.end(), data.begin(), data.end());
    s.out.insert(s.out.end(), pdu.begin(), pdu.end());
}

// The item's return code from the memory: 0xFF, 0x0A no such DB, 0x05 beyond its end.
uint8_t item_code(plc_memory& mem, const plc_options& opt, int db, size_t addr, size_t n,
                  std::vector<uint8_t>** area)
{
    // A range may end exactly at the block's end: in a block of 10 bytes, 2 from address 8 pass
    // and 3 give 0x05.
    auto it = mem.dbs.find(db);
    uint8_t rc = 0xFF;
    if (it == mem.dbs.end())
        rc = 0x0A;
    else if (addr + n > it->second.size())
        rc = 0x05;
    else
        *area = &it->second;
    // The forced code replaces the result but leaves *area as found. With 0xFF forced on a missing
    // block it is still null, which is why callers test the code and the pointer.
    if (opt.item_rc >= 0)
        rc = static_cast<uint8_t>(opt.item_rc);
    return rc;
}

// Serves one complete S7 message. The length checks come first because the later code reads
// parameters and data by fixed offsets.
bool answer_s7(plc_session& s, const std::vector<uint8_t>& m, plc_memory& mem, const plc_options& opt,
               FILE* trace)
{
    if (m.size() < 10 || m[1] != 0x01) {
        trace_line(trace, s, "BAD s7 header");
        return false;
    }
    const uint16_t ref = get_be16(&m[4]);
    const size_t plen = get_be16(&m[6]), dlen = get_be16(&m[8]);
    // The two lengths must fill the message exactly, and at least one parameter byte is needed for
    // par[0].
    if (10 + plen + dlen != m.size() || plen < 1) {
        trace_line(trace, s, "BAD s7 lengths");
        return false;
    }
    const uint8_t* par = &m[10];
    const uint8_t* dat = par + plen;
    // A PLC takes no job above the PDU size it granted.
    if (s.pdu_size && m.size() > s.pdu_size) {
        trace_line(trace, s, "BAD pdu %zu above %zu", m.size(), s.pdu_size);
        return false;
    }
    // Before this job s.pdu_size is 0, which switches the PDU limits off.
    if (par[0] == s7_func_setup && plen == 8) {
        const int asked = get_be16(par + 6);
        // With pdu_max 960, a client asking for 480 gets 480 and one asking for 1920 gets 960.
        // --pdu-offer overrides both.
        const int offer = opt.pdu_offer ? opt.pdu_offer : std::min(asked, opt.pdu_max);
        trace_line(trace, s, "SETUP asked=%d offered=%d", asked, offer);
        std::vector<uint8_t> p = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0, 0};
        put_be16(&p[6], static_cast<uint32_t>(offer));
        p.resize(p.size() + static_cast<size_t>(opt.setup_extra));
        // The limit enforced later never exceeds what the client asked: 480 asked and 2000 offered
        // still gives 480.
        s.pdu_size = static_cast<size_t>(std::min(asked, offer));
        // The false keeps --answer-pause from delaying the setup answer.
        queue_s7_answer(s, opt, ref, p, {}, false);
        return true;
    }
    // Exactly one item is served, addressed by area, DB and bit; 0x84 is the data block area. The
    // count is used as bytes below.
    if ((par[0] != s7_func_read && par[0] != s7_func_write) || plen != 14 || par[1] != 1 ||
        par[2] != 0x12 || par[4] != 0x10 || par[10] != 0x84) {
        trace_line(trace, s, "BAD s7 function or item");
        return false;
    }
    const size_t count = get_be16(par + 6);
    const int db = get_be16(par + 8);
    // The address counts bits: byte 20 arrives as 160.
    const uint32_t bit = get_be24(par + 11);
    const size_t addr = bit / 8;
    std::vector<uint8_t>* area = nullptr;
    if (par[0] == s7_func_read) {
        // The answer needs 12 header bytes, 2 parameter bytes and 4 bytes of item header, so a PDU
        // of 480 carries at most 462 data bytes. The requested count is tested, not one cut by
        // --short-read.
        if (s.pdu_size && 18 + count > s.pdu_size) {
            trace_line(trace, s, "BAD read of %zu above pdu %zu", count, s.pdu_size);
            return false;
        }
        size_t n = opt.short_read ? std::min<size_t>(count, opt.short_read) : count;
        const uint8_t rc = item_code(mem, opt, db, addr, n, &area);
        trace_line(trace, s, "READ db=%d bit=%u count=%zu rc=%02X", db, bit, count, rc);
        std::vector<uint8_t> d = {rc, 0x00, 0x00, 0x00};
        if (rc == 0xFF && area) {
            // Type 0x04 states its length in bits, hence 80 for 10 bytes.
            d[1] = 0x04;
            put_be16(&d[2], static_cast<uint32_t>(n * 8));
            d.insert(d.end(), area->begin() + addr, area->begin() + addr + n);
        }
        queue_s7_answer(s, opt, ref, {s7_func_read, 0x01}, d);
        return true;
    }
    // Write data has 4 bytes of item header in front of the values, and the values must match the
    // count in the parameters.
    if (dlen < 4 || dlen - 4 != count) {
        trace_line(trace, s, "BAD s7 write data");
        return false;
    }
    const uint8_t rc = item_code(mem, opt, db, addr, count, &area);
    trace_line(trace, s, "WRITE db=%d bit=%u count=%zu rc=%02X", db, bit, count, rc);
    if (rc == 0xFF && area)
        std::copy(dat + 4, dat + 4 + count, area->begin() + addr);
    queue_s7_answer(s, opt, ref, {s7_func_write, 0x01}, {rc});
    return true;
}

// ---- fetch/write telegrams in DT TPDUs

bool answer_fetch_write(plc_session& s, const std::vector<uint8_t>& m, plc_memory& mem,
                        const plc_options& opt, FILE* trace)
{
    // The request header has 16 bytes; byte 5 is 3 for a write and 5 for a fetch, and byte 9 holds
    // the DB number, so only DB 0 to 255 can be reached.
    if (m.size() < 16 || m[2] != 0x10 || m[3] != 0x01 || m[6] != 0x03 || m[8] != 0x01 ||
        (m[5] != 0x03 && m[5] != 0x05)) {
        trace_line(trace, s, "BAD fetch/write header");
        return false;
    }
    const bool fetch = m[5] == 0x05;
    const int db = m[9];
    // With --word-start, start 10 means byte 20. The length counts words either way.
    const size_t start = get_be16(&m[10]) * (opt.word_start ? 2u : 1u);
    const size_t words = get_be16(&m[12]);
    const size_t n = words * 2;
    if (words == 0) {
        // A life telegram: no answer is read for it.
        trace_line(trace, s, "LIFE op=%d", m[5]);
        return true;
    }
    if (!fetch && m.size() != 16 + n) {
        trace_line(trace, s, "BAD write data %zu for %zu", m.size() - 16, n);
        return false;
    }
    std::vector<uint8_t>* area = nullptr;
    uint8_t err = 0;
    auto it = mem.dbs.find(db);
    if (it == mem.dbs.end())
        err = 0x0A;
    else if (start + n > it->second.size())
        err = 0x05;
    else
        area = &it->second;
    // As with item codes, a forced 0 does not produce a block: area stays null if the range was
    // bad, and the copies below test it.
    if (opt.fw_error >= 0)
        err = static_cast<uint8_t>(opt.fw_error);
    trace_line(trace, s, "%s db=%d start=%zu words=%zu err=%d", fetch ? "FETCH" : "FWWRITE", db, start,
               words, err);
    // The 16-byte acknowledgement answers a fetch with operation 6 and a write with 4; byte 8
    // carries the error number.
    std::vector<uint8_t> msg = {'S', '5', 0x10, 0x01, 0x03, static_cast<uint8_t>(fetch ? 0x06 : 0x04),
                                0x0F, 0x03, err, 0xFF, 0x07, 0, 0, 0, 0, 0};
    if (!fetch && !err && area)
        std::copy(m.begin() + 16, m.end(), area->begin() + start);
    if (fetch && !err && area && opt.empty_dts > 0) {
        // The acknowledgement alone, without EOT; empty DTs follow for ever.
        std::vector<uint8_t> dt(dt_prefix_len);
        rfc1006_put_dt_prefix(dt, msg.size(), false);
        dt.insert(dt.end(), msg.begin(), msg.end());
        s.out.insert(s.out.end(), dt.begin(), dt.end());
        // A time other than 0 starts plc_session_trickle for this session; nothing resets it.
        s.next_empty_dt_ms = plc_now_ms() + opt.empty_dts;
        return true;
    }
    if (fetch && !err && area) {
        // Clamped because the sizes are unsigned: 20 bytes less 4 gives 16, while 20 less 30 would
        // wrap to a huge number instead of 0.
        const size_t give = n > size_t(opt.short_data) ? n - opt.short_data : 0;
        msg.insert(msg.end(), area->begin() + start, area->begin() + start + give);
    }
    const size_t tpdu = opt.answer_tpdu ? opt.answer_tpdu : s.tpdu_size;
    std::vector<uint8_t> buf(tpdu);
    size_t done = 0;
    // Each call builds one DT in buf and moves done forward, so a long answer leaves as several
    // DTs. A length of 0 ends the loop, and the guard bounds it in any case.
    for (int guard = 0; guard < 70000 && done < msg.size(); ++guard) {
        const size_t len = rfc1006_build_next_dt(buf, tpdu, msg, &done);
        if (!len)
            break;
        s.out.insert(s.out.end(), buf.begin(), buf.begin() + len);
    }
    return true;
}

bool handle_packet(plc_session& s, const uint8_t* p, size_t len, plc_memory& mem, const plc_options& opt,
                   FILE* trace)
{
    // Seven bytes cover the header fields read below, up to the EOT byte p[6].
    if (len < 7) {
        trace_line(trace, s, "BAD tpkt length %zu", len);
        return false;
    }
    if (!s.connected) {
        // A connection request needs 11 bytes because answer_cr copies the reference at p[8] and
        // p[9].
        if (p[5] != 0xE0 || len < 11) {
            trace_line(trace, s, "BAD expected CR, got %02X", p[5]);
            return false;
        }
        return answer_cr(s, p, len, opt, trace);
    }
    if (p[4] != 0x02 || p[5] != 0xF0) {
        trace_line(trace, s, "BAD expected DT, got %02X %02X", p[4], p[5]);
        return false;
    }
    // The negotiated size leaves out the TPKT header: 1024 allows packets of 1028 bytes.
    if (len > s.tpdu_size + tpkt_header_len) {
        trace_line(trace, s, "BAD DT len=%zu above tpdu %zu", len, s.tpdu_size);
        return false;
    }
    const bool eot = p[6] & 0x80;
    trace_line(trace, s, "DT len=%zu eot=%d", len, eot ? 1 : 0);
    s.message.insert(s.message.end(), p + 7, p + len);
    if (!eot)
        return true;
    std::vector<uint8_t> m;
    // The swap empties s.message before the answer is built, so the next DT starts a new message.
    m.swap(s.message);
    if (!m.empty() && m[0] == 0x32)
        return answer_s7(s, m, mem, opt, trace);
    if (m.size() >= 2 && m[0] == 'S' && m[1] == '5')
        return answer_fetch_write(s, m, mem, opt, trace);
    trace_line(trace, s, "BAD message");
    return false;
}

}  // namespace

// Handles as many whole packets as s.in holds and keeps an incomplete tail for the next call.
// Returns false when the connection is to be closed.
bool plc_session_handle(plc_session& s, plc_memory& mem, const plc_options& opt, FILE* trace)
{
    size_t pos = 0;
    bool keep = true;
    for (int guard = 0; guard < 100000 && keep && s.in.size() - pos >= tpkt_header_len; ++guard) {
        const uint8_t* p = s.in.data() + pos;
        if (p[0] != 0x03 || p[1] != 0x00) {
            trace_line(trace, s, "BAD not a TPKT");
            keep = false;
            break;
        }
        const size_t len = get_be16(p + 2);
        // The length includes the 4-byte header; a smaller one could not be stepped over properly.
        if (len < tpkt_header_len) {
            trace_line(trace, s, "BAD tpkt length %zu", len);
            keep = false;
            break;
        }
        if (s.in.size() - pos < len)
            break;
        // The connection request counts as packet 1, so --close-after 1 closes before any confirm.
        ++s.packets;
        if (opt.close_after && s.packets >= opt.close_after) {
            trace_line(trace, s, "CLOSE by knob at packet %d", s.packets);
            keep = false;
            break;
        }
        const size_t queued = s.out.size();
        keep = handle_packet(s, p, len, mem, opt, trace);
        // The packet is still carried out, writes to the memory included; only the bytes it queued
        // are cut off again.
        if (opt.mute_after && s.packets >= opt.mute_after)
            s.out.resize(queued);
        pos += len;
    }
    // Removed in one go after the loop, since p points into s.in while a packet is handled.
    s.in.erase(s.in.begin(), s.in.begin() + static_cast<long>(pos));
    return keep;
}

// The monotonic clock keeps holds and trickle times right when the wall clock is set.
int64_t plc_now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes that may go now: up to the earliest hold still running, less those already sent. With 40
// bytes queued and holds at 0 until 200 and at 4 until 400, time 250 allows 4 bytes and time 400
// all 40.
size_t plc_session_sendable(plc_session& s, int64_t now_ms)
{
    size_t limit = s.out.size();
    for (const auto& h : s.holds)
        if (now_ms < h.until_ms && h.pos < limit)
            limit = h.pos;
    // Erased only after the limit is found; the main loop then takes a non-empty list as a reason
    // to poll every millisecond.
    std::erase_if(s.holds, [&](const plc_session::hold& h) { return now_ms >= h.until_ms; });
    return limit > s.out_sent ? limit - s.out_sent : 0;
}

// Returns true while trickling is on, even if nothing was due, so that the caller keeps its short
// timeout.
bool plc_session_trickle(plc_session& s, int64_t now_ms, const plc_options& opt)
{
    if (s.next_empty_dt_ms == 0)
        return false;
    if (now_ms >= s.next_empty_dt_ms) {
        // A whole TPKT of 7 bytes whose DT has no data and a clear EOT bit, so the client's
        // message never completes.
        const uint8_t empty_dt[] = {0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x00};
        s.out.insert(s.out.end(), empty_dt, empty_dt + sizeof empty_dt);
        // Counted from now rather than from the missed time, so a late round is not followed by a
        // burst.
        s.next_empty_dt_ms = now_ms + opt.empty_dts;
    }
    return true;
}

// Hold positions count from the start of s.out, which the caller is about to empty, so they move
// down by its size and stop at 0.
void plc_session_sent_all(plc_session& s)
{
    for (auto& h : s.holds)
        h.pos -= std::min(h.pos, s.out.size());
}
