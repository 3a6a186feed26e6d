// The rc-file keywords of qxtcp_server: IPNAME lines, IPBLOCK ... END
// definition blocks with their check at END, SEQUENCIAL_CONNECT.
#pragma once

#include "rc_reader.h"

extern const rc_keyword* const tcp_keywords;
extern const int tcp_keyword_count;

// The END check of the open block of CPU cpu: 1 accepted, 0 refused.
int ipag_validate(int cpu, const rc_parsed_line& end_line);
