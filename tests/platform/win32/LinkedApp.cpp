// A program linked against the test module: its entry runs before main.
#include <cstdio>

extern "C" int TestDllAnswer();

int main()
{
    printf("main %d\n", TestDllAnswer());
    return 0;
}
