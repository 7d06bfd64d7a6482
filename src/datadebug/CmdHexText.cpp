#include "CmdHexText.h"

#include <GbkText.h>
#include <Unit_ProFun.h>

QString CmdTextToHex(const QString &plain) {
    return QString::fromLatin1(BytesToHexText(UnicodeToGbk(plain)));
}

QString CmdTextFromHex(const QString &hex) {
    // Hex digits are ASCII; any other character is a bad pair.
    for (QChar c : hex)
        if (c.unicode() > 0x7F)
            return hex;
    const QByteArray digits = hex.toLatin1();
    const QByteArray bytes = HexTextToBytes(digits);
    // A bad pair gives the input back; a good conversion is always shorter than its digits.
    if (!digits.isEmpty() && bytes == digits)
        return hex;
    return GbkToUnicode(bytes);
}
