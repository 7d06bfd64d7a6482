#pragma once
// What a command row's text becomes when its hex box is switched: the same bytes written the
// other way, so the row keeps sending what the user sees.
//
//   plain "AB"  --hex on-->  "4142"  (the bytes of the 8-bit code page, two upper-case digits
//                                     each, no separators)
//   hex "4142"  --hex off--> "AB"    (a text with a pair that is not two hex digits, a blank
//                                     inside a pair for one, stays as it is)

#include <QString>

QString CmdTextToHex(const QString &plain);
QString CmdTextFromHex(const QString &hex);
