#pragma once
// LogPaneWriter: appends coloured lines to a read-only QPlainTextEdit. The lines written during
// one pass of the event loop go in as one edit of the document, so the pane lays out and
// scrolls once per burst instead of once per line: a search answered by thousands of devices
// writes four hex stream lines per reply, and laying each out on its own cost more than
// everything else the window does with the reply. The text is in the document at once; only
// the layout waits for the event loop.
//
// Each line keeps the time it was written; the pane can show it before the line (switched on
// and off for all lines at once), and Lines() gives them for saving.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextCursor>

#include <vector>

class QColor;
class QPlainTextEdit;

class LogPaneWriter : public QObject {
public:
    enum class Follow {
        Always, // scrolls to the newest line after every burst
        // only while the user keeps the view at the end (the user may be reading further up);
        // a view at the end stays there when the pane is laid out anew (a resize re-wraps it)
        WhenAtEnd,
    };

    LogPaneWriter(QPlainTextEdit *pane, Follow follow, QObject *parent);
    ~LogPaneWriter() override;

    // Adds a line below the last one (the first line of an empty pane has no break before it).
    void Append(const QString &text, const QColor &color);
    // Empties the pane; the next line is its first again.
    void Clear();
    // Ends the burst now: the pane lays out what was added and follows it.
    void Flush();

    // Shows (or hides) "hh:mm:ss.zzz " before every line, those written so far included.
    void SetShowTimes(bool on);
    bool ShowTimes() const { return m_showTimes; }
    // Every line with its time ("yyyy-MM-dd hh:mm:ss.zzz  text"), whether times show or not.
    QStringList Lines() const;
    // "hh:mm:ss.zzz " as shown before a line.
    static QString TimePrefix(const QDateTime &t);

private:
    void NoteScroll();
    void KeepAtEnd();

    QPointer<QPlainTextEdit> m_pane;
    QTextCursor m_cursor;
    Follow m_follow;
    bool m_open = false;    // an edit of the document is open for this burst
    bool m_scroll = false;  // the burst ends with a scroll to the end
    bool m_hasLine = false; // the pane holds a line, so an empty new line is kept as a line
    bool m_atEnd = true;    // the view is kept at the end (WhenAtEnd)
    bool m_scrolling = false;
    bool m_showTimes = false;
    std::vector<QDateTime> m_times; // one per line, in order
};
