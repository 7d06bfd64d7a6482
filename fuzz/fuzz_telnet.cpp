// A Telnet stream from a device server (a mapped serial port with RFC 2217): the parser the
// bridge reads it with.
//
// Input: the stream. Checks: the events do not depend on where the stream is cut into chunks
// (data merged across cuts); data never holds an IAC that was not doubled on the wire; data
// escaped and parsed again comes back unchanged; a subnegotiation is never longer than the
// stream that carried it.

#include "FuzzSupport.h"

#include <TelnetCodec.h>

namespace {

QList<TelnetEvent> Merged(const QList<TelnetEvent> &events) {
    QList<TelnetEvent> out;
    for (const TelnetEvent &e : events) {
        if (e.kind == TelnetEvent::Data && !out.isEmpty() && out.last().kind == TelnetEvent::Data)
            out.last().bytes += e.bytes;
        else
            out << e;
    }
    return out;
}

bool SameEvents(const QList<TelnetEvent> &a, const QList<TelnetEvent> &b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].bytes != b[i].bytes || a[i].verb != b[i].verb ||
            a[i].option != b[i].option)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray stream(reinterpret_cast<const char *>(bytes), qsizetype(size));
    TTelnetParser whole;
    const QList<TelnetEvent> events = Merged(whole.Feed(stream));

    // The same stream cut at a point the input chooses (its first byte).
    const qsizetype cut = stream.isEmpty() ? 0 : quint8(stream.at(0)) % (stream.size() + 1);
    TTelnetParser parts;
    QList<TelnetEvent> split = parts.Feed(stream.left(cut));
    split += parts.Feed(stream.mid(cut));
    FUZZ_CHECK(SameEvents(Merged(split), events));

    QByteArray data;
    for (const TelnetEvent &e : events) {
        if (e.kind == TelnetEvent::Data)
            data += e.bytes;
        if (e.kind == TelnetEvent::Subnegotiation)
            FUZZ_CHECK(e.bytes.size() <= stream.size());
    }
    FUZZ_CHECK(data.count(char(Telnet::Iac)) * 2 <= stream.count(char(Telnet::Iac)));

    TTelnetParser again;
    QByteArray back;
    for (const TelnetEvent &e : again.Feed(EscapeIac(data)))
        back += e.bytes;
    FUZZ_CHECK(back == data);
    return 0;
}
