#pragma once
// The program's version as shown in the main window's caption and the about window.

#include <QString>

// The version the program was built with (the project's version, N6_VERSION_TEXT) as four
// decimal numbers joined by dots, e.g. 2.2.5.12; empty when the build gave none.
QString GetFileVersionText();

// `version` as four parts: missing parts are 0 ("1.2" -> "1.2.0.0"); empty for an empty text,
// more than four parts, or a part that is not a number from 0 to 65535.
QString FourPartVersion(const QString &version);
