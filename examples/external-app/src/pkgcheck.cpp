// Built with nothing but pkg-config's flags:
//   g++ -std=c++17 pkgcheck.cpp $(pkg-config --cflags --libs hmi-foundry hmi-qtxapi)
// Uses the base library and the trace client, each from its own include folder.
#include "HmiStringUtils.h"
#include "QTX_tracesite.h"

#include <cstdio>

QTX_SCOPE(Greet_PkgCheck, 0x30);

int main()
{
    QTX_TRACE(Greet_PkgCheck, "not shown: no agent");
    const THmiString<char> text = toAsciiString(toUnicodeString("pkg-config build runs"));
    std::printf("%s (%zu characters)\n", text.c_str(), text.getLength());
    return 0;
}
