// Filter bits, sizes, names and results of the pipe logger.
#pragma once

// Build group.
#define QLLOG_DEBUG          0x1
#define QLLOG_RELEASE        0x2
#define QLLOG_BUILD_MASK     0x3
// Output group.
#define QLLOG_WINDOW         0x4
#define QLLOG_FILE           0x8
#define QLLOG_EVENTLOG       0x10
#define QLLOG_OUTPUT_MASK    0x1C
// Status group.
#define QLLOG_CRITICAL       0x20
#define QLLOG_WARNING        0x40
#define QLLOG_NORMAL         0x80
#define QLLOG_TRACE          0x100
#define QLLOG_TRACE_FAIL     0x200
#define QLLOG_IN_OUT         0x400
#define QLLOG_EXAMPLE        0x1000
#define QLLOG_STATUS_MASK    0x17E0

#define QLLOG_DEFAULT_FILTER (QLLOG_DEBUG | QLLOG_WINDOW | QLLOG_FILE | QLLOG_TRACE)

#define QLLOG_MAX_MESSAGE_LENGTH 4096
#define QLLOG_MAX_LINE_LENGTH    4128
#define QLLOG_NAME_LENGTH        260
#define QLLOG_PIPE_RECORD_SIZE   512

#define QLLOG_SERVER_NAME        "KavoDebugLoggingPipe"
#define QLLOG_REGISTRY_WORD      "TELVARO_Log"
#define QLLOG_DEFAULT_DESTINATION "TELVARO_Log.log"

// Results of QL_Log::WriteLog and QL_Log::WriteToPipe.
#define QLLOG_OK                 0
#define QLLOG_PIPE_UNAVAILABLE   (-3)
#define QLLOG_WRITE_FAILED       (-4)
#define QLLOG_NOT_WRITTEN        (-100)

// One line on the pipe: the text, a NUL, zero bytes to the end.
struct QLLogPipeMessage {
    char szLine[QLLOG_PIPE_RECORD_SIZE];
};
static_assert(sizeof(QLLogPipeMessage) == QLLOG_PIPE_RECORD_SIZE);
