// Holds a named mapping in a second process: prints the creation's last error and the first word,
// writes 0xC0FFEE into it, and keeps the mapping until its input ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(atoi(argv[2])), argv[1]);
    const DWORD error = GetLastError();
    auto* words = static_cast<DWORD*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!words) return 3;
    printf("%u %u\n", static_cast<unsigned>(error), static_cast<unsigned>(words[0]));
    words[0] = 0xC0FFEE;
    printf("written\n");
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {}
    return 0;
}
