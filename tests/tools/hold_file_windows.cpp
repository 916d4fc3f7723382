// Opens a file under Windows without sharing it, prints "held", and keeps it
// open for the given seconds: while it runs, no other program can open it.
// With "read", it is opened for reading and shared for reading only, as a
// viewer does: others may read it but not replace it.
//   hold_file PATH SECONDS [read]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bool reading = argc == 4 && std::strcmp(argv[3], "read") == 0;
    const HANDLE file = CreateFileA(argv[1], reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                    reading ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2]) * 1000));
    CloseHandle(file);
    return 0;
}
