/*
 * Turns the build's version text into four dotted numbers, padding missing parts with zeros and
 * giving empty text for anything that does not fit.
 */
#include "Unit_Version.h"

#include <QStringList>

#ifndef N6_VERSION_TEXT
#define N6_VERSION_TEXT ""
#endif

QString GetFileVersionText() {
    return FourPartVersion(QStringLiteral(N6_VERSION_TEXT));
}

QString FourPartVersion(const QString &version) {
    if (version.isEmpty())
        return {};
    const QStringList given = version.split(u'.');
    if (given.size() > 4)
        return {};
    QStringList parts;
    for (const QString &part : given) {
        // Only ASCII digits pass, so a sign, a space or an empty part such as in "1..2" is refused
        // before toUInt sees the text.
        bool ok = !part.isEmpty();
        for (const QChar c : part)
            ok = ok && c >= u'0' && c <= u'9';
        const uint n = ok ? part.toUInt(&ok, 10) : 0;
        // Each part is a 16-bit half of the version the system keeps for a program file.
        if (!ok || n > 0xFFFF)
            return {};
        parts.append(QString::number(n));
    }
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.join(u'.');
}
