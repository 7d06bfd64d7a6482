// The data debug command list file (DataSelf.txt and exported lists): GBK, UTF-8 or UTF-16
// with their marks, quotes, separators, control characters, very long lines, no line end.
//
// Input: the file's bytes. Checks: always 50 rows; a list written by FormatCmdFile loads back
// as the same rows (the format promises that quoting keeps every field whole, so every line
// written splits into its five fields again); delays are within 0..65535; a row's bytes can
// be made.

#include "FuzzSupport.h"

#include <CmdListFile.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const QString cleared = QStringLiteral("Cmd");
    const QList<TCmdRow> rows = ParseCmdFile(data, cleared);
    FUZZ_CHECK(rows.size() == CmdRowCount);
    for (const TCmdRow &row : rows) {
        const int delay = DelayMs(row.delay);
        FUZZ_CHECK(delay >= 0 && delay <= MaxCmdDelayMs);
        CmdBytes(row);
    }
    const QByteArray written = FormatCmdFile(rows);
    const QList<TCmdRow> back = ParseCmdFile(written, cleared);
    FUZZ_CHECK(back.size() == CmdRowCount);
    for (int i = 0; i < CmdRowCount; ++i)
        FUZZ_CHECK(back.at(i) == rows.at(i));
    return 0;
}
