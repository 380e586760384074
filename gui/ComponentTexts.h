#pragma once

// The texts that the widget toolkit shows on its own, in the standard boxes
// (the buttons of message boxes and button boxes), answered from the active
// language under the program's keys. Every other text of a standard box keeps
// the toolkit's English.

#include <QString>
#include <QStringList>

// One replaced text: the toolkit's context and source text, the program's
// key and its English default.
struct TComponentTextEntry {
    const char *Context;
    const char *Source;
    const char *Key;
    const char *Default;
};

// The replaced texts, in the order in which they are looked up.
const QList<TComponentTextEntry> &ComponentTextEntries();

// Looks every key up again through LocalizedString and lets every open
// widget know (a language-change event), so that the boxes shown from now on
// and the open ones speak the active language. The first call installs the
// translator into the application.
void ReplaceComponentTexts();
// Takes the translator out again: the toolkit's own texts come back.
void RemoveComponentTexts();
// The current text of `key` (after ReplaceComponentTexts), or an empty text
// for a key that is not replaced.
QString ComponentText(const QString &key);
