// Stands in for the sandbox tool: reports what it was started with, one item per line, with
// every text hex-encoded so that any byte survives.
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace {

void printHex(const char *label, const char *text)
{
    std::printf("%s ", label);
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte; ++byte)
        std::printf("%02x", *byte);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::printf("pid %ld\nsid %ld\npgid %ld\n", static_cast<long>(getpid()),
                static_cast<long>(getsid(0)), static_cast<long>(getpgrp()));
    std::printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i)
        printHex("arg", argv[i]);
    for (char **entry = environ; *entry; ++entry)
        printHex("env", *entry);
    return 0;
}
