// Command line of the RFC 1006 / S7 PLC emulator: where it listens, its DBs
// and the fault knobs that tests turn on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct plc_db_spec {
    int number;
    size_t size;
};

struct plc_options {
    std::string address = "127.0.0.1";
    int port = 102;                 // 0: any free port, printed with "ready"
    std::vector<plc_db_spec> dbs;
    std::string trace_file;         // one line per event when set
    // connection confirm
    int tpdu_size = 0;              // offered in the CC; 0 = as the CR proposed
    bool cc_calling_off = false;    // calling TSAP one byte off
    bool cc_called_off = false;     // called TSAP one byte off
    int cc_class = 0;               // class byte of the CC
    bool cc_extra_param = false;    // a fourth parameter C3 01 00
    bool cc_not_tpkt = false;       // answer the CR with bytes that are no TPKT
    // S7 communication
    int pdu_max = 960;              // largest PDU granted
    int pdu_offer = 0;              // PDU size offered whatever was asked (any value)
    int setup_extra = 0;            // bytes added to the setup answer's parameters
    int answer_type = 3;            // message type of S7 answers
    int item_rc = -1;               // return code of every item; -1 = the real one
    bool wrong_ref = false;         // answers carry reference + 1
    int short_read = 0;             // read answers carry at most this many bytes
    // fetch/write in DT TPDUs
    int short_data = 0;             // fetch answers lack this many data bytes
    int answer_tpdu = 0;            // DT size of fetch answers; 0 = the negotiated one
    bool word_start = false;        // start in data words (S5) instead of bytes (S7)
    int fw_error = -1;              // error number of every acknowledgement; -1 = the real one
    // transport
    int split = 0;                  // send answers in pieces of this many bytes
    int close_after = 0;            // close a connection on its n-th packet, unanswered
    int mute_after = 0;             // answer nothing from a connection's n-th packet on
    // peers that trickle
    int empty_dts = 0;              // ms: a fetch is answered by its ack in a DT without EOT, then
                                    // by an empty DT without EOT every this many ms, never ending
    int answer_pause = 0;           // ms: an S7 job's answer starts this late, its rest as late again
};

// Parses argv; on error writes the reason to *error and returns false.
bool parse_plc_options(int argc, char** argv, plc_options* out, std::string* error);
