#pragma once

// The editor command table: every command the SQL editor runs by key, with
// its localized caption, category, description and default key sequence.
// The memo looks each key up here, the editor actions take their captions
// and shortcuts from here.
//
// Key codes: (shift bits & 7) << 16 | virtual-key code, shift bits 1 Shift,
// 2 Alt, 4 Ctrl; 0 is no key. The virtual-key codes are the Windows ones,
// which the stored shortcuts of the settings hold; one table translates
// Qt's keys to them (QtKeyToVirtualKey) and back.
//
// Platform shortcuts are 16-bit: Shift 0x2000, Ctrl 0x4000, Alt 0x8000,
// plus the virtual key in the low byte. A shortcut pair holds the first
// keystroke in its low 16 bits and, for the second keystroke of a chord,
// that one in its high 16 bits.

#include <QKeySequence>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

using TKeyCode = quint32;
using TShortKeys = QVector<TKeyCode>;
using TShortCut = quint16;

enum : quint8 { ksShift = 1, ksAlt = 2, ksCtrl = 4 };
enum : TShortCut { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

TKeyCode MakeKeyCode(quint16 virtualKey, quint8 shift);
// True when both are not 0 and both halves are equal.
bool KeyCodesEqual(TKeyCode a, TKeyCode b);
inline quint16 KeyCodeVirtualKey(TKeyCode code) { return quint16(code & 0xFFFF); }
inline quint8 KeyCodeShift(TKeyCode code) { return quint8((code >> 16) & 7); }

// A key code as a platform shortcut and back.
TShortCut KeyCodeToShortCut(TKeyCode code);
TKeyCode ShortCutToKeyCode(TShortCut shortCut);

// The keys of a shortcut pair: each 16-bit half that is not 0, low first.
TShortKeys ShortCutToKeys(quint32 shortCutPair);
// The shortcut of the first keystroke only (0 for no keys).
TShortCut KeysToShortCut(const TShortKeys &keys);
// True when both are not empty, the prefix is not longer and each of its
// key codes equals the one at the same place.
bool KeysStartWith(const TShortKeys &keys, const TShortKeys &prefix);

// The virtual-key code of a Qt key (0 when it has none). Shifted symbols
// of the US layout ('#', '?', ...) give the key they are typed on.
quint16 QtKeyToVirtualKey(int qtKey);
// The Qt key of a virtual-key code (0 when none).
int VirtualKeyToQtKey(quint16 virtualKey);
// The key code of a key event's key and modifiers (0 for a key without a
// virtual key, such as a modifier alone).
TKeyCode KeyEventToKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
// The Qt key combination of a key code (an empty one for 0).
QKeySequence KeyCodeToKeySequence(TKeyCode code);

// Qt's portable text of the shortcut, such as "Ctrl+Q".
QString KeyCodeToText(TKeyCode code);

class TKeyMap
{
public:
    TShortKeys Keys;
    int Command = 0;
    quint8 Flags = 0;

    void Assign(const TKeyMap &source)
    {
        Keys = source.Keys;
        Command = source.Command;
        Flags = source.Flags;
    }
};

// The texts of all keys of a key map joined by ", " (empty for none).
QString KeyMapToText(const TKeyMap *keyMap);

// The lookups over any ordered list of key maps: `keyMapAt(i)` gives the
// key map of entry i of `count`.
template <class KeyMapAt> int KeyMapsIndexOf(int count, KeyMapAt keyMapAt, int command, int start = 0)
{
    for (int i = std::max(0, start); i < count; ++i)
        if (keyMapAt(i).Command == command)
            return i;
    return -1;
}

// The command of a typed key sequence: the first entry whose whole
// sequence equals the typed keys. When none does: -1 when some entry's
// sequence is longer and begins with the first typed keystroke (a chord
// has begun), else 0.
template <class KeyMapAt> int KeyMapsFindByShortCut(int count, KeyMapAt keyMapAt, quint32 shortCutPair)
{
    const TShortKeys typed = ShortCutToKeys(shortCutPair);
    if (typed.isEmpty())
        return 0;
    for (int i = 0; i < count; ++i) {
        const TShortKeys &keys = keyMapAt(i).Keys;
        if (keys.size() == typed.size() && KeysStartWith(keys, typed))
            return keyMapAt(i).Command;
    }
    const TShortKeys first{typed.first()};
    for (int i = 0; i < count; ++i) {
        const TShortKeys &keys = keyMapAt(i).Keys;
        if (keys.size() > 1 && KeysStartWith(keys, first))
            return -1;
    }
    return 0;
}

class TsqlCommand
{
public:
    QString Caption;
    QString Category;
    QString Description;
    TKeyMap KeyMap;
    int Command() const { return KeyMap.Command; }
};

class TsqlCommands
{
public:
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    TsqlCommand &Items(int index) const { return *m_items.at(size_t(index)); }

    TsqlCommand &Add(int command, const QString &caption, const TShortKeys &keys, const QString &category,
                     const QString &description);
    // The first entry at or after `start` of the command, else -1.
    int IndexOf(int command, int start = 0) const;
    int FindByShortCut(quint32 shortCutPair) const;
    // The first entry of the command, or nullptr.
    const TsqlCommand *Find(int command) const;

private:
    std::vector<std::unique_ptr<TsqlCommand>> m_items;
};

// Fills the table with the editor's 210 entries (176 commands, 15
// categories), captions, categories and descriptions looked up through the
// metadata localizer with the English texts as defaults.
void BuildEditorCommands(TsqlCommands &commands);

// The program's table, built by the application's start-up
// (InitEditorCommands); nullptr until then.
TsqlCommands *EditorCommands();
// Builds the program's table (again).
void InitEditorCommands();
// Puts another table in place (tests); nullptr removes it. The caller
// keeps ownership.
void SetEditorCommands(TsqlCommands *commands);
