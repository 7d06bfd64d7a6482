#pragma once
// LogPaneWriter: appends coloured lines to a read-only QPlainTextEdit. The lines written during
// one pass of the event loop go in as one edit of the document, so the pane lays out and
// scrolls once per burst instead of once per line: a search answered by thousands of devices
// writes four hex stream lines per reply, and laying each out on its own cost more than
// everything else the window does with the reply. The text is in the document at once; only
// the layout waits for the event loop.

#include <QObject>
#include <QPointer>
#include <QTextCursor>

class QColor;
class QPlainTextEdit;

class LogPaneWriter : public QObject {
public:
    enum class Follow {
        Always,    // scrolls to the newest line after every burst
        WhenAtEnd, // only when the view was at the end before the burst (the user may be reading)
    };

    LogPaneWriter(QPlainTextEdit *pane, Follow follow, QObject *parent);
    ~LogPaneWriter() override;

    // Adds a line below the last one (the first line of an empty pane has no break before it).
    void Append(const QString &text, const QColor &color);
    // Empties the pane; the next line is its first again.
    void Clear();
    // Ends the burst now: the pane lays out what was added and follows it.
    void Flush();

private:
    QPointer<QPlainTextEdit> m_pane;
    QTextCursor m_cursor;
    Follow m_follow;
    bool m_open = false;    // an edit of the document is open for this burst
    bool m_scroll = false;  // the burst ends with a scroll to the end
    bool m_hasLine = false; // the pane holds a line, so an empty new line is kept as a line
};
