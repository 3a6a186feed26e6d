// Result texts in both languages, their line/PLC details, the attach
// messages, the version and the server record of an unattached slot.
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "client_fixture.h"

namespace {

// One row of the table: the three arguments that go to both qx_errortext and qx_errortext_en, then
// the text expected from each. The strings are compared byte for byte, so double blanks and
// trailing ones, as in the row for -44, belong to the expectation, and so do the encoded bytes of
// ä and Ü.
struct text_case {
    int code;
    // Adds a 3964R detail to codes -1, -2 and -3 when it is not 0, and goes before kstatus: the
    // row -2, 12, 50 expects the timeout in sending, not the K-flag text that 50 gives with a
    // status of 0.
    unsigned char status;
    // Chooses the RK512 detail when status is 0. A value without a text of its own, such as 99,
    // gives the unknown-error detail, and 0 leaves the text ending at "(*)".
    unsigned char kstatus;
    const char* de;
    const char* en;
};

// Rows stand alone, so their order does not matter. They cover three kinds: codes whose text
// ignores both detail bytes (1, 0, 50 and -23, 1, 0), the codes -1 to -3 that append a detail, and
// codes without a text, where the number itself is put into the message, as for 5, -27 and -101.
const text_case text_cases[] = {
    {4, 0, 0, "idle, bereit fuer neuen Auftrag", "task idle ( ready to be used)"},
    {3, 1, 0, "Poll-Daten ohne Fehler gelesen", "Poll - Data read without error"},
    {1, 0, 50, "Fetch ohne Fehler beendet", "Fetch terminated without error"},
    {0, 0, 0, "Auftrag laeuft noch", "order is still in work"},
    {-1, 0, 0, "Fetch mit Fehler beendet (*)", "Fetch terminated with error (*)"},
    {-1, 0, 50, "Fetch mit Fehler beendet (*) RK512 : DB/DX gesperrt durch K-Merker",
     "Fetch terminated with error (*) RK512 : DB/DX locked by K-flag"},
    {-1, 0, 99, "Fetch mit Fehler beendet (*) RK512 : Unbekannte Fehlernummer",
     "Fetch terminated with error (*) RK512 : unknow error code"},
    {-1, 0, 20, "Fetch mit Fehler beendet (*) RK512 : DB/DX nicht vorhanden/unzulässig",
     "Fetch terminated with error (*) RK512 : DB/DX no exiting / not allowed"},
    {-2, 1, 0, "Write mit Fehler beendet (*) 3964R : Timeout beim Empfang",
     "Write terminated with error (*) 3964R : Timeout on receiving"},
    {-2, 12, 50, "Write mit Fehler beendet (*) 3964R : Timeout beim Senden",
     "Write terminated with error (*) 3964R : Timeout in sending"},
    {-3, 233, 0, "Poll-Daten fehlerhaft    (*) 3964R : Daten- oder Protokoll-Fehler",
     "Poll-Data have errors    (*) 3964R : data - or protokol error"},
    {-3, 0, 0, "Poll-Daten fehlerhaft    (*)", "Poll-Data have errors    (*)"},
    {-3, 0, 54, "Poll-Daten fehlerhaft    (*) RK512 : Fehler im Folgetelegramm",
     "Poll-Data have errors    (*) RK512 : error in  the follow up telegram"},
    {-2, 0, 12, "Write mit Fehler beendet (*) RK512 : Parametrierfehler oder Fehler im Befehlstelegramm",
     "Write terminated with error (*) RK512 : error in parametrization or error in comand telegramm"},
    {-8, 0, 0, "Start-Byte + Anzahl ueberschreiten max. DB-Laenge",
     "start byte + count exeed max. length of DB(DX)"},
    {-20, 0, 0, "alle client-seitigen Auftragsnummern belegt",
     "all client sided numbers are allocated ( 0..9 )"},
    {-23, 1, 0, "Datenbaustein existiert nicht oder nicht zugreifbar",
     "requested data block not existing or not accessible"},
    {-44, 0, 0, "IP-Kopplung: unspezifizierter Fehler in S7-Kommunikation ",
     "IP-link error: undefined S7com error "},
    {-50, 0, 0, "Ungueltige server-Nummer in einem qx512m-..Aufruf",
     "invalid server number while using a qx512m (= multiserver) call "},
    {-54, 0, 0, "qx7_open_shm(): keine Verbindung zu shared memory: server alte Version ?",
     "qx7_open_shm(): no connection to shared memory: server probably older version ?"},
    {-62, 0, 0, "Potokollfehler: illegales Komando in Kommunikationsschicht seriell",
     "protocol error: illegal command in serial communication"},
    {-71, 0, 0, "RESTRICTED_ACCESS: kein Schreibrecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to write to this DB"},
    {-81, 0, 0, "3964: Buffer-Überlauf Empfang", "3964: buffer-overflow on receive"},
    {-98, 0, 0, "keine shm-Verbindung zum qx*-server", "no connection to shm to qx*-server"},
    {-100, 0, 0, "server shutdown", "server shutdown"},
    {5, 0, 0, "Unbekannte Fehlernummer 5", "unknow error code 5"},
    {-27, 0, 0, "Unbekannte Fehlernummer -27", "unknow error code -27"},
    {-101, 1, 0, "Unbekannte Fehlernummer -101", "unknow error code -101"},
};

// Asks both languages for each row with the same arguments. Several rows share a code, so on
// failure the two printed strings, not the code alone, tell which row it was.
TEST(ClientTexts, CodesWithDetailsInBothLanguages)
{
    for (const auto& c : text_cases) {
        EXPECT_STREQ(qx_errortext(c.code, c.status, c.kstatus), c.de) << c.code;
        EXPECT_STREQ(qx_errortext_en(c.code, c.status, c.kstatus), c.en) << c.code;
    }
}

// These forms take the code alone. Codes -1 and -2, which could carry a line or PLC detail in the
// other forms, must therefore end right after "(*)".
TEST(ClientTexts, Qx7FormsHaveNoDetail)
{
    EXPECT_STREQ(qx7_errortext(-1), "Fetch mit Fehler beendet (*)");
    EXPECT_STREQ(qx7_errortext_en(-2), "Write terminated with error (*)");
    EXPECT_STREQ(qx7_errortext(-64), "Ziel-Baustein blockiert durch Koppelmerker");
}

TEST(ClientTexts, EachLanguageHasItsOwnBuffer)
{
    // Both pointers are fetched before either is compared, and with different codes. If the two
    // languages shared one buffer, de would by then show the English text for -6.
    const char* de = qx_errortext(-5, 0, 0);
    const char* en = qx_errortext_en(-6, 0, 0);
    EXPECT_STREQ(de, "dbnr falsch");
    EXPECT_STREQ(en, "start byte number out of range");
}

TEST(ClientTexts, AttachResultMessages)
{
    // The newline at both ends of each message is part of the text, as is the blank that some have
    // after the colon. Code -21 has no message of its own here, so it must come back inside the
    // "nicht bekannt" text.
    const std::pair<int, const char*> cases[] = {
        {0, "\n +++ qx512_Verbindung: fehlerfrei\n"},
        {-1, "\n +++ qx512_clinit:rc-File nicht gefunden\n"},
        {-2, "\n +++ qx512_clinit:Fehler bei Auswertung des rc-files\n"},
        {-4, "\n +++ qx512_clinit:keine Verbindung zu shared memory moeglich\n"},
        {-5, "\n +++ qx512_clinit:keine Verbindung zu shared memory: Server vermutlich < V 4.02\n"},
        {-6, "\n +++ qx512_clinit: kein freier Auftragsblock\n"},
        {-7, "\n +++ qx512_clinit:kein Buffer ausreichender Groesse\n"},
        {-99, "\n +++ qx512_clinit:timeout beim Verbindungsaufbau\n"},
        {-100, "\n +++ qx512_clinit:qx512_server in shutdown\n"},
        {-21, "\n +++ qx512_clinit: Fehlernummer -21 nicht bekannt\n"},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(clinit_result(code), text) << code;
}

TEST(ClientTexts, VersionAndUnattachedServerRecord)
{
    char v[8];
    // Filling with 'x' makes a missing terminator visible: "V 5.1.5" has seven characters, so the
    // comparison over 8 bytes also demands the zero at v[7], the last byte of the buffer.
    std::memset(v, 'x', sizeof v);
    EXPECT_EQ(qx_version(v), v);
    EXPECT_EQ(std::memcmp(v, "V 5.1.5", 8), 0);
    EXPECT_STREQ(qx7_version(v), "V 5.1.5");

    char info[QX512_INFO_SIZE];
    // With the record full of 'x', the zeros checked at 9 and 1023 must come from the call.
    // "--NONE--" and its terminator end at byte 8, so byte 9 shows that the rest of the field is
    // cleared too.
    std::memset(info, 'x', sizeof info);
    // Slot 3 is a valid number with nothing attached and gives -98, the code for no shm
    // connection. 10 and -1 are outside the slots and give -50, the code for an invalid server
    // number.
    EXPECT_EQ(qx512m_svr_info(3, info), -98);
    EXPECT_STREQ(info, "--NONE--");
    for (int at : {16, 32, 48, 80}) EXPECT_STREQ(info + at, "----") << at;
    EXPECT_EQ(info[9], 0);
    EXPECT_EQ(info[1023], 0);
    EXPECT_EQ(qx7m_svr_info(10, info), -50);
    EXPECT_STREQ(info, "--NONE--");
    EXPECT_EQ(qx512m_svr_info(-1, info), -50);
}

// Each thread composes into buffers of its own: a text another thread
// asks for meanwhile does not overwrite it (the Python module and the tags
// library compose texts from several threads).
TEST(ClientTexts, TextsOfOneThreadSurviveTheOthers)
{
    // The other thread composes, this one composes other texts, and only
    // then does the other read its own.
    std::string theirs_de, theirs_en, theirs_init;
    // The two flags, guarded by m, fix the order: the other thread composes and sets asked, this
    // one composes and sets looked, then the other reads. Waiting on a flag and not on the bare
    // signal means a notify sent before the wait is not lost and a spurious wakeup does no harm.
    bool asked = false, looked = false;
    std::mutex m;
    std::condition_variable cv;
    std::thread other([&] {
        // Just the pointers are kept here. Copying the texts at once would hide an overwrite that
        // happens while this thread waits.
        const char* d = qx_errortext(-23, 0, 0);
        const char* e = qx_errortext_en(-23, 0, 0);
        const char* c = clinit_result(-99);
        std::unique_lock<std::mutex> lock(m);
        asked = true;
        cv.notify_all();
        // The wait releases the mutex, which lets the main thread see asked and go on.
        cv.wait(lock, [&] { return looked; });
        // Copied while this thread still runs, because its buffers need not outlive it; the checks
        // after join then work on strings of their own.
        theirs_de = d;
        theirs_en = e;
        theirs_init = c;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return asked; });
        // The results are dropped on purpose. These calls use the same three functions with other
        // codes, so a buffer shared between threads would now hold the wrong text.
        qx_errortext(-5, 0, 0);
        qx_errortext_en(-5, 0, 0);
        clinit_result(0);
        looked = true;
        cv.notify_all();
    }
    // After join the three strings are complete and can be read here without the lock.
    other.join();
    EXPECT_EQ(theirs_de, "Datenbaustein existiert nicht oder nicht zugreifbar");
    EXPECT_EQ(theirs_en, "requested data block not existing or not accessible");
    EXPECT_EQ(theirs_init, "\n +++ qx512_clinit:timeout beim Verbindungsaufbau\n");
}

}  // namespace
