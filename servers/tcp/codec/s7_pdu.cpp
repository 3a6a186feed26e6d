/*
 * Builds the setup, read, write and clock requests in the caller's buffer and checks the answers
 * to them. Requests share one job header, and read and write also share one item layout; the clock
 * request is a write of ten bytes. The answer checks start at the framing and move inwards, so
 * that later tests may index bytes whose presence earlier ones have proved. No state is kept
 * between calls: the caller passes the reference of the request again when it checks the answer.
 */
#include "s7_pdu.h"

#include <cstring>

#include "byte_order.h"
#include "rfc1006_tpkt.h"

namespace {

// 7 prefix bytes + 12 header bytes = 19; the acknowledgement header is two bytes longer than a
// job's because of its error field.
constexpr size_t ack_params_at = 19;  // behind the 12-byte header of an acknowledgement

// TPKT, DT with EOT and the 10-byte header of a job.
void put_job_header(uint8_t* p, size_t total, uint16_t ref, uint16_t param_len, uint16_t data_len)
{
    // The prefix routine adds its 7 bytes again: a read of 31 bytes passes 24 and gets 31 into the
    // length field. Its result is not looked at, so callers must have checked the room behind p
    // beforehand.
    rfc1006_put_dt_prefix(std::span<uint8_t>(p, dt_prefix_len), total - dt_prefix_len, true);
    p[7] = 0x32;
    p[8] = 0x01;
    put_be16(p + 9, 0);
    put_be16(p + 11, ref);
    put_be16(p + 13, param_len);
    put_be16(p + 15, data_len);
}

// Read var / write var parameters of one item, BYTE transport, DB area.
void put_item(uint8_t* p, uint8_t function, uint16_t db, uint32_t byte_addr, uint16_t count)
{
    p[17] = function;
    p[18] = 0x01;
    p[19] = 0x12;
    p[20] = 0x0A;
    p[21] = 0x10;
    p[22] = 0x02;
    put_be16(p + 23, count);
    put_be16(p + 25, db);
    p[27] = 0x84;
    // The address travels in bits: byte 100 becomes 800, sent as 00 03 20. Callers keep byte_addr
    // below s7_addr_limit, otherwise the product would need more than three bytes.
    put_be24(p + 28, byte_addr * 8);
}

bool tpkt_matches(std::span<const uint8_t> packet)
{
    // Stricter than tpkt_check_head: the length field must equal the span's size, so both a cut
    // packet and one with extra bytes behind it fail.
    return packet.size() >= tpkt_header_len && packet[0] == 0x03 && packet[1] == 0x00 &&
           get_be16(packet.data() + 2) == packet.size();
}

}  // namespace

bool s7_parse_header(std::span<const uint8_t> packet, s7_header_fields* h)
{
    *h = s7_header_fields{};
    if (packet.size() <= s7_header_at || packet[s7_header_at] != 0x32)
        return false;
    // Bytes 7..16 hold the fields common to all headers. A shorter packet keeps the defaults,
    // whose reference -1 equals no 16-bit reference.
    if (packet.size() < 17)
        return false;
    h->type = packet[8];
    h->ref = get_be16(packet.data() + 11);
    h->param_len = get_be16(packet.data() + 13);
    h->data_len = get_be16(packet.data() + 15);
    // A packet of 17 or 18 bytes ends before the error field and counts as having no error.
    h->error = packet.size() >= 19 ? get_be16(packet.data() + 17) : 0;
    return h->error == 0;
}

uint16_t s7_setup_pdu_size(uint32_t tpdu_size, uint16_t wanted)
{
    // Over a TPDU of 1024, 1018 wanted gives 1017, while 1017 wanted stays, since with the 7
    // prefix bytes it just fits. The first test keeps the unsigned subtractions from wrapping.
    if (tpdu_size >= 7 && tpdu_size - 6 <= wanted)
        return static_cast<uint16_t>(tpdu_size - 7);
    return wanted;
}

size_t s7_build_setup(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t pdu_size)
{
    if (out.size() < s7_setup_len)
        return 0;
    uint8_t* p = out.data();
    put_job_header(p, s7_setup_len, pdu_ref, 8, 0);
    p[17] = s7_func_setup;
    p[18] = 0x00;
    put_be16(p + 19, 1);
    put_be16(p + 21, 1);
    put_be16(p + 23, pdu_size);
    return s7_setup_len;
}

size_t s7_build_read(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                     uint16_t count)
{
    if (out.size() < s7_read_len || byte_addr >= s7_addr_limit)
        return 0;
    put_job_header(out.data(), s7_read_len, pdu_ref, 14, 0);
    put_item(out.data(), s7_func_read, db, byte_addr, count);
    return s7_read_len;
}

size_t s7_build_write(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                      std::span<const uint8_t> data)
{
    const size_t n = data.size();
    // The data length travels in bits in 16 bits: at most 8191 bytes.
    if (n > 0xFFFF / 8 || out.size() < s7_write_len_fixed + n || byte_addr >= s7_addr_limit)
        return 0;
    uint8_t* p = out.data();
    const size_t total = s7_write_len_fixed + n;
    // The 14 parameter bytes fill 17..30. The data part counts its own 4 header bytes at 31..34 as
    // well, hence n + 4: ten data bytes give 14 and a packet of 45.
    put_job_header(p, total, pdu_ref, 14, static_cast<uint16_t>(n + 4));
    put_item(p, s7_func_write, db, byte_addr, static_cast<uint16_t>(n));
    p[31] = 0x00;
    p[32] = 0x04;
    put_be16(p + 33, static_cast<uint32_t>(n * 8));
    // An empty span may carry a null pointer, which memcpy does not allow even for zero bytes.
    if (n)
        std::memcpy(p + 35, data.data(), n);
    return total;
}

size_t s7_build_clock(std::span<uint8_t> out, uint16_t pdu_ref, uint16_t db, uint32_t byte_addr,
                      std::span<const uint8_t, 8> clock_bcd)
{
    uint8_t record[s7_clock_len];
    std::memcpy(record, clock_bcd.data(), 8);
    record[8] = 0x00;
    record[9] = 0x01;
    return s7_build_write(out, pdu_ref, db, byte_addr, record);
}

s7_outcome s7_check_setup_answer(std::span<const uint8_t> packet, uint16_t pdu_ref,
                                 uint16_t asked, uint16_t* pdu_size)
{
    if (!tpkt_matches(packet) || packet.size() < ack_params_at)
        return s7_outcome::setup_cut_short;
    // EOT is required here, whereas job answers pass with or without it.
    if (packet[4] != 0x02 || packet[5] != 0xF0 || packet[6] != dt_eot)
        return s7_outcome::setup_not_s7;
    s7_header_fields h;
    if (!s7_parse_header(packet, &h))
        return s7_outcome::setup_not_s7;
    if (h.ref != pdu_ref || h.type != 0x03 || h.param_len != 8 || h.data_len != 0)
        return s7_outcome::setup_wrong_header;
    // The setup answer is exactly 27 bytes long, which also makes the PDU size at 25 and 26
    // present.
    if (packet.size() != ack_params_at + 8)
        return s7_outcome::setup_cut_short;
    if (packet[19] != s7_func_setup || packet[20] != 0x00)
        return s7_outcome::setup_wrong_function;
    const uint16_t granted = get_be16(packet.data() + 25);
    if (granted < s7_pdu_min)
        return s7_outcome::setup_pdu_too_small;
    if (granted > asked)
        return s7_outcome::setup_pdu_too_large;
    *pdu_size = granted;
    return s7_outcome::ok;
}

namespace {

// The tests every job answer passes before its item is looked at; *h gets
// the header. data_len is then known to fit the packet.
s7_outcome check_job_answer(std::span<const uint8_t> packet, uint16_t pdu_ref, uint8_t function,
                            s7_header_fields* h)
{
    if (!tpkt_matches(packet) || packet.size() < ack_params_at)
        return s7_outcome::answer_cut_short;
    if (packet[4] != 0x02 || packet[5] != 0xF0 || (packet[6] & 0x7F) != 0)
        return s7_outcome::answer_not_dt;
    // The result can be ignored: a wrong protocol id leaves reference -1, which the next test
    // refuses, and the error field is tested separately to get its own outcome.
    s7_parse_header(packet, h);
    if (h->ref != pdu_ref || h->type != 0x03)
        return s7_outcome::answer_wrong_header;
    if (h->error != 0)
        return s7_outcome::answer_header_error;
    // Tested after the error field, so that an answer reporting an error yields that outcome
    // whatever its parameter length.
    if (h->param_len != 2)
        return s7_outcome::answer_wrong_header;
    // Ten bytes read give 19 + 2 + 14 = 35. At least one data byte is needed because the item's
    // return code is read from byte 21 below.
    if (ack_params_at + h->param_len + h->data_len != packet.size() || h->data_len < 1)
        return s7_outcome::answer_lengths_disagree;
    if (packet[19] != function || packet[20] != 0x01)
        return s7_outcome::answer_wrong_function;
    switch (packet[21]) {
    case 0xFF:
        return s7_outcome::ok;
    case 0x05:
        return s7_outcome::item_beyond_db;
    case 0x0A:
        return s7_outcome::item_no_such_db;
    default:
        return s7_outcome::item_error;
    }
}

}  // namespace

s7_outcome s7_check_read_answer(std::span<const uint8_t> packet, uint16_t pdu_ref,
                                uint16_t asked, std::span<const uint8_t>* data)
{
    s7_header_fields h;
    const s7_outcome o = check_job_answer(packet, pdu_ref, s7_func_read, &h);
    if (o != s7_outcome::ok)
        return o;
    // The data part opens with 4 bytes, the return code among them; a smaller length would wrap
    // the subtraction below. Refused items never get here, so they may carry the return code
    // alone.
    if (h.data_len < 4)
        return s7_outcome::answer_lengths_disagree;
    const size_t count = h.data_len - 4u;
    if (count == 0)
        return s7_outcome::answer_no_data;
    // Fewer bytes than asked for are accepted, more are not. *data is set only after this test and
    // points into packet, so it lasts no longer than the packet's buffer.
    if (count > asked)
        return s7_outcome::answer_data_beyond;
    *data = packet.subspan(25, count);
    return s7_outcome::ok;
}

s7_outcome s7_check_write_answer(std::span<const uint8_t> packet, uint16_t pdu_ref)
{
    s7_header_fields h;
    return check_job_answer(packet, pdu_ref, s7_func_write, &h);
}
