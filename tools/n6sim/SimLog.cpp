/*
 * Writes stdout lines, each flushed at once; SimLog prints remarks and traffic only when enabled,
 * stamping traffic with milliseconds from its constructor's clock.
 */
#include "SimLog.h"

#include <cstdio>

void PrintLine(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

SimLog::SimLog(bool enabled)
    : m_enabled(enabled) {
    m_clock.start();
}

void SimLog::Remark(const QString &text) {
    if (m_enabled)
        PrintLine("# " + text.toUtf8());
}

void SimLog::Traffic(const char *direction, const QByteArray &peer, quint16 local,
                     const QByteArray &data) {
    if (!m_enabled)
        return;
    // An empty payload still fills the hex field, so every traffic line keeps six fields.
    const QByteArray hex = data.isEmpty() ? QByteArray("-") : data.toHex().toUpper();
    PrintLine(QByteArray::number(m_clock.elapsed()) + ' ' + direction + ' ' + peer + ' ' +
              QByteArray::number(local) + ' ' + QByteArray::number(data.size()) + ' ' + hex);
}
