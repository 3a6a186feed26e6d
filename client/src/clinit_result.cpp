// Texts for the results of attach and handle calls.
#include <cstdio>

#include "client_state.h"

// One buffer per thread, as the result texts have.
extern "C" const char* clinit_result(int code)
{
    // The returned pointer stays valid while the thread lives, but the thread's next call
    // overwrites the text; copy it to keep it.
    static thread_local char text[160];
    const char* fixed = nullptr;
    switch (code) {
    case 0:
        std::snprintf(text, sizeof text, "\n +++ %s: fehlerfrei\n", "qx512_Verbindung");
        return text;
    case ATTACH_RC_NOT_FOUND: fixed = "\n +++ qx512_clinit:rc-File nicht gefunden\n"; break;
    case ATTACH_RC_BAD: fixed = "\n +++ qx512_clinit:Fehler bei Auswertung des rc-files\n"; break;
    case ATTACH_NO_SEGMENT: fixed = "\n +++ qx512_clinit:keine Verbindung zu shared memory moeglich\n"; break;
    case ATTACH_OLD_SERVER:
        fixed = "\n +++ qx512_clinit:keine Verbindung zu shared memory: Server vermutlich < V 4.02\n";
        break;
    case ATTACH_NO_FREE_BLOCK: fixed = "\n +++ qx512_clinit: kein freier Auftragsblock\n"; break;
    case ATTACH_NO_BUFFER: fixed = "\n +++ qx512_clinit:kein Buffer ausreichender Groesse\n"; break;
    case RET_CLIENT_TIMEOUT: fixed = "\n +++ qx512_clinit:timeout beim Verbindungsaufbau\n"; break;
    case RET_SHUTDOWN: fixed = "\n +++ qx512_clinit:qx512_server in shutdown\n"; break;
    // The codes that map_qx7 puts in place of the attach codes have no case here, so a result of
    // qx7m_open_shm such as RET_NO_SEGMENT ends up here with its number.
    default:
        std::snprintf(text, sizeof text, "\n +++ qx512_clinit: Fehlernummer %d nicht bekannt\n", code);
        return text;
    }
    // Copying through "%s" gives each path the same buffer and the same lifetime, and cuts a text
    // longer than 159 characters.
    std::snprintf(text, sizeof text, "%s", fixed);
    return text;
}
