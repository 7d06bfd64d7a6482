#include "LogPaneWriter.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QScrollBar>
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
        m_scroll = m_follow == Follow::Always || bar->value() >= bar->maximum();
        m_cursor.beginEditBlock();
        QMetaObject::invokeMethod(this, &LogPaneWriter::Flush, Qt::QueuedConnection);
    }
    QTextCharFormat format;
    format.setForeground(color);
    m_cursor.movePosition(QTextCursor::End);
    // The line break and the line in one insertion.
    if (m_hasLine) {
        m_cursor.insertText(QStringLiteral("\n") + text, format);
        return;
    }
    m_hasLine = true;
    m_pane->setProperty(HasLineProperty, true);
    m_cursor.setCharFormat(format);
    m_cursor.insertText(text, format);
}

void LogPaneWriter::Clear() {
    Flush();
    if (m_pane) {
        m_pane->clear();
        m_pane->setProperty(HasLineProperty, false);
    }
    m_hasLine = false;
}

void LogPaneWriter::Flush() {
    if (!m_open)
        return;
    m_open = false;
    m_cursor.endEditBlock();
    if (m_scroll && m_pane) {
        QScrollBar *bar = m_pane->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}
