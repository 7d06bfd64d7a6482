#include "LogPaneWriter.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace {
// Marks a pane that holds a line, for readers of the pane: its document alone cannot tell one
// empty line from no line.
constexpr char HasLineProperty[] = "n6HasLine";
} // namespace

LogPaneWriter::LogPaneWriter(QPlainTextEdit *pane, Follow follow, QObject *parent)
    : QObject(parent)
    , m_pane(pane)
    , m_cursor(pane->document())
    , m_follow(follow) {
    // A log is never undone: the undo stack would only keep a second copy of every line.
    pane->document()->setUndoRedoEnabled(false);
    // Whether the view follows the end is what the user last did with it: a change of the
    // scroll range (new lines, a re-wrap after a resize) keeps a view that was at the end there.
    QScrollBar *bar = pane->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LogPaneWriter::NoteScroll);
    connect(bar, &QScrollBar::rangeChanged, this, &LogPaneWriter::KeepAtEnd);
}

void LogPaneWriter::NoteScroll() {
    if (m_scrolling || !m_pane)
        return;
    const QScrollBar *bar = m_pane->verticalScrollBar();
    m_atEnd = bar->value() >= bar->maximum();
}

void LogPaneWriter::KeepAtEnd() {
    if (!m_pane || m_follow != Follow::WhenAtEnd || !m_atEnd)
        return;
    QScrollBar *bar = m_pane->verticalScrollBar();
    m_scrolling = true;
    bar->setValue(bar->maximum());
    m_scrolling = false;
}

LogPaneWriter::~LogPaneWriter() {
    if (m_open && m_pane)
        m_cursor.endEditBlock();
}

void LogPaneWriter::Append(const QString &text, const QColor &color) {
    if (!m_pane)
        return;
    if (!m_open) {
        m_open = true;
        const QScrollBar *bar = m_pane->verticalScrollBar();
        m_scroll = m_follow == Follow::Always || m_atEnd || bar->value() >= bar->maximum();
        m_cursor.beginEditBlock();
        QMetaObject::invokeMethod(this, &LogPaneWriter::Flush, Qt::QueuedConnection);
    }
    QTextCharFormat format;
    format.setForeground(color);
    m_times.push_back(QDateTime::currentDateTime());
    const QString line = m_showTimes ? TimePrefix(m_times.back()) + text : text;
    m_cursor.movePosition(QTextCursor::End);
    // The line break and the line in one insertion.
    if (m_hasLine) {
        m_cursor.insertText(QStringLiteral("\n") + line, format);
        return;
    }
    m_hasLine = true;
    m_pane->setProperty(HasLineProperty, true);
    m_cursor.setCharFormat(format);
    m_cursor.insertText(line, format);
}

QString LogPaneWriter::TimePrefix(const QDateTime &t) {
    return t.toString(QStringLiteral("hh:mm:ss.zzz ")); // 13 characters
}

void LogPaneWriter::SetShowTimes(bool on) {
    if (on == m_showTimes || !m_pane)
        return;
    Flush();
    m_showTimes = on;
    QTextDocument *doc = m_pane->document();
    QTextCursor c(doc);
    c.beginEditBlock();
    size_t i = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && i < m_times.size() && m_hasLine;
         b = b.next(), ++i) {
        c.setPosition(b.position());
        if (on) {
            // In the line's own colour.
            QTextCharFormat format =
                b.begin() != b.end() ? b.begin().fragment().charFormat() : b.charFormat();
            c.insertText(TimePrefix(m_times[i]), format);
        } else if (b.text().startsWith(TimePrefix(m_times[i]))) {
            c.setPosition(b.position() + int(TimePrefix(m_times[i]).size()),
                          QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }
    c.endEditBlock();
    KeepAtEnd();
}

QStringList LogPaneWriter::Lines() const {
    QStringList lines;
    if (!m_pane || !m_hasLine)
        return lines;
    size_t i = 0;
    for (QTextBlock b = m_pane->document()->begin(); b.isValid() && i < m_times.size();
         b = b.next(), ++i) {
        QString text = b.text();
        if (m_showTimes && text.startsWith(TimePrefix(m_times[i])))
            text.remove(0, TimePrefix(m_times[i]).size());
        lines << m_times[i].toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz  ")) + text;
    }
    return lines;
}

void LogPaneWriter::Clear() {
    Flush();
    if (m_pane) {
        m_pane->clear();
        m_pane->setProperty(HasLineProperty, false);
    }
    m_hasLine = false;
    m_times.clear();
    m_atEnd = true;
}

void LogPaneWriter::Flush() {
    if (!m_open)
        return;
    m_open = false;
    m_cursor.endEditBlock();
    if (m_scroll && m_pane) {
        QScrollBar *bar = m_pane->verticalScrollBar();
        m_scrolling = true;
        bar->setValue(bar->maximum());
        m_scrolling = false;
        m_atEnd = true;
    }
}
