// Loads the boards of the session's machine and prints what the version exports give, one line each:
// "<result> <first word> <second word>".
#include <cstdio>

#include "Brimlo.h"

int main()
{
    int boards = 0;
    int ids[16] = {};
    int axes = 0;
    if (GnLoadDevice(&boards, ids, &axes) != 0) return 1;
    unsigned int first = 0;
    unsigned int second = 0;
    int result = AdvDllGetVersion(&first, &second);
    std::printf("%d 0x%08x 0x%08x\n", result, first, second);
    first = second = 0;
    result = AdvDrvGetVersion(&first, &second);
    std::printf("%d 0x%08x 0x%08x\n", result, first, second);
    return GnUnloadDevice();
}
