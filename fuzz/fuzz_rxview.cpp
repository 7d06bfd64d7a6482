// The data debug window's receive view: whatever bytes a peer sends, as rows of the receive
// log and as the hex or text of its Data column.
//
// Input: the first byte is the number of chunks (1..8) the rest is cut into, as datagrams or
// TCP chunks arriving in one pass; the rest are the bytes. Checks: each chunk's hex text reads
// back as its bytes (up to the shown length, then the mark that more follows); its text shows
// no control character and has at most one character per byte shown; the ring keeps at most
// its row and byte limits (the newest row always) and the newest rows in arrival order; the
// received counter counts every byte.

#include "FuzzSupport.h"

#include <ReceiveLogModel.h>

#include <QHostAddress>

namespace {

// Enough to show the cut at the Data column's limit (4096 bytes) and to fill the small ring.
constexpr int RingRows = 4;
constexpr qint64 RingBytes = 6000;

void CheckRendering(const QByteArray &bytes, const QString &hex, const QString &text) {
    const QByteArray shown = bytes.left(4096);
    const bool cut = bytes.size() > shown.size();
    QString hexShown = hex;
    QString textShown = text;
    if (cut) {
        const QString more = QStringLiteral(" \u2026");
        FUZZ_CHECK(hex.endsWith(more) && text.endsWith(more));
        hexShown.chop(more.size());
        textShown.chop(more.size());
    }
    FUZZ_CHECK(hexShown.size() == (shown.isEmpty() ? 0 : shown.size() * 3 - 1));
    FUZZ_CHECK(QByteArray::fromHex(hexShown.toLatin1()) == shown);
    FUZZ_CHECK(hexShown == hexShown.toUpper());
    FUZZ_CHECK(textShown.size() <= shown.size());
    for (const QChar c : std::as_const(textShown))
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size == 0)
        return 0;
    const int pieces = 1 + bytes[0] % 8;
    const QByteArray data(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    QList<QByteArray> chunks;
    const qsizetype step = data.size() / pieces;
    for (int i = 0; i < pieces; ++i)
        chunks << (i + 1 < pieces ? data.mid(i * step, step) : data.mid(i * step));

    TReceiveLogModel model(nullptr, RingRows, RingBytes);
    const QHostAddress peer(QStringLiteral("127.0.0.1"));
    for (const QByteArray &chunk : std::as_const(chunks))
        model.Append(chunk, peer, 9000);
    model.Flush();

    FUZZ_CHECK(model.ReceivedBytes() == data.size());
    FUZZ_CHECK(model.rowCount() >= 1 && model.rowCount() <= RingRows);
    FUZZ_CHECK(model.rowCount() == 1 || model.HeldBytes() <= RingBytes);
    // The rows held are the newest chunks, oldest first.
    const int first = int(chunks.size()) - model.rowCount();
    qint64 held = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QByteArray chunk = chunks.at(first + row);
        const QModelIndex cell = model.index(row, TReceiveLogModel::DataColumn);
        FUZZ_CHECK(model.data(cell, TReceiveLogModel::BytesRole).toByteArray() == chunk);
        FUZZ_CHECK(model.data(model.index(row, TReceiveLogModel::LengthColumn)).toLongLong() ==
                   chunk.size());
        model.SetHexMode(true);
        const QString hex = model.data(cell).toString();
        model.SetHexMode(false);
        const QString text = model.data(cell).toString();
        FUZZ_CHECK(hex == TReceiveLogModel::HexText(chunk));
        FUZZ_CHECK(text == TReceiveLogModel::PlainText(chunk));
        CheckRendering(chunk, hex, text);
        held += chunk.size();
    }
    FUZZ_CHECK(held == model.HeldBytes());
    return 0;
}
