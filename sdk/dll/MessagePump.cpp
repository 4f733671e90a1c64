/*
 * Drains the calling thread's message queue without yielding: pending messages are removed,
 * translated and dispatched, one or all.
 */
#include "MessagePump.h"

#include <windows.h>

namespace {

bool DispatchNext()
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

}  // namespace

void DispatchPendingMessages()
{
    while (DispatchNext()) {
    }
}

void DispatchOneMessage()
{
    DispatchNext();
}
