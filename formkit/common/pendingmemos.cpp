// Putting the lines that wait into their memos' controls: the same on both sides of formkit, each
// with its own TMemo.
#include "pendingmemos.h"

#include "controls.h"

void formkit::FlushLines() {
    // Flush takes the memo off the list.
    while (TMemo *memo = PendingMemos<TMemo>::List().First())
        memo->Flush();
}

int formkit::PendingLines() {
    return PendingMemos<TMemo>::List().Lines();
}
