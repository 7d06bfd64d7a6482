/*
 * Parses and answers the HTTP requests made to the simulated devices' web pages. ParseHttpHead
 * looks at the bytes received so far and reports the head as incomplete, as complete with its
 * size, or as bad with a status and a reason. The caller then passes a complete head to
 * AnswerHttpRequest or a bad one to HttpError. Both build a whole HTTP/1.1 response that closes
 * the connection. The page itself, from DevicePage, shows the device's stored settings, decoded
 * from its images, as an HTML table.
 */
#include "SimWebPage.h"

#include "GbkText.h"
#include "Unit_ProFun.h"
#include "Unit_Public.h"
#include "Z1Block.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace {

// RFC 9110 token characters (method and header names).
bool IsTokenChar(char c) {
    // ASCII ranges are tested directly, so the result does not depend on the locale.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(const QByteArray &text) {
    // An empty method or header name is not a token.
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// A byte that may stand in a request line: visible ASCII and the separating blanks.
bool RequestLineByte(char c) {
    // No tab and no 8-bit bytes here; a byte above 0x7E arrives as a negative char and fails both
    // tests.
    return c == ' ' || (c >= 0x21 && c <= 0x7E);
}

// A byte that may stand in a header line: visible ASCII, blank, tab, and the 8-bit bytes that
// old clients put into values.
bool HeaderLineByte(char c) {
    const quint8 b = quint8(c);
    // Cast to unsigned so that bytes 0x80..0xFF pass, while DEL and the control bytes other than
    // tab are refused.
    return c == ' ' || c == '\t' || (b >= 0x21 && b != 0x7F);
}

// Checks the bytes of a line (without its CR LF or LF). A CR is only allowed as the last byte
// of an unfinished line, where it may be the first half of CR LF.
QByteArray CheckLineBytes(const QByteArray &line, bool finished, bool requestLine) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\r') {
            // For example, "GET / HTTP/1.1\r" received without its LF passes because the LF may
            // still come, but "a\rb" is refused.
            if (!finished && i == line.size() - 1)
                continue;
            return "a CR that does not end a line";
        }
        if (requestLine ? !RequestLineByte(c) : !HeaderLineByte(c))
            return QByteArray("byte 0x") + QByteArray::number(quint8(c), 16).toUpper() +
                   (requestLine ? " in the request line" : " in a header line");
    }
    return {};
}

bool IsHttpVersion(const QByteArray &v) {
    // Exactly one digit on each side of the dot, so "HTTP/1.1" and "HTTP/2.0" pass but "HTTP/1.10"
    // does not.
    return v.size() == 8 && v.startsWith("HTTP/") && v.at(5) >= '0' && v.at(5) <= '9' &&
           v.at(6) == '.' && v.at(7) >= '0' && v.at(7) <= '9';
}

QByteArray Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    }
    // Any other status gets a generic reason phrase.
    return "Error";
}

QByteArray Response(int status, const QByteArray &contentType, const QByteArray &body,
                    bool withBody, const QByteArray &extraHeaders = {}) {
    // The C locale keeps the day and month names in English, as HTTP dates require, and the time
    // is taken in UTC to match the GMT suffix.
    const QByteArray date =
        QLocale::c()
            .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
            .toLatin1() +
        " GMT";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
    out += "Date: " + date + "\r\n";
    out += "Server: n6sim\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // Content-Length is the body's size even when withBody is false, so a HEAD answer announces
    // the size that a GET would receive.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    // Each extra header must end with its own CR LF, as the Allow header passed by
    // AnswerHttpRequest does.
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    if (withBody)
        out += body;
    return out;
}

QString Html(const QString &text) {
    return text.toHtmlEscaped();
}

// A device text field as shown: GBK up to its first zero byte.
QString FieldText(const QByteArray &field) {
    return GbkToUnicode(field);
}

QString WorkModeText(int mode) {
    static const char *const names[] = {"UDP client", "TCP client", "UDP server", "TCP server",
                                        "HTTPD client"};
    const QString name =
        mode >= 0 && mode < 5 ? QString::fromLatin1(names[mode]) : QStringLiteral("unknown");
    return QStringLiteral("%1 (%2)").arg(name).arg(mode);
}

struct Row {
    QString caption;
    QString value;
};

// The rows of a Z2 or Z3 device: its stored base and port images.
QList<Row> NetRows(const SimDevice &device, QString &name) {
    // The parameter image holds the base image followed by the port image, and BaseImageSize
    // splits the two.
    const TBaseParam base = DecodeBaseImage(device.stored.param.left(BaseImageSize));
    const TPortParam port = DecodePortImage(device.stored.param.mid(BaseImageSize));
    // The name is also handed back to the caller, which uses it as the page title.
    name = FieldText(base.ModName);
    return {
        {"Device name", name.isEmpty() ? QStringLiteral("(none)") : name},
        {"Model", SimModelName(device.Model())},
        {"MAC address", QString::fromLatin1(BytesToMacText(device.Mac()))},
        {"Firmware version", QString::number(device.Version())},
        {"Address type", base.AddrType ? QStringLiteral("static") : QStringLiteral("DHCP")},
        {"IP address", QString::fromLatin1(base.StaticIP)},
        {"Subnet mask", QString::fromLatin1(base.SubnetMask)},
        {"Gateway", QString::fromLatin1(base.GatewayIP)},
        {"Web server port", QString::number(base.HTTPServerPort)},
        {"Work mode", WorkModeText(port.WorkMode)},
        {"Local port", QString::number(port.LocalPort)},
        {"Remote address", FieldText(port.RemoteIP)},
        {"Remote port", QString::number(port.RemotePort)},
    };
}

// The rows of a Z1 device: its block.
QList<Row> Z1Rows(const SimDevice &device) {
    const Z1Values block = DecodeZ1Image(device.stored.z1);
    const int v = device.Version();
    return {
        {"Model", SimModelName(device.Model())},
        {"MAC address", QString::fromLatin1(BytesToMacText(device.Mac()))},
        {"Firmware version", QStringLiteral("%1.%2").arg(v >> 4).arg(v & 0x0F)},
        {"IP address", QString::fromLatin1(block.ModuleIP)},
        {"Subnet mask", QString::fromLatin1(block.Mask)},
        {"Gateway", QString::fromLatin1(block.Gateway)},
        {"Work mode", WorkModeText(block.WorkMode)},
        {"Local port", QString::number(block.ModulePort)},
        {"Remote address", QString::fromLatin1(block.DeIP)},
        {"Remote port", QString::number(block.DePort)},
    };
}

} // namespace

HttpParse ParseHttpHead(const QByteArray &received) {
    HttpParse p;
    // Marks the parse as bad and returns a copy of it, so each refusal is a single return.
    const auto bad = [&p](int status, const QByteArray &why) {
        p.state = HttpParse::Bad;
        p.status = status;
        p.why = why;
        return p;
    };
    qsizetype pos = 0;
    // Empty lines before the request line are passed over, as clients may send one after a
    // previous request's body.
    while (pos < received.size() && (received.at(pos) == '\r' || received.at(pos) == '\n'))
        ++pos;
    int lineNumber = 0;
    int hosts = 0;
    while (true) {
        const qsizetype lf = received.indexOf('\n', pos);
        const bool finished = lf >= 0;
        // The limit counts from the start of the buffer, skipped blank lines included, and also
        // applies to an unfinished line, so a client that never sends LF is cut off once the
        // buffer passes MaxRequestHead.
        if ((finished ? lf + 1 : received.size()) > MaxRequestHead)
            return bad(400,
                       "request head longer than " + QByteArray::number(MaxRequestHead) + " bytes");
        // A length of -1 takes the rest of the buffer when the line is unfinished.
        QByteArray line = received.mid(pos, finished ? lf - pos : -1);
        if (finished && line.endsWith('\r'))
            line.chop(1);
        const QByteArray wrongByte = CheckLineBytes(line, finished, lineNumber == 0);
        if (!wrongByte.isEmpty())
            return bad(400, wrongByte);
        if (lineNumber == 0) {
            // A method must be a token even before the line is complete (quick end of garbage).
            const qsizetype blank = line.indexOf(' ');
            const QByteArray method = blank < 0 ? line : line.left(blank);
            // An unfinished line may end in the CR that CheckLineBytes let through, and that CR is
            // dropped before the method is tested.
            if (!method.isEmpty() && !IsToken(method.endsWith('\r') ? method.chopped(1) : method))
                return bad(400, "the method is not a token");
        }
        if (!finished)
            return p; // Incomplete
        pos = lf + 1;

        if (lineNumber == 0) {
            // The split is on single blanks, so two blanks between parts give an empty part or a
            // fourth piece and the line is refused.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
                return bad(400, "the request line is not METHOD TARGET VERSION");
            if (!IsHttpVersion(parts.at(2)))
                return bad(400, "the request line names no HTTP version");
            // HTTP/2.0 is well-formed but gets 505, while HTTP/1.0 is accepted.
            if (parts.at(2).at(5) != '1')
                return bad(505, "only HTTP/1.x is spoken here");
            p.head.method = parts.at(0);
            p.head.target = parts.at(1);
            p.head.version = parts.at(2);
        } else if (line.isEmpty()) {
            // An HTTP/1.0 request may leave out Host but may not repeat it.
            if (p.head.version == "HTTP/1.1" && hosts != 1)
                return bad(400, "an HTTP/1.1 request needs exactly one Host header");
            if (hosts > 1)
                return bad(400, "more than one Host header");
            // The size counts every byte up to and including the LF of the empty line, leading
            // blank lines too, so whatever follows in the buffer lies beyond the head.
            p.head.size = int(pos);
            p.state = HttpParse::Complete;
            return p;
        } else {
            if (lineNumber > MaxHeaderLines)
                return bad(400,
                           "more than " + QByteArray::number(MaxHeaderLines) + " header lines");
            if (line.startsWith(' ') || line.startsWith('\t'))
                return bad(400, "a folded header line");
            const qsizetype colon = line.indexOf(':');
            // A colon at position 0 means an empty name, and a blank before the colon fails the
            // token test, as in "Host : x".
            if (colon <= 0 || !IsToken(line.left(colon)))
                return bad(400, "a header line that is not NAME: VALUE");
            // Header names are compared without regard to case, and the Host value is not checked.
            if (line.left(colon).compare("host", Qt::CaseInsensitive) == 0)
                ++hosts;
        }
        ++lineNumber;
    }
}

HttpReply AnswerHttpRequest(const HttpRequestHead &head, const SimDevice &device) {
    // The method is compared case-sensitively, so "get" gets 405.
    if (head.method != "GET" && head.method != "HEAD") {
        const QByteArray body = "Only GET and HEAD are answered here.\n";
        return {405,
                Response(405, "text/plain; charset=utf-8", body, true, "Allow: GET, HEAD\r\n")};
    }
    // HEAD gets the same headers as GET, with no body.
    return {200,
            Response(200, "text/html; charset=utf-8", DevicePage(device), head.method == "GET")};
}

HttpReply HttpError(int status, const QByteArray &why) {
    // The reason becomes a one-line plain-text body, which is always included.
    return {status, Response(status, "text/plain; charset=utf-8", why + '\n', true)};
}

QByteArray DevicePage(const SimDevice &device) {
    QString name;
    // Only NetRows fills the name; for a Z1 it stays empty, so the title falls back to the model
    // name followed by " device".
    const QList<Row> rows = device.Model() == SimModel::Z1 ? Z1Rows(device) : NetRows(device, name);
    const QString title =
        name.isEmpty() ? SimModelName(device.Model()) + QStringLiteral(" device") : name;
    QStringList html;
    html << QStringLiteral("<!DOCTYPE html>") << QStringLiteral("<html lang=\"en\">")
         << QStringLiteral("<head>") << QStringLiteral("<meta charset=\"utf-8\">")
         << QStringLiteral("<title>%1 - simulated device</title>").arg(Html(title))
         << QStringLiteral("<style>body{font-family:sans-serif;margin:2em;color:#222}"
                           "th,td{text-align:left;padding:.3em 1.5em .3em 0;"
                           "border-bottom:1px solid #ddd}th{font-weight:normal;color:#555}"
                           ".note{color:#8a4b00}</style>")
         << QStringLiteral("</head>") << QStringLiteral("<body>")
         << QStringLiteral("<h1>%1</h1>").arg(Html(title))
         << QStringLiteral("<p>A device played by the N6 device simulator (n6sim). These are the "
                           "settings it keeps, as a read returns them.</p>")
         << QStringLiteral("<table>");
    // Every caption and value is escaped, since device names and addresses are free text from the
    // images.
    for (const Row &row : rows)
        html << QStringLiteral("<tr><th>%1</th><td>%2</td></tr>")
                    .arg(Html(row.caption), Html(row.value));
    html << QStringLiteral("</table>");
    // The stored parameters differ from the running ones after a write that no restart has applied
    // yet; the note then shows the running name and IP. A Z1 page never gets the note.
    if (device.Model() != SimModel::Z1 && device.stored.param != device.running.param) {
        const QString running = FieldText(device.Name());
        html << QStringLiteral("<p class=\"note\">Settings written since the last restart take "
                               "effect when the device restarts; until then it runs as "
                               "&ldquo;%1&rdquo; at %2.</p>")
                    .arg(Html(running), QString::fromLatin1(UIntToIPText(device.Ip())));
    }
    html << QStringLiteral("</body>") << QStringLiteral("</html>");
    // The lines are joined with LF, and one more LF ends the page.
    return html.join('\n').toUtf8() + '\n';
}
