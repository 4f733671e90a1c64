// The calling thread's window messages, dispatched while an export waits for the board.
#pragma once

// Every pending message, one after the other (WM_QUIT included), until the queue is empty.
void DispatchPendingMessages();
// At most one pending message.
void DispatchOneMessage();
