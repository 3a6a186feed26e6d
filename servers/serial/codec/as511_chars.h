// Control characters and function codes of AS511 on the programming port.
#pragma once

#include <cstdint>

inline constexpr uint8_t AS511_STX = 0x02;
inline constexpr uint8_t AS511_ETX = 0x03;
inline constexpr uint8_t AS511_EOT = 0x04;
inline constexpr uint8_t AS511_ACK = 0x06;
inline constexpr uint8_t AS511_DLE = 0x10;
inline constexpr uint8_t AS511_NAK = 0x15;
// The PLC's positive first answer to a function code.
inline constexpr uint8_t AS511_FUNCTION_OK = 0x16;

inline constexpr uint8_t AS511_FC_WRITE_MEMORY = 0x03;
inline constexpr uint8_t AS511_FC_READ_MEMORY = 0x04;
inline constexpr uint8_t AS511_FC_SYSTEM_PARAMETERS = 0x18;
inline constexpr uint8_t AS511_FC_BLOCK_PARAMETERS = 0x1A;

// Block types of the block-parameter request.
inline constexpr uint8_t AS511_TYPE_DB = 1;
inline constexpr uint8_t AS511_TYPE_DX = 12;

// Character waits: the first character of an answer, then each further one.
inline constexpr int AS511_FIRST_WAIT_MS = 2000;
inline constexpr int AS511_NEXT_WAIT_MS = 220;
