// Texts for the results of attach and handle calls.
#include <cstdio>

#include "client_state.h"

extern "C" const char* clinit_result(int code)
{
    static char text[160];
    const char* fixed = nullptr;
    switch (code) {
    case 0:
        std::snprintf(text, sizeof text, "\n +++ %s: fehlerfrei\n", "qx512_Verbindung");
        return text;
    case -1: fixed = "\n +++ qx512_clinit:rc-File nicht gefunden\n"; break;
    case -2: fixed = "\n +++ qx512_clinit:Fehler bei Auswertung des rc-files\n"; break;
    case -4: fixed = "\n +++ qx512_clinit:keine Verbindung zu shared memory moeglich\n"; break;
    case -5:
        fixed = "\n +++ qx512_clinit:keine Verbindung zu shared memory: Server vermutlich < V 4.02\n";
        break;
    case -6: fixed = "\n +++ qx512_clinit: kein freier Auftragsblock\n"; break;
    case -7: fixed = "\n +++ qx512_clinit:kein Buffer ausreichender Groesse\n"; break;
    case -99: fixed = "\n +++ qx512_clinit:timeout beim Verbindungsaufbau\n"; break;
    case -100: fixed = "\n +++ qx512_clinit:qx512_server in shutdown\n"; break;
    default:
        std::snprintf(text, sizeof text, "\n +++ qx512_clinit: Fehlernummer %d nicht bekannt\n", code);
        return text;
    }
    std::snprintf(text, sizeof text, "%s", fixed);
    return text;
}
