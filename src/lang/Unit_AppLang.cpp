/*
 * Keeps the one text list behind a file-local pointer: InitLanguage builds and loads it, LangText
 * reads it, and after FreeLanguage every accessor behaves as before InitLanguage.
 */
#include "Unit_AppLang.h"

#include <QDir>

#include <memory>

namespace {
std::unique_ptr<TLangList> TheLangList;
} // namespace

QString InitLanguage(const QString &dir) {
    TheLangList = std::make_unique<TLangList>();
    FillBuiltinTexts(*TheLangList);
    return TheLangList->LoadLangFile(QDir(dir).filePath(QString::fromLatin1(LangFileName)));
}

QString LangText(const QString &key) {
    if (!TheLangList)
        return key;
    // Any exception from GetText, such as for a key no row knows, turns into the key itself.
    try {
        return TheLangList->GetText(key);
    } catch (...) {
        return key;
    }
}

QString LangText(const char *key) {
    return LangText(QString::fromUtf8(key));
}

void FreeLanguage() {
    TheLangList.reset();
}

bool LangChinese() {
    return TheLangList && TheLangList->Chinese();
}

void SetLangChinese(bool chinese) {
    if (TheLangList)
        TheLangList->SetChinese(chinese);
}

TLangList *LangList() {
    return TheLangList.get();
}
