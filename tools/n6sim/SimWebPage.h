#pragma once
// The web page of a simulated device and the little HTTP/1.1 it takes to serve it: reading a
// request head (bounded, and strict about what a browser never sends) and building a response
// that closes the connection. No sockets here: SimHttp.h listens and talks.
//
// Every target of GET or HEAD gets the device's status page; other methods get 405, a head
// that breaks the message syntax 400, a version other than HTTP/1.x 505.

#include "SimDevice.h"

#include <QByteArray>

// The longest request head taken (request line, header lines, the empty line).
inline constexpr int MaxRequestHead = 8192;
// The most header lines taken.
inline constexpr int MaxHeaderLines = 100;

struct HttpRequestHead {
    QByteArray method;
    QByteArray target;
    QByteArray version; // "HTTP/1.0" or "HTTP/1.1"
    int size = 0;       // bytes of the head up to and including its empty line
};

struct HttpParse {
    enum State { Incomplete, Complete, Bad } state = Incomplete;
    int status = 0; // Bad: 400 or 505
    QByteArray why; // Bad: what was wrong, for the answer and the log
    HttpRequestHead head;
};

// Reads the request head at the start of `received`. Incomplete while more may come and what
// came is fine so far; Bad as soon as a byte shows the head cannot be right (a control byte in
// the request line, a line without a colon, a head longer than MaxRequestHead...).
HttpParse ParseHttpHead(const QByteArray &received);

struct HttpReply {
    int status = 0;
    QByteArray bytes; // the whole response: status line, header lines, body
};

// The answer to a well-formed request head: the device's status page (GET, HEAD), or 405.
HttpReply AnswerHttpRequest(const HttpRequestHead &head, const SimDevice &device);
// An error answer with a one-line plain-text body.
HttpReply HttpError(int status, const QByteArray &why);

// The status page: the device's stored settings (what a read returns), in UTF-8 HTML.
QByteArray DevicePage(const SimDevice &device);
