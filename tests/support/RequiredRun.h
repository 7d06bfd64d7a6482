#pragma once
// Skips that must not pass unnoticed. A run is "required" when the environment says it is CI
// (CI=true) or asks for it (N6_REQUIRE=1): there a test on Linux, the platform every check here
// is written for, that would skip because something it needs is missing or unsupported fails
// instead, so a regression cannot hide as a skip.
//
//   if (spread.empty())
//       N6_SKIP_UNLESS_REQUIRED("this platform cannot spread a port's datagrams");
//
// Skips that are right even in CI (e.g. a permission check that root passes) keep QSKIP and are
// listed with their reason in tests/skips-allowed.txt; scripts/ctest-run fails a required run
// on any other skip.

#include <QByteArray>
#include <QtGlobal>
#include <QtTest>

inline bool RequiredRun() {
#ifdef Q_OS_LINUX
    return qgetenv("CI") == "true" || qgetenv("N6_REQUIRE") == "1";
#else
    return false;
#endif
}

#define N6_SKIP_UNLESS_REQUIRED(reason)                                                            \
    do {                                                                                           \
        if (RequiredRun())                                                                         \
            QFAIL(QByteArray(QByteArray("must run here (CI or N6_REQUIRE=1), would skip: ") +      \
                             QByteArray(reason))                                                   \
                      .constData());                                                               \
        QSKIP(reason);                                                                             \
    } while (false)
