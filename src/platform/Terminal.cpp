/*
 * Asks the C runtime's isatty whether standard error is a terminal, on each platform.
 */
#include "Terminal.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

bool StderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}
