/*
 * Rebuilds the argument list, fusing a name option with the value after it; argv[0] and a trailing
 * option without value pass unchanged.
 */
#include "server/ServerArguments.h"

QByteArrayList JoinNameOption(int argc, const char* const argv[])
{
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (i > 0 && (argument == "--name" || argument == "-name") && i + 1 < argc) {
            arguments << "--name=" + QByteArray(argv[i + 1]);
            ++i;
        } else {
            arguments << argument;
        }
    }
    return arguments;
}
