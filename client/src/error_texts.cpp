// German and English texts of the result codes, with the line or PLC
// detail for the codes -1, -2 and -3.
#include <cstdio>

#include "qx7_client.h"

namespace {

struct code_text {
    int code;
    const char* de;
    const char* en;
};

const code_text code_texts[] = {
    {4, "idle, bereit fuer neuen Auftrag", "task idle ( ready to be used)"},
    {3, "Poll-Daten ohne Fehler gelesen", "Poll - Data read without error"},
    {2, "Write ohne Fehler beendet", "Write terminated without error"},
    {1, "Fetch ohne Fehler beendet", "Fetch terminated without error"},
    {0, "Auftrag laeuft noch", "order is still in work"},
    {-1, "Fetch mit Fehler beendet (*)", "Fetch terminated with error (*)"},
    {-2, "Write mit Fehler beendet (*)", "Write terminated with error (*)"},
    {-3, "Poll-Daten fehlerhaft    (*)", "Poll-Data have errors    (*)"},
    {-4, "dwtyp falsch", "dwtyp wrong"},
    {-5, "dbnr falsch", "dbnr wrong"},
    {-6, "Start-Byte-Nr ausser Bereich", "start byte number out of range"},
    {-7, "Byte-Anzahl ausser Bereich", "count of bytes out of range"},
    {-8, "Start-Byte + Anzahl ueberschreiten max. DB-Laenge",
     "start byte + count exeed max. length of DB(DX)"},
    {-9, "kmbit falsch", "kmbit wrong"},
    {-10, "cpu-nr falsch", "cpu-nr wrong"},
    {-11, "Datenbereich auf server zu klein",
     "task block (server sided) is too small for this request"},
    {-12, "falsche Auftragsnummer", "task block number (handle) is wrong"},
    {-13, "Auftragbuffer nicht mehr zugeteilt zu aktueller PID",
     "task block has been released by the server"},
    {-14, "Auftragsnummer nicht geoeffnet", "task block (handle) has not been opened"},
    {-15, "Auftrag wurde fuer write angestossen, Fetch nicht aktiv",
     "task was started for a write task, fetch is inactive"},
    {-16, "falsche Auftragsnummer auf client-Seite", "task block (handle) on client side is wrong"},
    {-17, "falsche Schrittnummer: Bearbeitung asynchron",
     "invalid step number: processing is asynchronous"},
    {-18, "ungueltige Auftragsart ( kein Fetch/Write/Poll)",
     "invalid order code ( no Fetch/Write/Poll)"},
    {-19, "Pollzeit ausserhalb zulaessigem Bereich", "polltime out of range"},
    {-20, "alle client-seitigen Auftragsnummern belegt",
     "all client sided numbers are allocated ( 0..9 )"},
    {-21, "Anmeldung: keine Auftragsnummmer frei", "no more free handles available"},
    {-22, "Anmeldung: kein Datenbereich der gewuenschten Groesse verfuegbar",
     "requested data range is too big, or all data buffers are allocated"},
    {-23, "Datenbaustein existiert nicht oder nicht zugreifbar",
     "requested data block not existing or not accessible"},
    {-24, "ungeradzahlige Byte-Adressen nur bei S7-Kommunikation erlaubt",
     "odd byte addresses only allowed by s7 communication"},
    {-25, "ungeradzahlige Byte-Laengen nur bei S7-Kommunikation erlaubt",
     "odd byte length only allowed by s7 communication"},
    {-26, "Auftrag bereits aktiv", "job already running"},
    {-31, "IP-Kopplung: Ziel-AG nicht definiert", "IP-link: destination plc not defined"},
    {-32, "IP-Kopplung: keine Verbindung zum AG", "IP-link: no connection to plc"},
    {-35, "IP-Kopplung: Timeout beim Senden", "IP-link: Timeout while writing to the plc"},
    {-36, "IP-Kopplung: Timeout beim Empfang Reaktionstelegramm",
     "IP-link: Timeout while receiving the REATEL reaction telegram"},
    {-37, "IP-Kopplung: Reaktionstelegramm Header falsch (assynchron)",
     "IP-link: wrong header in the reaction telegram: asynchronous"},
    {-38, "IP-Kopplung: Fehlermeldung vom AG", "IP-link: error message form plc"},
    {-39, "IP-Kopplung: Angeforderte Daten nicht komplett (RFC1006-Fehler)",
     "IP-link  requested data not complete (internal error of RFC1006)"},
    {-40, "IP-Kopplung: Timeout beim Empfang Daten", "Timeout while receiving data from the plc"},
    {-41, "IP-Kopplung: RFC1006-Fehler bei CONNECTION REQUEST",
     "IP-link error on RFC1006 while CONNECTION REQUEST"},
    {-42, "IP-Kopplung: S7-Kommunikationsfehler bei CONNECTION REQUEST",
     "IP-link error on S7-communication while CONNECTION REQUEST"},
    {-43, "IP-Kopplung: zugeteilter S7-Kommunikationsbereich zu klein",
     "IP-link error: S7-communication block too small"},
    {-44, "IP-Kopplung: unspezifizierter Fehler in S7-Kommunikation ",
     "IP-link error: undefined S7com error "},
    {-45, "IP-Kopplung: Formatfehler in RFC1006-PDU Reaktionstelegramm",
     "IP-link format error in RFC1006-PDU indication telegram"},
    {-50, "Ungueltige server-Nummer in einem qx512m-..Aufruf",
     "invalid server number while using a qx512m (= multiserver) call "},
    {-51, "qx7_open_shm(): rc-File nicht gefunden", "qx7_open_shm(): rc-File not found"},
    {-52, "qx7_open_shm(): Fehler bei Auswertung des rc-files", "qx7_open_shm(): error in rc-file"},
    {-53, "qx7_open_shm(): keine Verbindung zu shared memory moeglich",
     "qx7_open_shm(): cannot connect to the shared memory"},
    {-54, "qx7_open_shm(): keine Verbindung zu shared memory: server alte Version ?",
     "qx7_open_shm(): no connection to shared memory: server probably older version ?"},
    {-55, "TTY BREAK erkannt", "TTY BREAK detected"},
    {-56, "TTY Zeichenfehler(PARITY/FRAME)", "TTY PARITY or FRAME error"},
    {-57, "TTY Zeichenfehler(unspezifiziert)", "TTY error (unspecified)"},
    {-58, "TTY TIMEOUT beim Empfang", "TTY TIMEOUT on receiving"},
    {-59, "qx7_open_shm(): rc-File gefunden aber keine Leserechte",
     "qx7_open_shm(): rc-File exists but no permission to read"},
    {-60, "Protokollfehler in Kommunikationsschicht seriell", "protocol error in serial communication"},
    {-61, "Protokollkopffehler in Kommunikationsschicht seriell",
     "protocol error in header on serial communication"},
    {-62, "Potokollfehler: illegales Komando in Kommunikationsschicht seriell",
     "protocol error: illegal command in serial communication"},
    {-63, "CPU in Stop: Meldung von Kommunikationsschicht seriell",
     "CPU in Stop: message of serial communication"},
    {-64, "Ziel-Baustein blockiert durch Koppelmerker", "destination data block blocked by K-flag"},
    {-65, "Protokollfehler in Folgetelegramm Kommunikationsschicht seriell",
     "Protocol error in follow up tel. of serial communication"},
    {-66, "Timeout Empfang Kommunikationsschicht seriell", "Timeout on receiving in serial communication"},
    {-67, "Timeout Senden Kommunikationsschicht seriell", "Timeout on sending in serial communication"},
    {-68, "Fehler in Reaktionstelegramm von PLC", "error in reaction telegram received from PLC"},
    {-70, "RESTRICTED_ACCESS: kein Leserecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to read from this DB"},
    {-71, "RESTRICTED_ACCESS: kein Schreibrecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to write to this DB"},
    {-80, "MPI-RK512-Adapter nicht erreichbar",
     "MPI-Adapter is not reachable ( qx512_server and option MPI2QX ON)"},
    {-81, "3964: Buffer-Überlauf Empfang", "3964: buffer-overflow on receive"},
    {-82, "3964: BCC-Error Empfang", "3964: BCC-Error on receive"},
    {-83, "3964: Empfangsbuffer belegt,Telegramverlust ??",
     "3964: receive buffer occupied. loss of telegram ??"},
    {-84, "3964: Initialisierungskonflikt", "3964: Initialisation conflict"},
    {-85, "3964: Timeout ZVZ beim Empfang", "3964: timeout ZVZ on receiving"},
    {-86, "3964: Timeout beim BCC-Empfang", "3964: timeout on receiving BCC"},
    {-98, "keine shm-Verbindung zum qx*-server", "no connection to shm to qx*-server"},
    {-99, "timeout bei Client-Server-Kommunikation", "timeout at client-server communication"},
    {-100, "server shutdown", "server shutdown"},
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

const code_text* find(const code_text* table, size_t n, int code)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].code == code) return &table[i];
    return nullptr;
}

const char* compose(char* out, size_t size, bool en, int code, unsigned char status,
                    unsigned char kstatus)
{
    const code_text* main = find(code_texts, sizeof code_texts / sizeof code_texts[0], code);
    int len = main ? std::snprintf(out, size, "%s", en ? main->en : main->de)
                   : std::snprintf(out, size, en ? "unknow error code %i" : "Unbekannte Fehlernummer %i", code);
    if (code != -1 && code != -2 && code != -3) return out;
    if (len < 0 || static_cast<size_t>(len) >= size) return out;
    char* rest = out + len;
    size_t room = size - static_cast<size_t>(len);
    if (status == 1) {
        std::snprintf(rest, room, " 3964R : %s", en ? "Timeout on receiving" : "Timeout beim Empfang");
    } else if (status == 12) {
        std::snprintf(rest, room, " 3964R : %s", en ? "Timeout in sending" : "Timeout beim Senden");
    } else if (status != 0) {
        std::snprintf(rest, room, " 3964R : %s",
                      en ? "data - or protokol error" : "Daten- oder Protokoll-Fehler");
    } else if (kstatus != 0) {
        const code_text* plc = find(plc_texts, sizeof plc_texts / sizeof plc_texts[0], kstatus);
        const char* detail = plc ? (en ? plc->en : plc->de)
                                 : (en ? "unknow error code" : "Unbekannte Fehlernummer");
        std::snprintf(rest, room, " RK512 : %s", detail);
    }
    return out;
}

}  // namespace

extern "C" {

const char* qx_errortext(int code, unsigned char status, unsigned char kstatus)
{
    static char text[256];
    return compose(text, sizeof text, false, code, status, kstatus);
}

const char* qx_errortext_en(int code, unsigned char status, unsigned char kstatus)
{
    static char text[256];
    return compose(text, sizeof text, true, code, status, kstatus);
}

const char* qx7_errortext(int code) { return qx_errortext(code, 0, 0); }
const char* qx7_errortext_en(int code) { return qx_errortext_en(code, 0, 0); }

}  // extern "C"
