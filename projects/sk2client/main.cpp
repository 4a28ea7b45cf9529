#include <cstdio>

int main()
{
    std::puts("Skarnveil client: nothing to show yet.");
    return 0;
}
