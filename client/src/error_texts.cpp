// German and English texts of the result codes, with the line or PLC
// detail for the codes -1, -2 and -3.
#include <cstdio>

#include "qx7_client.h"
#include "result_codes.h"

namespace {

// Serves two tables: in code_texts the code is a RET_ result code, in plc_texts a kstatus number.
// find() accepts either table, so the caller must pair it with the right kind of number.
struct code_text {
    int code;
    // Some rows spell umlauts as ae or ue, others hold them directly, so a reader of this text
    // cannot count on plain ASCII.
    const char* de;
    // Both texts must be filled in: a row that stops after de would leave en null, and compose()
    // hands it to a %s.
    const char* en;
};

// Row order matters only if a code appears twice; find() then returns the upper row. The row count
// is taken with sizeof, so a new row needs no other change. The three texts marked (*) belong to
// the codes for which compose() can append a detail.
const code_text code_texts[] = {
    {RET_IDLE, "idle, bereit fuer neuen Auftrag", "task idle ( ready to be used)"},
    {RET_POLL_DONE, "Poll-Daten ohne Fehler gelesen", "Poll - Data read without error"},
    {RET_WRITE_DONE, "Write ohne Fehler beendet", "Write terminated without error"},
    {RET_FETCH_DONE, "Fetch ohne Fehler beendet", "Fetch terminated without error"},
    {RET_RUNNING, "Auftrag laeuft noch", "order is still in work"},
    {RET_FETCH_FAILED, "Fetch mit Fehler beendet (*)", "Fetch terminated with error (*)"},
    {RET_WRITE_FAILED, "Write mit Fehler beendet (*)", "Write terminated with error (*)"},
    {RET_POLL_FAILED, "Poll-Daten fehlerhaft    (*)", "Poll-Data have errors    (*)"},
    {RET_BAD_BLOCK_TYPE, "dwtyp falsch", "dwtyp wrong"},
    {RET_BAD_DB, "dbnr falsch", "dbnr wrong"},
    {RET_BAD_START, "Start-Byte-Nr ausser Bereich", "start byte number out of range"},
    {RET_BAD_COUNT, "Byte-Anzahl ausser Bereich", "count of bytes out of range"},
    {RET_BEYOND_DB, "Start-Byte + Anzahl ueberschreiten max. DB-Laenge",
     "start byte + count exeed max. length of DB(DX)"},
    {RET_BAD_KMBIT, "kmbit falsch", "kmbit wrong"},
    {RET_BAD_CPU, "cpu-nr falsch", "cpu-nr wrong"},
    {RET_BUFFER_TOO_SMALL, "Datenbereich auf server zu klein",
     "task block (server sided) is too small for this request"},
    {RET_BAD_HANDLE, "falsche Auftragsnummer", "task block number (handle) is wrong"},
    {RET_BLOCK_TAKEN_BACK, "Auftragbuffer nicht mehr zugeteilt zu aktueller PID",
     "task block has been released by the server"},
    {RET_NOT_OPEN, "Auftragsnummer nicht geoeffnet", "task block (handle) has not been opened"},
    {RET_WRITE_NOT_FETCH, "Auftrag wurde fuer write angestossen, Fetch nicht aktiv",
     "task was started for a write task, fetch is inactive"},
    {RET_BAD_CLIENT_HANDLE, "falsche Auftragsnummer auf client-Seite", "task block (handle) on client side is wrong"},
    {RET_BAD_STEP, "falsche Schrittnummer: Bearbeitung asynchron",
     "invalid step number: processing is asynchronous"},
    {RET_BAD_ORDER, "ungueltige Auftragsart ( kein Fetch/Write/Poll)",
     "invalid order code ( no Fetch/Write/Poll)"},
    {RET_BAD_POLL_TIME, "Pollzeit ausserhalb zulaessigem Bereich", "polltime out of range"},
    {RET_NO_CLIENT_HANDLE, "alle client-seitigen Auftragsnummern belegt",
     "all client sided numbers are allocated ( 0..9 )"},
    {RET_NO_FREE_BLOCK, "Anmeldung: keine Auftragsnummmer frei", "no more free handles available"},
    {RET_NO_BUFFER_SPACE, "Anmeldung: kein Datenbereich der gewuenschten Groesse verfuegbar",
     "requested data range is too big, or all data buffers are allocated"},
    {RET_NO_SUCH_DB, "Datenbaustein existiert nicht oder nicht zugreifbar",
     "requested data block not existing or not accessible"},
    {RET_ODD_ADDRESS, "ungeradzahlige Byte-Adressen nur bei S7-Kommunikation erlaubt",
     "odd byte addresses only allowed by s7 communication"},
    {RET_ODD_LENGTH, "ungeradzahlige Byte-Laengen nur bei S7-Kommunikation erlaubt",
     "odd byte length only allowed by s7 communication"},
    {RET_ALREADY_RUNNING, "Auftrag bereits aktiv", "job already running"},
    {RET_PLC_NOT_DEFINED, "IP-Kopplung: Ziel-AG nicht definiert", "IP-link: destination plc not defined"},
    {RET_NO_CONNECTION, "IP-Kopplung: keine Verbindung zum AG", "IP-link: no connection to plc"},
    {RET_SEND_TIMEOUT, "IP-Kopplung: Timeout beim Senden", "IP-link: Timeout while writing to the plc"},
    {RET_ACK_TIMEOUT, "IP-Kopplung: Timeout beim Empfang Reaktionstelegramm",
     "IP-link: Timeout while receiving the REATEL reaction telegram"},
    {RET_ACK_HEADER_WRONG, "IP-Kopplung: Reaktionstelegramm Header falsch (assynchron)",
     "IP-link: wrong header in the reaction telegram: asynchronous"},
    {RET_PLC_ERROR, "IP-Kopplung: Fehlermeldung vom AG", "IP-link: error message form plc"},
    {RET_RFC_INCOMPLETE, "IP-Kopplung: Angeforderte Daten nicht komplett (RFC1006-Fehler)",
     "IP-link  requested data not complete (internal error of RFC1006)"},
    {RET_DATA_TIMEOUT, "IP-Kopplung: Timeout beim Empfang Daten", "Timeout while receiving data from the plc"},
    {RET_RFC_CONNECT, "IP-Kopplung: RFC1006-Fehler bei CONNECTION REQUEST",
     "IP-link error on RFC1006 while CONNECTION REQUEST"},
    {RET_S7_CONNECT, "IP-Kopplung: S7-Kommunikationsfehler bei CONNECTION REQUEST",
     "IP-link error on S7-communication while CONNECTION REQUEST"},
    {RET_S7_PDU_TOO_SMALL, "IP-Kopplung: zugeteilter S7-Kommunikationsbereich zu klein",
     "IP-link error: S7-communication block too small"},
    {RET_S7_ERROR, "IP-Kopplung: unspezifizierter Fehler in S7-Kommunikation ",
     "IP-link error: undefined S7com error "},
    {RET_RFC_FORMAT, "IP-Kopplung: Formatfehler in RFC1006-PDU Reaktionstelegramm",
     "IP-link format error in RFC1006-PDU indication telegram"},
    {RET_BAD_SERVER, "Ungueltige server-Nummer in einem qx512m-..Aufruf",
     "invalid server number while using a qx512m (= multiserver) call "},
    {RET_RC_NOT_FOUND, "qx7_open_shm(): rc-File nicht gefunden", "qx7_open_shm(): rc-File not found"},
    {RET_RC_BAD, "qx7_open_shm(): Fehler bei Auswertung des rc-files", "qx7_open_shm(): error in rc-file"},
    {RET_NO_SEGMENT, "qx7_open_shm(): keine Verbindung zu shared memory moeglich",
     "qx7_open_shm(): cannot connect to the shared memory"},
    {RET_OLD_SERVER, "qx7_open_shm(): keine Verbindung zu shared memory: server alte Version ?",
     "qx7_open_shm(): no connection to shared memory: server probably older version ?"},
    {RET_TTY_BREAK, "TTY BREAK erkannt", "TTY BREAK detected"},
    {RET_TTY_PARITY, "TTY Zeichenfehler(PARITY/FRAME)", "TTY PARITY or FRAME error"},
    {RET_TTY_ERROR, "TTY Zeichenfehler(unspezifiziert)", "TTY error (unspecified)"},
    {RET_TTY_TIMEOUT, "TTY TIMEOUT beim Empfang", "TTY TIMEOUT on receiving"},
    {RET_RC_NOT_READABLE, "qx7_open_shm(): rc-File gefunden aber keine Leserechte",
     "qx7_open_shm(): rc-File exists but no permission to read"},
    {RET_SERIAL_PROTOCOL, "Protokollfehler in Kommunikationsschicht seriell", "protocol error in serial communication"},
    {RET_SERIAL_HEADER, "Protokollkopffehler in Kommunikationsschicht seriell",
     "protocol error in header on serial communication"},
    {RET_SERIAL_COMMAND, "Potokollfehler: illegales Komando in Kommunikationsschicht seriell",
     "protocol error: illegal command in serial communication"},
    {RET_CPU_STOP, "CPU in Stop: Meldung von Kommunikationsschicht seriell",
     "CPU in Stop: message of serial communication"},
    {RET_DB_LOCKED, "Ziel-Baustein blockiert durch Koppelmerker", "destination data block blocked by K-flag"},
    {RET_SERIAL_FOLLOW_UP, "Protokollfehler in Folgetelegramm Kommunikationsschicht seriell",
     "Protocol error in follow up tel. of serial communication"},
    {RET_SERIAL_RECV_TIMEOUT, "Timeout Empfang Kommunikationsschicht seriell", "Timeout on receiving in serial communication"},
    {RET_SERIAL_SEND_TIMEOUT, "Timeout Senden Kommunikationsschicht seriell", "Timeout on sending in serial communication"},
    {RET_REACTION_ERROR, "Fehler in Reaktionstelegramm von PLC", "error in reaction telegram received from PLC"},
    {RET_NO_READ_RIGHT, "RESTRICTED_ACCESS: kein Leserecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to read from this DB"},
    {RET_NO_WRITE_RIGHT, "RESTRICTED_ACCESS: kein Schreibrecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to write to this DB"},
    {RET_MPI_ADAPTER, "MPI-RK512-Adapter nicht erreichbar",
     "MPI-Adapter is not reachable ( qx512_server and option MPI2QX ON)"},
    {RET_3964_OVERFLOW, "3964: Buffer-Überlauf Empfang", "3964: buffer-overflow on receive"},
    {RET_3964_BCC, "3964: BCC-Error Empfang", "3964: BCC-Error on receive"},
    {RET_3964_BUSY, "3964: Empfangsbuffer belegt,Telegramverlust ??",
     "3964: receive buffer occupied. loss of telegram ??"},
    {RET_3964_CONFLICT, "3964: Initialisierungskonflikt", "3964: Initialisation conflict"},
    {RET_3964_ZVZ, "3964: Timeout ZVZ beim Empfang", "3964: timeout ZVZ on receiving"},
    {RET_3964_BCC_TIMEOUT, "3964: Timeout beim BCC-Empfang", "3964: timeout on receiving BCC"},
    {RET_NO_SERVER, "keine shm-Verbindung zum qx*-server", "no connection to shm to qx*-server"},
    {RET_CLIENT_TIMEOUT, "timeout bei Client-Server-Kommunikation", "timeout at client-server communication"},
    {RET_SHUTDOWN, "server shutdown", "server shutdown"},
};

// RK 512 error numbers of the reaction telegram (kstatus with status 0).
const code_text plc_texts[] = {
    {10, "Parametrierfehler oder Timeout", "error in parametrization or timeout"},
    {12, "Parametrierfehler oder Fehler im Befehlstelegramm",
     "error in parametrization or error in comand telegramm"},
    {16, "Kopfaufbaufehler", "header error"},
    {18, "Systembefehl XM nicht erlaubt", "system command XM not allowed"},
    {20, "DB/DX nicht vorhanden/unzulässig", "DB/DX no exiting / not allowed"},
    {22, "Fehler im 3.Befehlsbyte", "error in the 3. byte of command"},
    {42, "CPU in STOP", "CPU in STOP"},
    {50, "DB/DX gesperrt durch K-Merker", "DB/DX locked by K-flag"},
    {52, "Fehler im Telegramm", "error in telegram"},
    {54, "Fehler im Folgetelegramm", "error in  the follow up telegram"},
};

// Scans from the front and stops at the first match; n counts rows, not bytes. The returned
// pointer leads into a static table, so it stays valid and must not be freed. A code without a row
// gives null, which compose() has to test before reading a text.
const code_text* find(const code_text* table, size_t n, int code)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].code == code) return &table[i];
    return nullptr;
}

// Writes the text of the code first and then, for the three failure codes, a detail straight
// behind it. With status and kstatus both 0 the first part stands alone. In English,
// RET_FETCH_FAILED with status 0 and kstatus 42 gives "Fetch terminated with error (*) RK512 : CPU
// in STOP". The size must be at least 1 for the text to be terminated.
const char* compose(char* out, size_t size, bool en, int code, unsigned char status,
                    unsigned char kstatus)
{
    const code_text* main = find(code_texts, sizeof code_texts / sizeof code_texts[0], code);
    // snprintf returns the length of the full text even if it had to cut it, so len is tested
    // below before it serves as an offset. The fallback string is itself the format: both
    // languages must keep exactly one %i for the code.
    int len = main ? std::snprintf(out, size, "%s", en ? main->en : main->de)
                   : std::snprintf(out, size, en ? "unknow error code %i" : "Unbekannte Fehlernummer %i", code);
    // For other codes status and kstatus are ignored, even when they are not 0. Unlisted codes
    // leave here too, since the three failure codes all have a row.
    if (code != RET_FETCH_FAILED && code != RET_WRITE_FAILED && code != RET_POLL_FAILED) return out;
    // A negative len reports an output error, and a len of size or more means the text was cut;
    // out + len would then lie outside the buffer. With size 256, a len of 255 still passes and
    // leaves room for the terminator alone.
    if (len < 0 || static_cast<size_t>(len) >= size) return out;
    // Points at the terminator of the first part, so the detail overwrites it and the two join
    // into one string. The leading blank in each detail format keeps them apart.
    char* rest = out + len;
    // At least 1 after the test above, so the calls below can still terminate the text. The 31
    // characters of "Fetch terminated with error (*)" leave 225 of 256 bytes.
    size_t room = size - static_cast<size_t>(len);
    // A status other than 0 decides alone: status 12 with kstatus 20 reports the send time-out and
    // kstatus is not looked at. tune_code() follows the same order with the same two numbers, so a
    // change here concerns it as well.
    if (status == 1) {
        std::snprintf(rest, room, " 3964R : %s", en ? "Timeout on receiving" : "Timeout beim Empfang");
    } else if (status == 12) {
        std::snprintf(rest, room, " 3964R : %s", en ? "Timeout in sending" : "Timeout beim Senden");
    } else if (status != 0) {
        // The remaining non-zero values share this text and the number is not printed, so a caller
        // who needs it must keep status.
        std::snprintf(rest, room, " 3964R : %s",
                      en ? "data - or protokol error" : "Daten- oder Protokoll-Fehler");
    } else if (kstatus != 0) {
        const code_text* plc = find(plc_texts, sizeof plc_texts / sizeof plc_texts[0], kstatus);
        // A number without a row still gets a detail, but without the number, unlike an unknown
        // result code: kstatus 99 gives " RK512 : unknow error code".
        const char* detail = plc ? (en ? plc->en : plc->de)
                                 : (en ? "unknow error code" : "Unbekannte Fehlernummer");
        // A detail longer than room is cut but still terminated. The return value is not needed,
        // as nothing is appended after it.
        std::snprintf(rest, room, " RK512 : %s", detail);
    }
    return out;
}

}  // namespace

extern "C" {

// One buffer per thread: a caller's text stays until its own next call,
// whatever other threads compose meanwhile.
const char* qx_errortext(int code, unsigned char status, unsigned char kstatus)
{
    // qx7_errortext() ends up in this buffer too, so on one thread a call of either replaces the
    // text of the other. Two results used in a single print call would show the same text, so the
    // first must be copied.
    static thread_local char text[256];
    return compose(text, sizeof text, false, code, status, kstatus);
}

const char* qx_errortext_en(int code, unsigned char status, unsigned char kstatus)
{
    // Separate from the German buffer, so one thread can hold a German and an English text at the
    // same time.
    static thread_local char text[256];
    return compose(text, sizeof text, true, code, status, kstatus);
}

// With both status bytes 0 no detail is appended, so a failure code gives only its general text.
// This suits the byte-unit calls: tune_code() has already turned their status bytes into a more
// precise code where it knows one.
const char* qx7_errortext(int code) { return qx_errortext(code, 0, 0); }
const char* qx7_errortext_en(int code) { return qx_errortext_en(code, 0, 0); }

}  // extern "C"
