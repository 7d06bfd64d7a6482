/*
 * Shows device values in the page's controls and gathers them back. Each shown value is stored on
 * its control as a property, so the collector can let an unchanged value through even when a rule
 * would refuse it. The collector's Number and Text go through Fits, which asks FieldProblem for
 * the model's rule, and Fail keeps only the first bad field. IsOk then tells whether the whole
 * page converted.
 */
#include "PanelFields.h"

#include <GbkText.h>
#include <Unit_ProFun.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

namespace {
// The length limit an edit was built with.
constexpr char TypingLimitProperty[] = "n6TypingLimit";
// The text a control last showed from a device.
constexpr char ShownTextProperty[] = "n6ShownText";
} // namespace

QString ShownText(const QWidget *control) {
    return control->property(ShownTextProperty).toString();
}

void ShowFieldValue(QLineEdit *edit, const QString &text) {
    // The first call stores the edit's own limit, so later calls start from it and not from a
    // limit widened for an earlier, longer value. Example: with limit 14, a 16-character name sets
    // 16; a later 5-character value sets max(14, 5) = 14 again.
    QVariant limit = edit->property(TypingLimitProperty);
    if (!limit.isValid()) {
        limit = edit->maxLength();
        edit->setProperty(TypingLimitProperty, limit);
    }
    edit->setMaxLength(qMax(limit.toInt(), int(text.size())));
    edit->setText(text);
    // Fits compares against this: an edit whose text still equals it goes back as read when the
    // field holds it whole.
    edit->setProperty(ShownTextProperty, text);
}

void ShowFieldText(QLineEdit *edit, const QByteArray &gbk) {
    ShowFieldValue(edit, GbkToUnicode(gbk));
}

QByteArray FieldText(const QLineEdit *edit) {
    return UnicodeToGbk(edit->text());
}

bool SelectItemText(QComboBox *list, const QString &text) {
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    list->setCurrentIndex(index);
    return true;
}

void ShowBaudRate(QComboBox *list, qint32 rate) {
    const QString text = QString::number(rate);
    // Recorded before the selection, also when item 0 takes the rate, so the collector sees the
    // device's rate as the shown text.
    list->setProperty(ShownTextProperty, text);
    if (SelectItemText(list, text))
        return;
    // No item shows the rate, so the free slot at item 0 is rewritten to it. Example: a rate of
    // 250000 that no item lists makes item 0 read "250000".
    list->setItemText(0, text);
    list->setCurrentIndex(0);
}

void SelectIndex(QComboBox *list, int index) {
    // An index outside the list, such as a code below its offset, clears the selection rather than
    // keeping the last device's item.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void CheckMacText(const QByteArray &text) {
    // The six scratch bytes at offset 0 only give the conversion a place to write; they are
    // dropped, and only a thrown ConvertError matters.
    QByteArray field(6, '\0');
    MacTextToBytes(field, 0, text);
}

namespace {
constexpr int FlowCodes[] = {1, 3, 5};
}

// Example: code 3 gives item 1; code 2 gives -1, which ShowNetPort takes as leaving the list
// unchanged.
int FlowControlItem(int code) {
    for (int i = 0; i < 3; ++i)
        if (FlowCodes[i] == code)
            return i;
    return -1;
}

int FlowControlCode(int item) {
    // Items outside 0..2, including -1 for no selection, give code 1.
    return item >= 0 && item < 3 ? FlowCodes[item] : 1;
}

QString FieldName(const QLabel *label) {
    if (!label)
        return QString();
    QString name = label->text();
    name.remove(QChar(0x2605)); // the star of the fields that matter most
    name = name.trimmed();
    // Chops repeated ASCII or full-width colons; the last trimmed removes blanks that stood before
    // the colon.
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    return name.trimmed();
}

PageCollector::PageCollector(int model)
    : m_model(model) {}

qint32 PageCollector::Number(QLineEdit *edit, const QLabel *label, FieldId field) {
    return Number(static_cast<QWidget *>(edit), label, edit->text(), field);
}

qint32 PageCollector::Number(QComboBox *list, const QLabel *label, FieldId field) {
    return Number(static_cast<QWidget *>(list), label, list->currentText(), field);
}

qint32 PageCollector::Number(QWidget *control, const QLabel *label, const QString &text,
                             FieldId field) {
    qint64 value = 0;
    // A field that breaks its rule has already failed inside Fits, so 0 is returned without
    // parsing.
    if (!Fits(control, label, text, ShownText(control), field))
        return 0;
    // The parse sees the GBK bytes the encoders see; the qint32 round trip refuses a value that
    // parsed in 64 bits but would change when narrowed.
    if (!ParseFieldNumber(UnicodeToGbk(text), value) || value != qint32(value)) {
        Fail(control, label, text);
        return 0;
    }
    return qint32(value);
}

QByteArray PageCollector::Text(QLineEdit *edit, const QLabel *label, FieldId field) {
    return Text(edit, label, edit->text(), ShownText(edit), field);
}

QByteArray PageCollector::Text(QWidget *control, const QLabel *label, const QString &text,
                               const QString &shown, FieldId field) {
    // The result of Fits is not needed here: the text is returned in any case, and only the
    // recorded error stops the write.
    Fits(control, label, text, shown, field);
    return UnicodeToGbk(text);
}

void PageCollector::Check(QWidget *field, const QLabel *label, const QString &text,
                          const std::function<void(const QByteArray &)> &check) {
    try {
        check(UnicodeToGbk(text));
    } catch (const ConvertError &) {
        Fail(field, label, text);
    }
}

bool PageCollector::Fits(QWidget *control, const QLabel *label, const QString &text,
                         const QString &shown, FieldId field) {
    const QByteArray gbk = UnicodeToGbk(text);
    const QString why = FieldProblem(field, m_model, gbk);
    if (why.isEmpty())
        return true;
    // What the device holds goes back as read, as long as nothing of it is cut.
    if (!shown.isNull() && text == shown && FitsField(field, m_model, gbk))
        return true;
    // The rule's reason goes with the failure, so the log line can say which rule was broken.
    Fail(control, label, text, why);
    return false;
}

void PageCollector::Fail(QWidget *field, const QLabel *label, const QString &text,
                         const QString &why) {
    // Keeps the first failure: a later bad field never overwrites it, so the error names the
    // earliest field in collection order.
    if (!IsOk())
        return;
    m_error.field = field;
    m_error.label = FieldName(label);
    m_error.text = text;
    m_error.why = why;
}
