// The board as the driver sees it: bridge registers, register block, DPRAM window and the register
// block's data window. Offsets in bytes; every access is one aligned 32-bit word.
#pragma once

#include <wdm.h>

// PCI9030 local configuration registers (memory resource 0).
namespace Bridge {
constexpr ULONG INTCSR = 0x4C;                 // interrupt control and status
constexpr ULONG INTCSR_LINT1_ENABLE = 0x01;
constexpr ULONG INTCSR_LINT1_STATUS = 0x04;    // board interrupt source 2 is wired here
constexpr ULONG INTCSR_LINT2_ENABLE = 0x08;
constexpr ULONG INTCSR_LINT2_STATUS = 0x20;
constexpr ULONG INTCSR_PCI_ENABLE = 0x40;
constexpr ULONG INTCSR_ENABLE = INTCSR_LINT1_ENABLE | INTCSR_LINT2_ENABLE | INTCSR_PCI_ENABLE;  // 0x49
constexpr ULONG INTCSR_STATUS = INTCSR_LINT1_STATUS | INTCSR_LINT2_STATUS;                      // 0x24
constexpr ULONG INTCSR_EDGE_CLEAR = 0xC00;     // edge-triggered clear of LINTi1 and LINTi2

constexpr ULONG GPIOC = 0x54;                  // GPIO control; GPIO4-7 carry the board id
constexpr ULONG GPIOC_ID_AS_INPUTS = 0xFF924FFF;  // clears pin select and direction of GPIO4-7
constexpr ULONG GPIOC_ID_BIT0 = 14;            // data bits of GPIO4-7: board id bits 0-3
constexpr ULONG GPIOC_ID_BIT1 = 17;
constexpr ULONG GPIOC_ID_BIT2 = 20;
constexpr ULONG GPIOC_ID_BIT3 = 23;
}  // namespace Bridge

// Register block (memory resource 4).
namespace Regs {
constexpr ULONG SEM_REQUEST = 0;               // low 16 bits: host's semaphore requests
constexpr ULONG SEM_GRANT = 4;                 // low 16 bits: semaphores granted to the host
constexpr ULONG CONTROL = 8;                   // low 8 bits used
constexpr ULONG CONTROL_INT1_STATUS = 0x01;
constexpr ULONG CONTROL_INT2_STATUS = 0x02;
constexpr ULONG CONTROL_RESET = 0x10;          // system reset while set
constexpr ULONG CONTROL_INT1_ENABLE = 0x40;
constexpr ULONG CONTROL_INT2_ENABLE = 0x80;
constexpr ULONG DOORBELL = 16;                 // host writes 0 then 1; bit 0 reads 1 once taken
constexpr ULONG INT1_ACK = 24;                 // write 1
constexpr ULONG INT2_ACK = 28;                 // write 1
constexpr ULONG DATA_WINDOW = 4096;            // start of the data window
}  // namespace Regs

// Semaphore bits (masks) in SEM_REQUEST and SEM_GRANT.
namespace Sem {
constexpr ULONG dpstRTSTATUS = 0x02;           // real-time status area
constexpr ULONG dpstPC_TO_DSP = 0x04;          // command area
constexpr ULONG dpstDSP_TO_PC = 0x08;          // reply area
constexpr ULONG dpstFLASHDATA = 0x20;          // flash staging area
constexpr ULONG dpstHEADER = 0x40;             // status header
}  // namespace Sem

// DPRAM window (memory resource 1).
namespace Dpram {
constexpr ULONG STATUS_HEADER = 0;             // 12 bytes, three words
constexpr ULONG STATUS_HEADER_SIZE = 12;
constexpr ULONG HEADER_WORD2 = 8;              // servo count, comm state byte, listed-motion sequence
constexpr ULONG COMMAND_HEADER = 12;           // command id (16), size (8), busy (8)
constexpr ULONG PARAMETERS = 16;               // parameter block, then the immediate reply
constexpr ULONG REPLY_AREA_SIZE = 252;         // 16..267
constexpr ULONG COMMAND_AREA_SIZE = 256;       // 12..267: cleared when a deferred request is given up
constexpr ULONG DEFERRED_HEADER = 268;         // byte 3 set: a deferred reply is ready
constexpr ULONG DEFERRED_REPLY = 272;
constexpr ULONG DEFERRED_REPLY_SIZE = 252;     // 272..523
constexpr ULONG SERVO_ON_BUSY = 524;           // bit n: servo-on of axis n under way
constexpr ULONG NODE_PRESENT = 3000;           // bit n: record n (re)published; host clears
constexpr ULONG FIRMWARE_FRAME = 3000;         // firmware frames from here on
constexpr ULONG AXIS_MAP = 3004;
constexpr ULONG TOTAL_DATA_SIZE = 3008;
constexpr ULONG NODE_TABLE = 3016;             // 32 records of 80 bytes
constexpr ULONG FLASH_STAGING = 3016;
}  // namespace Dpram

// Status header word 1 bits.
namespace Header {
constexpr ULONG FWU_BIT0 = 0x01;               // while clear the DPC refreshes the node table
constexpr ULONG FWU_BIT1 = 0x02;
constexpr ULONG BOOT_FLAG = 0x04;
constexpr ULONG WRITE_BACK = 0x08;             // DSP asks the host to write the header back
constexpr ULONG SERVO_COUNT_MASK = 0xFF;       // word 2 bits 0-7
constexpr ULONG COMM_STATE_SHIFT = 8;          // word 2 bits 8-15
constexpr ULONG SEQUENCE_SHIFT = 16;           // word 2 bits 16-23
}  // namespace Header

// Data window (register block from DATA_WINDOW on), read only.
namespace Data {
constexpr ULONG COMM_STATE = 0;
constexpr ULONG COMM_STATE_LOW = 4;
constexpr ULONG IX_MOTION_STATE = 8;           // maps 0-7 at 8, 8-15 at 12, four bits each
constexpr ULONG LM_READY = 32;                 // bit q: list q takes its next item
constexpr ULONG LM_STATE_A = 36;
constexpr ULONG LM_STATE_B = 40;
constexpr ULONG LM_SEQ_ID = 44;                // 16 x u16
constexpr ULONG STATUS_BLOCK_SIZE = 76;        // the board-level block read in one piece
constexpr ULONG REALTIME = 76;                 // node n at REALTIME + DPRAMoffset
constexpr ULONG REALTIME_MAX = 1024;
constexpr ULONG NODE_AREA2 = 1100;             // second per-node area
constexpr ULONG STATISTICS = 1740;
}  // namespace Data
