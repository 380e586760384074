#include "gui/KeyMapping.h"

#include "metadata/BaseMetaTypes.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

// ---- key codes ------------------------------------------------------------

TKeyCode MakeKeyCode(quint16 virtualKey, quint8 shift)
{
    return (TKeyCode(shift & 7) << 16) | virtualKey;
}

bool KeyCodesEqual(TKeyCode a, TKeyCode b)
{
    return a != 0 && b != 0 && KeyCodeVirtualKey(a) == KeyCodeVirtualKey(b) && KeyCodeShift(a) == KeyCodeShift(b);
}

TShortCut KeyCodeToShortCut(TKeyCode code)
{
    if (code == 0)
        return 0;
    TShortCut s = TShortCut(KeyCodeVirtualKey(code) & 0xFF);
    const quint8 shift = KeyCodeShift(code);
    if (shift & ksShift)
        s |= scShift;
    if (shift & ksCtrl)
        s |= scCtrl;
    if (shift & ksAlt)
        s |= scAlt;
    return s;
}

TKeyCode ShortCutToKeyCode(TShortCut shortCut)
{
    if (shortCut == 0)
        return 0;
    quint8 shift = 0;
    if (shortCut & scShift)
        shift |= ksShift;
    if (shortCut & scCtrl)
        shift |= ksCtrl;
    if (shortCut & scAlt)
        shift |= ksAlt;
    return MakeKeyCode(quint16(shortCut & 0xFF), shift);
}

TShortKeys ShortCutToKeys(quint32 shortCutPair)
{
    TShortKeys keys;
    for (const TShortCut part : {TShortCut(shortCutPair & 0xFFFF), TShortCut(shortCutPair >> 16)})
        if (part != 0)
            keys.append(ShortCutToKeyCode(part));
    return keys;
}

TShortCut KeysToShortCut(const TShortKeys &keys)
{
    return keys.isEmpty() ? TShortCut(0) : KeyCodeToShortCut(keys.first());
}

bool KeysStartWith(const TShortKeys &keys, const TShortKeys &prefix)
{
    if (keys.isEmpty() || prefix.isEmpty() || prefix.size() > keys.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (!KeyCodesEqual(keys[i], prefix[i]))
            return false;
    return true;
}

// ---- Qt keys and virtual keys ----------------------------------------------

namespace
{
struct TKeyPair {
    int qtKey;
    quint16 vk;
};

// The keys that are not letters, digits or function keys. The first row
// of a virtual key is the Qt key it turns back into.
const TKeyPair KeyPairs[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B},     {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},        {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},      {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C},     {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},     {Qt::Key_Help, 0x2F},
    {Qt::Key_Menu, 0x5D},      {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},      {Qt::Key_Comma, 0xBC},     {Qt::Key_Less, 0xBC},       {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},   {Qt::Key_Greater, 0xBE},    {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},  {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},        {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
    // The shifted digits of the US layout.
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'},
};
} // namespace

quint16 QtKeyToVirtualKey(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint16('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return quint16('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint16(0x70 + (qtKey - Qt::Key_F1));
    for (const TKeyPair &p : KeyPairs)
        if (p.qtKey == qtKey)
            return p.vk;
    return 0;
}

int VirtualKeyToQtKey(quint16 vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    for (const TKeyPair &p : KeyPairs)
        if (p.vk == vk)
            return p.qtKey;
    return 0;
}

TKeyCode KeyEventToKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const quint16 vk = QtKeyToVirtualKey(qtKey);
    if (vk == 0)
        return 0;
    quint8 shift = 0;
    if (modifiers & Qt::ShiftModifier || qtKey == Qt::Key_Backtab)
        shift |= ksShift;
    if (modifiers & Qt::ControlModifier)
        shift |= ksCtrl;
    if (modifiers & Qt::AltModifier)
        shift |= ksAlt;
    return MakeKeyCode(vk, shift);
}

QKeySequence KeyCodeToKeySequence(TKeyCode code)
{
    const int key = VirtualKeyToQtKey(KeyCodeVirtualKey(code));
    if (code == 0 || key == 0)
        return QKeySequence();
    Qt::KeyboardModifiers m;
    const quint8 shift = KeyCodeShift(code);
    if (shift & ksShift)
        m |= Qt::ShiftModifier;
    if (shift & ksCtrl)
        m |= Qt::ControlModifier;
    if (shift & ksAlt)
        m |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(m, Qt::Key(key)));
}

QString KeyCodeToText(TKeyCode code)
{
    return KeyCodeToKeySequence(code).toString(QKeySequence::PortableText);
}

QString KeyMapToText(const TKeyMap *keyMap)
{
    if (!keyMap)
        return QString();
    QStringList parts;
    for (const TKeyCode k : keyMap->Keys)
        parts.append(KeyCodeToText(k));
    return parts.join(QLatin1String(", "));
}

// ---- the table --------------------------------------------------------------

TsqlCommand &TsqlCommands::Add(int command, const QString &caption, const TShortKeys &keys, const QString &category,
                               const QString &description)
{
    auto item = std::make_unique<TsqlCommand>();
    item->Caption = caption;
    item->Category = category;
    item->Description = description;
    item->KeyMap.Keys = keys;
    item->KeyMap.Command = command;
    m_items.push_back(std::move(item));
    return *m_items.back();
}

int TsqlCommands::IndexOf(int command, int start) const
{
    return KeyMapsIndexOf(Count(), [this](int i) -> const TKeyMap & { return m_items[size_t(i)]->KeyMap; },
                          command, start);
}

int TsqlCommands::FindByShortCut(quint32 shortCutPair) const
{
    return KeyMapsFindByShortCut(
        Count(), [this](int i) -> const TKeyMap & { return m_items[size_t(i)]->KeyMap; }, shortCutPair);
}

const TsqlCommand *TsqlCommands::Find(int command) const
{
    const int i = IndexOf(command);
    return i < 0 ? nullptr : m_items[size_t(i)].get();
}

namespace
{
// One registration: the keys are "|"-separated entries, each a ","-separated
// key sequence of "Ctrl+Shift+Alt+Key" texts; a key is a letter, a digit,
// a key name below or "#XX", a virtual key in hex.
struct TReg {
    int code;
    const char *name; // without "ids"; empty for the nameless entries
    const char *caption;
    const char *keys;
    const char *descKey; // with "ids"
    const char *desc;
};

struct TCategory {
    const char *key;
    const char *text;
    const TReg *regs;
    size_t count;
};

quint16 KeyNameToVirtualKey(const QString &name)
{
    static const QHash<QString, quint16> names = {
        {QStringLiteral("Left"), 0x25},   {QStringLiteral("Right"), 0x27},   {QStringLiteral("Up"), 0x26},
        {QStringLiteral("Down"), 0x28},   {QStringLiteral("PgUp"), 0x21},    {QStringLiteral("PgDn"), 0x22},
        {QStringLiteral("Home"), 0x24},   {QStringLiteral("End"), 0x23},     {QStringLiteral("Ins"), 0x2D},
        {QStringLiteral("Del"), 0x2E},    {QStringLiteral("Backspace"), 0x08}, {QStringLiteral("Tab"), 0x09},
        {QStringLiteral("Enter"), 0x0D},  {QStringLiteral("Esc"), 0x1B},     {QStringLiteral("Space"), 0x20},
    };
    if (name.size() == 1 && (name[0].isDigit() || (name[0] >= QLatin1Char('A') && name[0] <= QLatin1Char('Z'))))
        return name[0].unicode();
    if (name.startsWith(QLatin1Char('#')))
        return quint16(name.mid(1).toUInt(nullptr, 16));
    if (name.size() >= 2 && name[0] == QLatin1Char('F') && name[1].isDigit())
        return quint16(0x70 + name.mid(1).toInt() - 1);
    return names.value(name, 0);
}

TKeyCode ParseKey(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('+'));
    quint8 shift = 0;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == QLatin1String("Ctrl"))
            shift |= ksCtrl;
        else if (parts[i] == QLatin1String("Shift"))
            shift |= ksShift;
        else if (parts[i] == QLatin1String("Alt"))
            shift |= ksAlt;
    }
    return MakeKeyCode(KeyNameToVirtualKey(parts.last()), shift);
}

QList<TShortKeys> ParseKeys(const char *text)
{
    QList<TShortKeys> entries;
    const QString all = QString::fromLatin1(text);
    if (all.isEmpty()) {
        entries.append(TShortKeys());
        return entries;
    }
    for (const QString &entry : all.split(QLatin1Char('|'))) {
        TShortKeys keys;
        for (const QString &key : entry.split(QLatin1Char(',')))
            keys.append(ParseKey(key));
        entries.append(keys);
    }
    return entries;
}

// clang-format off
const TReg CursorMoving[] = {
    {1, "Left", "Left", "Left", nullptr, "Move cursor left one char"},
    {2, "Right", "Right", "Right", nullptr, "Move cursor right one char"},
    {3, "Up", "Up", "Up", nullptr, "Move cursor up one line"},
    {4, "Down", "Down", "Down", nullptr, "Move cursor down one line"},
    {5, "WordLeft", "Word Left", "Ctrl+Left", nullptr, "Move cursor left one word"},
    {6, "WordRight", "Word Right", "Ctrl+Right", nullptr, "Move cursor right one word"},
    {7, "BeginOfLine", "Begin of Line", "Home|Ctrl+Q,S", nullptr, "Move cursor to beginning of line"},
    {8, "EndOfLine", "End of Line", "End|Ctrl+Q,D", nullptr, "Move cursor to end of line"},
    {9, "PageUp", "Page Up", "PgUp", nullptr, "Move cursor up one page"},
    {10, "PageDown", "Page Down", "PgDn", nullptr, "Move cursor down one page"},
    {11, "PageLeft", "Page Left", "", nullptr, "Move cursor left one page"},
    {12, "PageRight", "Page Right", "", nullptr, "Move cursor right one page"},
    {13, "TopOfPage", "Top of Page", "Ctrl+PgUp", nullptr, "Move cursor to top of page"},
    {14, "BottomOfPage", "Bottom of Page", "Ctrl+PgDn", nullptr, "Move cursor to bottom of page"},
    {15, "BeginOfText", "Begin of Text", "Ctrl+Home|Ctrl+Q,R", nullptr, "Move cursor to absolute beginning"},
    {16, "EndOfText", "End of Text", "Ctrl+End|Ctrl+Q,C", nullptr, "Move cursor to absolute end"},
    {18, "FirstChar", "First Char", "", nullptr, "Move cursor to first char of line"},
    {19, "LastChar", "Last Char", "", nullptr, "Move cursor to last char of line"},
    {20, "LeftUp", "Left Up", "", nullptr, "Move cursor left and up at line start"},
    {17, "", "", "", "idsMoveCursorToSpecifiedPosition", "Move cursor to specified position"},
};

const TReg TextSelection[] = {
    {101, "", "", "Shift+Left", "idsMoveCursorAndSelectLeftOneChar", "Move cursor and select left one char"},
    {102, "", "", "Shift+Right", "idsMoveCursorAndSelectRightOneChar", "Move cursor and select right one char"},
    {103, "", "", "Shift+Up", "idsMoveCursorAndSelectUpOneLine", "Move cursor and select up one line"},
    {104, "", "", "Shift+Down", "idsMoveCursorAndSelectDownOneLine", "Move cursor and select down one line"},
    {105, "", "", "Ctrl+Shift+Left", "idsMoveCursorAndSelectLeftOneWord", "Move cursor and select left one word"},
    {106, "", "", "Ctrl+Shift+Right", "idsMoveCursorAndSelectRightOneWord", "Move cursor and select right one word"},
    {107, "", "", "Shift+Home", "idsMoveCursorAndSelectToBeginningOf", "Move cursor and select to beginning of line"},
    {108, "", "", "Shift+End", "idsMoveCursorAndSelectToEndOfLine", "Move cursor and select to end of line"},
    {109, "", "", "Shift+PgUp", "idsMoveCursorAndSelectUpOnePage", "Move cursor and select up one page"},
    {110, "", "", "Shift+PgDn", "idsMoveCursorAndSelectDownOnePage", "Move cursor and select down one page"},
    {111, "", "", "", "idsMoveCursorAndSelectRightOnePage", "Move cursor and select right one page"},
    {112, "", "", "", "idsMoveCursorAndSelectLeftOnePage", "Move cursor and select left one page"},
    {113, "", "", "Ctrl+Shift+PgUp", "idsMoveCursorAndSelectToTopOfPage", "Move cursor and select to top of page"},
    {114, "", "", "Ctrl+Shift+PgDn", "idsMoveCursorAndSelectToBottomOfPag", "Move cursor and select to bottom of page"},
    {115, "", "", "Ctrl+Shift+Home", "idsMoveCursorAndSelectToAbsoluteBeg", "Move cursor and select to absolute beginning"},
    {116, "", "", "Ctrl+Shift+End", "idsMoveCursorAndSelectToAbsoluteEnd", "Move cursor and select to absolute end"},
    {118, "", "", "", "idsMoveCursorAndSelectToFirstCharOf", "Move cursor and select to first char of line"},
    {119, "", "", "", "idsMoveCursorAndSelectToLastCharOfL", "Move cursor and select to last char of line"},
    {120, "", "", "", "idsMoveCursorAndSelectLeftAndUpAtLi", "Move cursor and select left and up at line start"},
    {117, "", "", "", "idsMoveCursorToSpecifiedPositionAnd", "Move cursor to specified position and select"},
    {201, "", "", "Shift+Alt+Left", "idsMoveCursorAndColumnSelectLeftOne", "Move cursor and column select left one char"},
    {202, "", "", "Shift+Alt+Right", "idsMoveCursorAndColumnSelectRightOn", "Move cursor and column select right one char"},
    {203, "", "", "Shift+Alt+Up", "idsMoveCursorAndColumnSelectUpOneLi", "Move cursor and column select up one line"},
    {204, "", "", "Shift+Alt+Down", "idsMoveCursorAndColumnSelectDownOne", "Move cursor and column select down one line"},
    {205, "", "", "", "idsMoveCursorAndColumnSelectLeftWord", "Move cursor and column select left one word"},
    {206, "", "", "", "idsMoveCursorAndColumnSelectRightWord", "Move cursor and column select right one word"},
    {207, "", "", "Shift+Alt+Home", "idsMoveCursorAndColumnSelectToBegin", "Move cursor and column select to beginning of line"},
    {208, "", "", "Shift+Alt+End", "idsMoveCursorAndColumnSelectToEndOf", "Move cursor and column select to end of line"},
    {209, "", "", "Shift+Alt+PgUp", "idsMoveCursorAndColumnSelectUpOnePa", "Move cursor and column select up one page"},
    {210, "", "", "Shift+Alt+PgDn", "idsMoveCursorAndColumnSelectDownOne_1", "Move cursor and column select down one page"},
    {211, "", "", "", "idsMoveCursorAndColumnSelectRightOn_2", "Move cursor and column select right one page"},
    {212, "", "", "", "idsMoveCursorAndColumnSelectLeftOne_2", "Move cursor and column select left one page"},
    {213, "", "", "Ctrl+Shift+Alt+PgUp", "idsMoveCursorAndColumnSelectToTopOf", "Move cursor and column select to top of page"},
    {214, "", "", "Ctrl+Shift+Alt+PgDn", "idsMoveCursorAndColumnSelectToBotto", "Move cursor and column select to bottom of page"},
    {215, "", "", "Ctrl+Shift+Alt+Home", "idsMoveCursorAndColumnSelectToBeg", "Move cursor and column select to absolute beginning"},
    {216, "", "", "Ctrl+Shift+Alt+End", "idsMoveCursorAndColumnSelectToEnd", "Move cursor and column select to absolute end"},
    {218, "", "", "", "idsMoveCursorAndColumnSelectToFirst", "Move cursor and column select to first char of line"},
    {219, "", "", "", "idsMoveCursorAndColumnSelectToLastC", "Move cursor and column select to last char of line"},
    {220, "", "", "", "idsMoveCursorAndColumnSelectLeftAnd", "Move cursor and column select left and up at line start"},
    {217, "", "", "", "idsMoveCursorToSpecifiedPositionCol", "Move cursor to specified position and column select"},
    {306, "SelectAll", "Select All", "Ctrl+A", nullptr, "Select all text"},
};

const TReg PageScrolling[] = {
    {311, "ScrollUp", "Scroll Up", "Ctrl+Up", nullptr, "Scroll up one line"},
    {312, "ScrollDown", "Scroll Down", "Ctrl+Down", nullptr, "Scroll down one line"},
    {313, "ScrollLeft", "Scroll Left", "", nullptr, "Scroll left one char"},
    {314, "ScrollRight", "Scroll Right", "", nullptr, "Scroll right one char"},
    {315, "ScrollPageUp", "Scroll Page Up", "", nullptr, "Scroll up one page"},
    {316, "ScrollPageDown", "Scroll Page Down", "", nullptr, "Scroll down one page"},
    {317, "ScrollPageLeft", "Scroll Page Left", "", nullptr, "Scroll left one page"},
    {318, "ScrollPageRight", "Scroll Page Right", "", nullptr, "Scroll right one page"},
    {319, "ScrollToBegin", "Scroll to Begin", "", nullptr, "Scroll to the beginning of the text"},
    {320, "ScrollToEnd", "Scroll to End", "", nullptr, "Scroll to the end of the text"},
    {321, "ScrollToLeft", "Scroll to Left", "", nullptr, "Scroll to the left edge"},
    {322, "ScrollToRight", "Scroll to Right", "", nullptr, "Scroll to the right edge"},
};

const TReg EditorModes[] = {
    {371, "InsertMode", "Insert Mode", "", nullptr, "Set insert mode"},
    {372, "OverwriteMode", "Overwrite Mode", "", nullptr, "Set overwrite mode"},
    {373, "ToggleInsertMode", "Toggle Insert Mode", "Ins", nullptr, "Toggle insert/overwrite mode"},
    {374, "NormalSelection", "Normal Selection", "Ctrl+O,N", nullptr, "Normal selection mode"},
    {375, "ColumnSelection", "Column Selection", "Ctrl+O,C", nullptr, "Column selection mode"},
    {376, "LineSelection", "Line Selection", "Ctrl+O,L", nullptr, "Line selection mode"},
    {530, "ShowNonPrinted", "Show Non Printed", "", nullptr, "Show/hide non-printed characters"},
    {531, "ToggleWordWrap", "Toggle Word Wrap", "", nullptr, "Toggle word wrap"},
};

const TReg Case[] = {
    {362, "WordToggleCase", "Word Toggle Case", "Alt+Down|Alt+Up", nullptr, "Toggle case of current word"},
    {363, "WordTitleCase", "Word Title Case", "", nullptr, "Title case of current word"},
    {365, "SelectionUpperCase", "Selection Upper Case", "", nullptr, "Convert selection to upper case"},
    {366, "SelectionLowerCase", "Selection Lower Case", "", nullptr, "Convert selection to lower case"},
    {367, "SelectionToggleCase", "Selection Toggle Case", "", nullptr, "Toggle case of selection"},
    {368, "SelectionTitleCase", "Selection Title Case", "", nullptr, "Title case of selection"},
};

const TReg Folding[] = {
    {532, "ToggleFolding", "Toggle Folding", "Ctrl+G,Ctrl+T", nullptr, "Turn folding on/off"},
    {520, "ToggleCollapse", "Toggle Collapse", "Ctrl+G,Ctrl+C", nullptr, "Collapse/expand current block"},
    {521, "Collapse", "Collapse", "Ctrl+G,Ctrl+F", nullptr, "Collapse current block"},
    {522, "Expand", "Expand", "Ctrl+G,Ctrl+E", nullptr, "Expand current block"},
    {523, "FullCollapse", "Full Collapse", "Ctrl+G,Ctrl+M", nullptr, "Collapse all blocks"},
    {524, "FullExpand", "Full Expand", "Ctrl+G,Ctrl+P", nullptr, "Expand all blocks"},
    {525, "CollapseSelection", "Collapse Selection", "", nullptr, "Collapse selected text"},
    {526, "ToggleCollapseNearest", "Toggle Collapse Nearest", "Ctrl+#BB", nullptr, "Collapse/expand nearest block"},
    {527, "CollapseInSelection", "Collapse in Selection", "", nullptr, "Collapse blocks in selection"},
    {528, "ExpandInSelection", "Expand in Selection", "", nullptr, "Expand blocks in selection"},
};

const TReg TextNavigation[] = {
    {401, "Bookmark0", "Bookmark 0", "Ctrl+0|Ctrl+Q,0", nullptr, "Go to bookmark 0"},
    {402, "Bookmark1", "Bookmark 1", "Ctrl+1|Ctrl+Q,1", nullptr, "Go to bookmark 1"},
    {403, "Bookmark2", "Bookmark 2", "Ctrl+2|Ctrl+Q,2", nullptr, "Go to bookmark 2"},
    {404, "Bookmark3", "Bookmark 3", "Ctrl+3|Ctrl+Q,3", nullptr, "Go to bookmark 3"},
    {405, "Bookmark4", "Bookmark 4", "Ctrl+4|Ctrl+Q,4", nullptr, "Go to bookmark 4"},
    {406, "Bookmark5", "Bookmark 5", "Ctrl+5|Ctrl+Q,5", nullptr, "Go to bookmark 5"},
    {407, "Bookmark6", "Bookmark 6", "Ctrl+6|Ctrl+Q,6", nullptr, "Go to bookmark 6"},
    {408, "Bookmark7", "Bookmark 7", "Ctrl+7|Ctrl+Q,7", nullptr, "Go to bookmark 7"},
    {409, "Bookmark8", "Bookmark 8", "Ctrl+8|Ctrl+Q,8", nullptr, "Go to bookmark 8"},
    {410, "Bookmark9", "Bookmark 9", "Ctrl+9|Ctrl+Q,9", nullptr, "Go to bookmark 9"},
    {423, "GotoNextBookmark", "Goto Next Bookmark", "Ctrl+Q,N", nullptr, "Go to next bookmark"},
    {424, "GotoPreviousBookmark", "Goto Previous Bookmark", "Ctrl+Q,P", nullptr, "Go to previous bookmark"},
    {411, "Bookmark0", "Bookmark 0", "Ctrl+Shift+0|Ctrl+K,0", "idsToggleBookmark0", "Toggle bookmark 0"},
    {412, "Bookmark1", "Bookmark 1", "Ctrl+Shift+1|Ctrl+K,1", "idsToggleBookmark1", "Toggle bookmark 1"},
    {413, "Bookmark2", "Bookmark 2", "Ctrl+Shift+2|Ctrl+K,2", "idsToggleBookmark2", "Toggle bookmark 2"},
    {414, "Bookmark3", "Bookmark 3", "Ctrl+Shift+3|Ctrl+K,3", "idsToggleBookmark3", "Toggle bookmark 3"},
    {415, "Bookmark4", "Bookmark 4", "Ctrl+Shift+4|Ctrl+K,4", "idsToggleBookmark4", "Toggle bookmark 4"},
    {416, "Bookmark5", "Bookmark 5", "Ctrl+Shift+5|Ctrl+K,5", "idsToggleBookmark5", "Toggle bookmark 5"},
    {417, "Bookmark6", "Bookmark 6", "Ctrl+Shift+6|Ctrl+K,6", "idsToggleBookmark6", "Toggle bookmark 6"},
    {418, "Bookmark7", "Bookmark 7", "Ctrl+Shift+7|Ctrl+K,7", "idsToggleBookmark7", "Toggle bookmark 7"},
    {419, "Bookmark8", "Bookmark 8", "Ctrl+Shift+8|Ctrl+K,8", "idsToggleBookmark8", "Toggle bookmark 8"},
    {420, "Bookmark9", "Bookmark 9", "Ctrl+Shift+9|Ctrl+K,9", "idsToggleBookmark9", "Toggle bookmark 9"},
    {430, "DropMarker", "Drop Marker", "F2", nullptr, "Drop marker to the current position"},
    {431, "CollectMarker", "Collect Marker", "Esc", nullptr, "Return to the last dropped marker"},
    {432, "SwapMarker", "Swap Marker", "Shift+Esc", nullptr, "Swap the current position and the last marker"},
    {433, "JumpToMatchingBracket", "Jump to Matching Bracket", "Ctrl+Shift+B", nullptr, "Jump to matching bracket"},
    {564, "GoToLineNumber", "Go to Line Number", "Alt+G", nullptr, "Go to line number"},
};

const TReg QuickCode[] = {
    {350, "Indent", "Indent", "Ctrl+Shift+I", nullptr, "Indent selected lines"},
    {351, "Unindent", "Unindent", "Shift+Tab|Ctrl+Shift+U", nullptr, "Unindent selected lines"},
    {1011, "ToggleComment", "Toggle Comment", "Ctrl+#BF", "idsCommentUncomment", "Comment/Uncomment selected lines"},
    {1003, "CodeTemplate", "Code Template", "Ctrl+J", "idsInsertCodeTemplate", "Insert code template (or show templates list)"},
    {1008, "Format", "Format", "Ctrl+Shift+F", "idsFormatSQL", "Format SQL"},
    {1009, "CodeCompletion", "Code Completion", "Ctrl+Space", "idsShowCodeCompletion", "Show code completion"},
    {1010, "CodeParameters", "Code Parameters", "Ctrl+Shift+Space", "idsShowCodeParameters", "Show code parameters"},
    {703, "SelCharacter", "Select Character", "Ctrl+Alt+Space", nullptr, "Select a character to insert"},
};

const TReg Editing[] = {
    {301, "Copy", "Copy", "Ctrl+C|Ctrl+Ins", nullptr, "Copy selection to clipboard"},
    {302, "CuT", "Cut", "Ctrl+X|Shift+Del", nullptr, "Cut selection to clipboard"},
    {303, "Paste", "Paste", "Ctrl+V|Shift+Ins", nullptr, "Paste from clipboard"},
    {304, "Undo", "Undo", "Ctrl+Z|Alt+Backspace", nullptr, "Undo last change"},
    {305, "Redo", "Redo", "Ctrl+Shift+Z|Shift+Alt+Backspace", nullptr, "Redo last undone change"},
    {307, "Delete", "Delete", "", nullptr, "Delete selection"},
    {308, "CopyAsRTF", "Copy as RTF", "", nullptr, "Copy selection as RTF"},
    {331, "BackDeleteChar", "Back Delete Char", "Backspace|Shift+Backspace", nullptr, "Delete char before cursor"},
    {332, "DeleteChar", "Delete Char", "Del", nullptr, "Delete char at cursor"},
    {333, "DeleteWord", "Delete Word", "Ctrl+T", nullptr, "Delete word at cursor"},
    {334, "BackDeleteWord", "Back Delete Word", "Ctrl+Backspace", nullptr, "Delete word before cursor"},
    {335, "DeleteToLineBegin", "Delete to Line Begin", "Ctrl+B", nullptr, "Delete to beginning of line"},
    {336, "DeleteToLineEnd", "Delete to Line End", "Ctrl+Shift+Y", nullptr, "Delete to end of line"},
    {337, "DeleteLine", "Delete Line", "Ctrl+Y", nullptr, "Delete current line"},
    {338, "ClearAll", "Clear All", "", nullptr, "Delete all text"},
    {339, "NewLine", "New Line", "Enter|Shift+Enter|Ctrl+M", nullptr, "Break line at current position"},
    {340, "", "", "", "idsBreakLineAtCurrentPositionLeaveC", "Break line at current position, leave caret"},
    {341, "", "", "", "idsInsertACharacterAtCurrentPositio", "Insert a character at current position"},
    {342, "", "", "", "idsInsertAWholeStringDataPChar", "Insert a whole string"},
    {352, "", "", "Tab", "idsTabKey", "Tab key"},
    {353, "", "", "Ctrl+Alt+I", "idsInsertTabChar", "Insert tab char"},
};

const TReg Search[] = {
    {550, "IncrementalSearch", "Incremental Search", "Ctrl+I", nullptr, "Incremental search"},
    {1012, "Search", "Search", "Ctrl+F", "idsSearch", "Search"},
    {1013, "SearchNext", "Search next", "F3", "idsSearchNext", "Search next"},
    {1014, "Replace", "Replace", "Ctrl+R", "idsReplace", "Replace"},
};

const TReg Macro[] = {
    {573, "PlayMacro", "Play Macro", "Ctrl+Shift+P", nullptr, "Play macro"},
    {570, "StartMacroRecording", "Start Macro Recording", "Ctrl+Shift+R", nullptr, "Start macro recording"},
};

const TReg Sorting[] = {
    {562, "AscendingSort", "Ascending Sort", "", nullptr, "Sort lines ascending"},
    {563, "DescendingSort", "Descending Sort", "", nullptr, "Sort lines descending"},
};

const TReg Other[] = {
    {1001, "Load", "Load...", "Ctrl+L", "idsLoadTextFromFile", "Load text from file"},
    {1002, "Save", "Save...", "Ctrl+S", "idsSaveTextToFile", "Save text to file"},
    {1018, "SaveAsFavorite", "Add to Favorite Queries", "Ctrl+Shift+Q", "idsSaveTextAsFavorite", "Save text as Favorite"},
    {1004, "Print", "Print...", "", "idsPrintText", "Print text"},
    {1005, "Preview", "Preview...", "", "idsPreviewPrint", "Preview print"},
    {1006, "Properties", "Properties", "", "idsEditorProperties", "Editor properties"},
    {1007, "OriginalHelp", "Original Help", "Ctrl+F1", "idsOriginalHelpLow", "Original help"},
};

const TReg AutoCorrection[] = {
    {1022, "MisprintAddToDictionary", "Add To Dictionary", "", "idsMisprintAddToDictionaryLow", "Add to dictionary"},
    {1015, "SkipMsp", "Skip Misprint", "Alt+End", "idsSkipMspLow", "Skip misprint"},
    {1016, "SkipAllMsp", "Skip All Misprints", "Ctrl+Alt+End", "idsSkipAllMspLow", "Skip all misprints"},
    {1017, "CorrectAll", "Correct All Misprints", "Alt+Home", "idsCorrectAllLow", "Correct all misprints"},
    {1023, "MisprintCorrectWith", "Correct With", "", "idsMisprintCorrectWithLow", "Correct with"},
};

const TReg Debug[] = {
    {1019, "ToggleBreakpoint", "Toggle Breakpoint", "F5", "idsToggleBreakpointLow", "Toggle breakpoint"},
    {1020, "BreakpointEnabled", "Enabled", "Shift+F5", "idsBreakpointEnabled", "Enabled"},
    {1021, "BreakpointProperties", "Breakpoint Properties", "", "idsBreakpointPropertiesLow", "Breakpoint properties"},
};
// clang-format on

#define KV_CATEGORY(key, text, regs) {key, text, regs, sizeof(regs) / sizeof(regs[0])}
const TCategory Categories[] = {
    KV_CATEGORY("idsCursorMoving", "Cursor moving", CursorMoving),
    KV_CATEGORY("idsTextSelection", "Text selection", TextSelection),
    KV_CATEGORY("idsPageScrolling", "Page scrolling", PageScrolling),
    KV_CATEGORY("idsEditorModes", "Editor modes", EditorModes),
    KV_CATEGORY("idsCase", "Case", Case),
    KV_CATEGORY("idsFolding", "Folding", Folding),
    KV_CATEGORY("idsTextNavigation", "Text navigation", TextNavigation),
    KV_CATEGORY("idsQuickCode", "Quick Code", QuickCode),
    KV_CATEGORY("idsEditing", "Editing", Editing),
    KV_CATEGORY("idsSearch", "Search", Search),
    KV_CATEGORY("idsMacro", "Macro", Macro),
    KV_CATEGORY("idsSorting", "Sorting", Sorting),
    KV_CATEGORY("idsOther", "Other", Other),
    KV_CATEGORY("idsAutoCorrection", "Auto Correction", AutoCorrection),
    KV_CATEGORY("idsDebug", "Debug", Debug),
};
#undef KV_CATEGORY

// The description key of a text without one of its own: "ids" and the
// words of the text capitalized and joined, cut to 35 characters.
QString DescriptionKey(const char *text)
{
    QString key = QStringLiteral("ids");
    for (const QString &word : QString::fromLatin1(text).split(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                                                Qt::SkipEmptyParts))
        key += word.left(1).toUpper() + word.mid(1);
    return key.left(35);
}

std::unique_ptr<TsqlCommands> &GlobalCommands()
{
    static std::unique_ptr<TsqlCommands> commands;
    return commands;
}
TsqlCommands *g_commands = nullptr;
} // namespace

void BuildEditorCommands(TsqlCommands &commands)
{
    commands.Clear();
    for (const TCategory &cat : Categories) {
        const QString category =
            GetMetaLocalizedString(QString::fromLatin1(cat.key), QString::fromLatin1(cat.text));
        for (size_t i = 0; i < cat.count; ++i) {
            const TReg &r = cat.regs[i];
            const QString name = QString::fromLatin1(r.name);
            const QString caption =
                name.isEmpty() ? QString()
                               : GetMetaLocalizedString(QStringLiteral("ids") + name, QString::fromLatin1(r.caption));
            const QString descKey = r.descKey ? QString::fromLatin1(r.descKey) : DescriptionKey(r.desc);
            const QString description = GetMetaLocalizedString(descKey, QString::fromLatin1(r.desc));
            for (const TShortKeys &keys : ParseKeys(r.keys))
                commands.Add(r.code, caption, keys, category, description);
        }
    }
}

TsqlCommands *EditorCommands()
{
    return g_commands;
}

void InitEditorCommands()
{
    auto &owned = GlobalCommands();
    if (!owned)
        owned = std::make_unique<TsqlCommands>();
    BuildEditorCommands(*owned);
    g_commands = owned.get();
}

void SetEditorCommands(TsqlCommands *commands)
{
    g_commands = commands;
}
