#pragma once

// The settings groups of the SQL editor: general, display, quick code,
// colours and auto-correction under TEditorProperties, the colour
// attributes, the auto-correction substitutions and misprints, and the
// keyboard templates. Every published property is stored under its own
// name by the property storage.

#include "gui/AppearOptions.h"
#include "gui/SQLUniSyn.h"
#include "metadata/BaseMetaTypes.h"
#include "platform/Collection.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace KvEditorTypes
{
Q_NAMESPACE

// The memo options the settings name, in the order they are named. A
// stored member of any other name is ignored when read.
enum TSyntaxMemoOption {
    soOverwriteBlocks = 0x1,
    soEnableBlockSel = 0x2,
    soKeepCaretInText = 0x4,
    soHideDynamic = 0x8,
    soAutoIndentMode = 0x10,
    soBackUnindent = 0x20,
    soDragText = 0x40,
    soAlwaysShowCaret = 0x80,
    soScrollLastLine = 0x100,
    soHideSelection = 0x200,
};
Q_DECLARE_FLAGS(TSyntaxMemoOptions, TSyntaxMemoOption)
Q_FLAG_NS(TSyntaxMemoOptions)
enum TAddEditorOption { smeoFindTextAtCursor = 0x1, smeoShowHyperlinks = 0x2 };
Q_DECLARE_FLAGS(TAddEditorOptions, TAddEditorOption)
Q_FLAG_NS(TAddEditorOptions)
enum TSyntaxMemoOptionEx { soSmartPaste = 0x1, soAutoLineNumGutter = 0x2 };
Q_DECLARE_FLAGS(TSyntaxMemoOptionsEx, TSyntaxMemoOptionEx)
Q_FLAG_NS(TSyntaxMemoOptionsEx)
enum TTabMode { tmTabChar, tmSpaces, tmDialog, tmSmartTab };
Q_ENUM_NS(TTabMode)
enum TLineNumberingStyle { lsDefault, lsBDS, lsEach5, lsOnlyCurent, lsUser1, lsUser2, lsUser3 };
Q_ENUM_NS(TLineNumberingStyle)
enum TEditorQuickCodeSort { qsByScope, qsByName };
Q_ENUM_NS(TEditorQuickCodeSort)
enum TSpellCheckingMode { scmdHighlight, scmdAuto, scmdNone };
Q_ENUM_NS(TSpellCheckingMode)
enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)
// The stored-only looks of a colour attribute.
enum TVertAlignment { vaTop, vaCenter, vaBottom };
Q_ENUM_NS(TVertAlignment)
enum TFormatType { ftCustomFont, ftFontAttr, ftColor, ftBackGround };
Q_ENUM_NS(TFormatType)
enum TBorderLineType { blNone, blSolid, blDash, blDot, blDashDot, blDashDotDot, blSolid2, blSolid3, blWavyLine };
Q_ENUM_NS(TBorderLineType)
enum TChangeCase { chcNone, chcUpper, chcLower, chcToggle, chcTitle };
Q_ENUM_NS(TChangeCase)
enum TFormatFlag {
    ffBold = 0x1,
    ffItalic = 0x2,
    ffUnderline = 0x4,
    ffStrikeOut = 0x8,
    ffReadOnly = 0x10,
    ffHidden = 0x20,
    ffFontName = 0x40,
    ffFontSize = 0x80,
    ffFontCharset = 0x100,
    ffVertAlign = 0x200,
};
Q_DECLARE_FLAGS(TFormatFlags, TFormatFlag)
Q_FLAG_NS(TFormatFlags)

} // namespace KvEditorTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(KvEditorTypes::TSyntaxMemoOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(KvEditorTypes::TAddEditorOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(KvEditorTypes::TSyntaxMemoOptionsEx)
Q_DECLARE_OPERATORS_FOR_FLAGS(KvEditorTypes::TFontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(KvEditorTypes::TFormatFlags)
using namespace KvEditorTypes;

// A font as the settings keep it: name, size in points, style and colour.
class TFont : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TFont)
    Q_PROPERTY(int Color MEMBER Color)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int Size MEMBER Size)
    Q_PROPERTY(KvEditorTypes::TFontStyles Style MEMBER Style)

public:
    TFont() = default;
    void Assign(const TPersistent *source) override;
    void Set(const QString &name, int size, TFontStyles style, TColor color)
    {
        Name = name;
        Size = size;
        Style = style;
        Color = color;
    }
    bool operator==(const TFont &o) const
    {
        return Name == o.Name && Size == o.Size && Style == o.Style && Color == o.Color;
    }

    TColor Color = clWindowText;
    QString Name = QStringLiteral("Courier New");
    int Size = 10;
    TFontStyles Style;
};

class TEditorGeneral : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorGeneral)
    Q_PROPERTY(KvEditorTypes::TSyntaxMemoOptions Options MEMBER Options)
    Q_PROPERTY(KvEditorTypes::TAddEditorOptions AdditionalOptions MEMBER AdditionalOptions)
    Q_PROPERTY(KvEditorTypes::TTabMode TabMode MEMBER TabMode)
    Q_PROPERTY(QString TabStops MEMBER TabStops)
    Q_PROPERTY(int UndoLimit MEMBER UndoLimit)
    Q_PROPERTY(int CommentIndex MEMBER CommentIndex)
    Q_PROPERTY(int BlockIndent MEMBER BlockIndent)
    Q_PROPERTY(int CollapseLevel MEMBER CollapseLevel)
    Q_PROPERTY(bool ShowLineNumbers MEMBER ShowLineNumbers)
    Q_PROPERTY(bool CodeFolding MEMBER CodeFolding)
    Q_PROPERTY(KvEditorTypes::TSyntaxMemoOptionsEx OptionsEx MEMBER OptionsEx)
    Q_PROPERTY(bool SelectSearchResult MEMBER SelectSearchResult)
    Q_PROPERTY(bool ReplaceMode MEMBER ReplaceMode)
    Q_PROPERTY(bool WordWrap MEMBER WordWrap)
    Q_PROPERTY(bool ResolveAliases MEMBER ResolveAliases)
    Q_PROPERTY(bool SeekVariables MEMBER SeekVariables)
    Q_PROPERTY(bool DontAddBOM MEMBER DontAddBOM)

public:
    TEditorGeneral() { SetDefaults(); }
    // Copies everything but DontAddBOM, which the save dialog writes
    // straight into the settings.
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TSyntaxMemoOptions Options;
    TAddEditorOptions AdditionalOptions;
    TTabMode TabMode = tmTabChar;
    QString TabStops;
    int UndoLimit = 0;
    int CommentIndex = 0;
    int BlockIndent = 0;
    int CollapseLevel = 0;
    bool ShowLineNumbers = false;
    bool CodeFolding = false;
    TSyntaxMemoOptionsEx OptionsEx;
    bool SelectSearchResult = false;
    bool ReplaceMode = false;
    bool WordWrap = false;
    bool ResolveAliases = false;
    bool SeekVariables = false;
    bool DontAddBOM = false;
};

class TEditorDisplay : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorDisplay)
    Q_PROPERTY(bool VisibleRightMargin MEMBER VisibleRightMargin)
    Q_PROPERTY(bool VisibleGutter MEMBER VisibleGutter)
    Q_PROPERTY(int RightMargin MEMBER RightMargin)
    Q_PROPERTY(int GutterWidth MEMBER GutterWidth)
    Q_PROPERTY(TFont *EditorFont READ GetEditorFont WRITE SetEditorFont)
    Q_PROPERTY(TFont *NumberFont READ GetNumberFont WRITE SetNumberFont)
    Q_PROPERTY(int GutterColor MEMBER GutterColor)
    Q_PROPERTY(int BGColor MEMBER BGColor)
    Q_PROPERTY(KvEditorTypes::TLineNumberingStyle NumberingStyle MEMBER NumberingStyle)
    Q_PROPERTY(int RightMarginColor MEMBER RightMarginColor)
    Q_PROPERTY(bool DisplayLineState MEMBER DisplayLineState)
    Q_PROPERTY(int StaplesColor MEMBER StaplesColor)
    Q_PROPERTY(int StaplesOffset MEMBER StaplesOffset)
    Q_PROPERTY(bool VisibleStaples MEMBER VisibleStaples)
    Q_PROPERTY(bool RandomStapleColors MEMBER RandomStapleColors)
    Q_PROPERTY(bool DisableLexer MEMBER DisableLexer)

public:
    TEditorDisplay();
    void Assign(const TPersistent *source) override;
    void SetDefaults() override;

    TFont *GetEditorFont() const { return m_editorFont.get(); }
    void SetEditorFont(TFont *value) { m_editorFont->Assign(value); }
    TFont *GetNumberFont() const { return m_numberFont.get(); }
    void SetNumberFont(TFont *value) { m_numberFont->Assign(value); }

    bool VisibleRightMargin = false;
    bool VisibleGutter = false;
    int RightMargin = 0;
    int GutterWidth = 0;
    TColor GutterColor = 0;
    TColor BGColor = 0;
    TLineNumberingStyle NumberingStyle = lsDefault;
    TColor RightMarginColor = 0;
    bool DisplayLineState = false;
    TColor StaplesColor = 0;
    int StaplesOffset = 0;
    bool VisibleStaples = false;
    bool RandomStapleColors = false;
    bool DisableLexer = false;

private:
    std::unique_ptr<TFont> m_editorFont;
    std::unique_ptr<TFont> m_numberFont;
};

// One colour attribute: the looks of one editor style.
class TEditorColorAttribute : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TEditorColorAttribute)
    Q_PROPERTY(QString DisplayName MEMBER DisplayName)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(TFont *Font READ GetFont WRITE SetFont)
    Q_PROPERTY(int BgColor MEMBER BgColor)
    Q_PROPERTY(KvEditorTypes::TVertAlignment VertAlignment MEMBER VertAlignment)
    Q_PROPERTY(KvEditorTypes::TFormatType FormatType MEMBER FormatType)
    Q_PROPERTY(bool Hidden MEMBER Hidden)
    Q_PROPERTY(KvEditorTypes::TBorderLineType BorderTypeLeft MEMBER BorderTypeLeft)
    Q_PROPERTY(int BorderColorLeft MEMBER BorderColorLeft)
    Q_PROPERTY(KvEditorTypes::TBorderLineType BorderTypeTop MEMBER BorderTypeTop)
    Q_PROPERTY(int BorderColorTop MEMBER BorderColorTop)
    Q_PROPERTY(KvEditorTypes::TBorderLineType BorderTypeRight MEMBER BorderTypeRight)
    Q_PROPERTY(int BorderColorRight MEMBER BorderColorRight)
    Q_PROPERTY(KvEditorTypes::TBorderLineType BorderTypeBottom MEMBER BorderTypeBottom)
    Q_PROPERTY(int BorderColorBottom MEMBER BorderColorBottom)
    Q_PROPERTY(bool MultiLineBorder MEMBER MultiLineBorder)
    Q_PROPERTY(bool ReadOnly MEMBER ReadOnly)
    Q_PROPERTY(KvEditorTypes::TChangeCase ChangeCase MEMBER ChangeCase)
    Q_PROPERTY(KvEditorTypes::TFormatFlags FormatFlags MEMBER FormatFlags)
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(bool UseDefForeground MEMBER UseDefForeground)
    Q_PROPERTY(bool UseDefBackground MEMBER UseDefBackground)

public:
    explicit TEditorColorAttribute(TCollection *collection = nullptr);
    ~TEditorColorAttribute() override;
    void Assign(const TPersistent *source) override;

    TFont *GetFont() const { return m_font.get(); }
    void SetFont(TFont *value) { m_font->Assign(value); }

    QString DisplayName;
    bool Enabled = true;
    TColor BgColor = clNone;
    TVertAlignment VertAlignment = vaCenter;
    TFormatType FormatType = ftCustomFont;
    bool Hidden = false;
    TBorderLineType BorderTypeLeft = blNone;
    TColor BorderColorLeft = clBlack;
    TBorderLineType BorderTypeTop = blNone;
    TColor BorderColorTop = clBlack;
    TBorderLineType BorderTypeRight = blNone;
    TColor BorderColorRight = clBlack;
    TBorderLineType BorderTypeBottom = blNone;
    TColor BorderColorBottom = clBlack;
    bool MultiLineBorder = false;
    bool ReadOnly = false;
    TChangeCase ChangeCase = chcNone;
    TFormatFlags FormatFlags;
    int Tag = -1;
    bool UseDefForeground = false;
    bool UseDefBackground = false;

private:
    std::unique_ptr<TFont> m_font;
};

class TEditorColorCollection : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TEditorColorCollection)
public:
    TEditorColorCollection();
    TEditorColorAttribute *Add() { return static_cast<TEditorColorAttribute *>(TCollection::Add()); }
    TEditorColorAttribute *GetItem(int index) const
    {
        return static_cast<TEditorColorAttribute *>(TCollection::GetItem(index));
    }
};

class TEditorQuickCode : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorQuickCode)
    Q_PROPERTY(TEditorColorCollection *AttrCollection READ GetAttrCollection WRITE SetAttrCollection)
    Q_PROPERTY(bool CodeComplSortFields MEMBER CodeComplSortFields)
    Q_PROPERTY(bool CodeCompletion MEMBER CodeCompletion)
    Q_PROPERTY(bool CodeParameters MEMBER CodeParameters)
    Q_PROPERTY(int CodeDelay MEMBER CodeDelay)
    Q_PROPERTY(int CodeSensitivity MEMBER CodeSensitivity)
    Q_PROPERTY(bool UseKeyboardTemplate MEMBER UseKeyboardTemplate)
    Q_PROPERTY(KvEditorTypes::TEditorQuickCodeSort ListSort MEMBER ListSort)
    Q_PROPERTY(bool ShowInfoHint MEMBER ShowInfoHint)
    Q_PROPERTY(bool AcceptBySpace MEMBER AcceptBySpace)
    Q_PROPERTY(bool RefreshCodeComplitionsNames MEMBER RefreshCodeComplitionsNames)
    Q_PROPERTY(int Width MEMBER Width)
    Q_PROPERTY(int Height MEMBER Height)

public:
    TEditorQuickCode();
    void Assign(const TPersistent *source) override;
    // The defaults, then OnDefaults (its owner fills AttrCollection).
    void SetDefaults() override;

    TEditorColorCollection *GetAttrCollection() const { return m_attrs.get(); }
    void SetAttrCollection(TEditorColorCollection *value) { m_attrs->Assign(value); }
    std::function<void(TEditorQuickCode *sender)> OnDefaults;

    bool CodeComplSortFields = false;
    bool CodeCompletion = false;
    bool CodeParameters = false;
    int CodeDelay = 0;
    int CodeSensitivity = 0;
    bool UseKeyboardTemplate = false;
    TEditorQuickCodeSort ListSort = qsByScope;
    bool ShowInfoHint = false;
    bool AcceptBySpace = false;
    bool RefreshCodeComplitionsNames = false;
    int Width = 0;
    int Height = 0;

private:
    std::unique_ptr<TEditorColorCollection> m_attrs;
};

class TEditorColors : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorColors)
    Q_PROPERTY(KvMetaTypes::TServerType ServerType MEMBER ServerType)
    Q_PROPERTY(int SQLDialect MEMBER SQLDialect)
    Q_PROPERTY(TEditorColorAttribute *DefaultAttri READ GetDefaultAttri WRITE SetDefaultAttri)
    Q_PROPERTY(TEditorColorAttribute *StringAttri READ GetStringAttri WRITE SetStringAttri)
    Q_PROPERTY(TEditorColorAttribute *NumberAttri READ GetNumberAttri WRITE SetNumberAttri)
    Q_PROPERTY(TEditorColorAttribute *KeyAttri READ GetKeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(TEditorColorAttribute *SymbolAttri READ GetSymbolAttri WRITE SetSymbolAttri)
    Q_PROPERTY(TEditorColorAttribute *CommentAttri READ GetCommentAttri WRITE SetCommentAttri)
    Q_PROPERTY(TEditorColorAttribute *LinkAttri READ GetLinkAttri WRITE SetLinkAttri)
    Q_PROPERTY(TEditorColorAttribute *HighlightedLinkAttri READ GetHighlightedLinkAttri WRITE SetHighlightedLinkAttri)
    Q_PROPERTY(TEditorColorAttribute *TblAliasAttri READ GetTblAliasAttri WRITE SetTblAliasAttri)
    Q_PROPERTY(TEditorColorAttribute *DataTypeAttri READ GetDataTypeAttri WRITE SetDataTypeAttri)
    Q_PROPERTY(TEditorColorAttribute *VariableAttri READ GetVariableAttri WRITE SetVariableAttri)
    Q_PROPERTY(TEditorColorAttribute *FunctionAttri READ GetFunctionAttri WRITE SetFunctionAttri)
    Q_PROPERTY(TEditorColorAttribute *WrongAttri READ GetWrongAttri WRITE SetWrongAttri)
    Q_PROPERTY(TEditorColorAttribute *ExceptionAttri READ GetExceptionAttri WRITE SetExceptionAttri)
    Q_PROPERTY(TEditorColorAttribute *ParenthesisAttri READ GetParenthesisAttri WRITE SetParenthesisAttri)
    Q_PROPERTY(TEditorColorAttribute *CurLineAttri READ GetCurLineAttri WRITE SetCurLineAttri)
    Q_PROPERTY(TEditorColorAttribute *SelectedAttri READ GetSelectedAttri WRITE SetSelectedAttri)
    Q_PROPERTY(TEditorColorAttribute *SearchAttri READ GetSearchAttri WRITE SetSearchAttri)
    Q_PROPERTY(TEditorColorAttribute *BreakpointAttri READ GetBreakpointAttri WRITE SetBreakpointAttri)
    Q_PROPERTY(TEditorColorAttribute *DisabledBreakpointAttri READ GetDisabledBreakpointAttri WRITE SetDisabledBreakpointAttri)
    Q_PROPERTY(TEditorColorAttribute *AvailableBreakpointAttri READ GetAvailableBreakpointAttri WRITE SetAvailableBreakpointAttri)
    Q_PROPERTY(TEditorColorAttribute *DebugAttri READ GetDebugAttri WRITE SetDebugAttri)
    Q_PROPERTY(TEditorColorAttribute *DirectiveAttri READ GetDirectiveAttri WRITE SetDirectiveAttri)
    Q_PROPERTY(TEditorColorAttribute *CollationAttri READ GetCollationAttri WRITE SetCollationAttri)

public:
    // The attributes by their published names.
    TEditorColorAttribute *GetDefaultAttri() const { return GetAttribute(0); }
    void SetDefaultAttri(TEditorColorAttribute *value) { SetAttribute(0, value); }
    TEditorColorAttribute *GetStringAttri() const { return GetAttribute(1); }
    void SetStringAttri(TEditorColorAttribute *value) { SetAttribute(1, value); }
    TEditorColorAttribute *GetNumberAttri() const { return GetAttribute(2); }
    void SetNumberAttri(TEditorColorAttribute *value) { SetAttribute(2, value); }
    TEditorColorAttribute *GetKeyAttri() const { return GetAttribute(3); }
    void SetKeyAttri(TEditorColorAttribute *value) { SetAttribute(3, value); }
    TEditorColorAttribute *GetSymbolAttri() const { return GetAttribute(4); }
    void SetSymbolAttri(TEditorColorAttribute *value) { SetAttribute(4, value); }
    TEditorColorAttribute *GetCommentAttri() const { return GetAttribute(5); }
    void SetCommentAttri(TEditorColorAttribute *value) { SetAttribute(5, value); }
    TEditorColorAttribute *GetLinkAttri() const { return GetAttribute(6); }
    void SetLinkAttri(TEditorColorAttribute *value) { SetAttribute(6, value); }
    TEditorColorAttribute *GetHighlightedLinkAttri() const { return GetAttribute(7); }
    void SetHighlightedLinkAttri(TEditorColorAttribute *value) { SetAttribute(7, value); }
    TEditorColorAttribute *GetTblAliasAttri() const { return GetAttribute(8); }
    void SetTblAliasAttri(TEditorColorAttribute *value) { SetAttribute(8, value); }
    TEditorColorAttribute *GetDataTypeAttri() const { return GetAttribute(9); }
    void SetDataTypeAttri(TEditorColorAttribute *value) { SetAttribute(9, value); }
    TEditorColorAttribute *GetVariableAttri() const { return GetAttribute(10); }
    void SetVariableAttri(TEditorColorAttribute *value) { SetAttribute(10, value); }
    TEditorColorAttribute *GetFunctionAttri() const { return GetAttribute(11); }
    void SetFunctionAttri(TEditorColorAttribute *value) { SetAttribute(11, value); }
    TEditorColorAttribute *GetWrongAttri() const { return GetAttribute(12); }
    void SetWrongAttri(TEditorColorAttribute *value) { SetAttribute(12, value); }
    TEditorColorAttribute *GetExceptionAttri() const { return GetAttribute(13); }
    void SetExceptionAttri(TEditorColorAttribute *value) { SetAttribute(13, value); }
    TEditorColorAttribute *GetParenthesisAttri() const { return GetAttribute(14); }
    void SetParenthesisAttri(TEditorColorAttribute *value) { SetAttribute(14, value); }
    TEditorColorAttribute *GetCurLineAttri() const { return GetAttribute(15); }
    void SetCurLineAttri(TEditorColorAttribute *value) { SetAttribute(15, value); }
    TEditorColorAttribute *GetSelectedAttri() const { return GetAttribute(16); }
    void SetSelectedAttri(TEditorColorAttribute *value) { SetAttribute(16, value); }
    TEditorColorAttribute *GetSearchAttri() const { return GetAttribute(17); }
    void SetSearchAttri(TEditorColorAttribute *value) { SetAttribute(17, value); }
    TEditorColorAttribute *GetBreakpointAttri() const { return GetAttribute(18); }
    void SetBreakpointAttri(TEditorColorAttribute *value) { SetAttribute(18, value); }
    TEditorColorAttribute *GetDisabledBreakpointAttri() const { return GetAttribute(19); }
    void SetDisabledBreakpointAttri(TEditorColorAttribute *value) { SetAttribute(19, value); }
    TEditorColorAttribute *GetAvailableBreakpointAttri() const { return GetAttribute(20); }
    void SetAvailableBreakpointAttri(TEditorColorAttribute *value) { SetAttribute(20, value); }
    TEditorColorAttribute *GetDebugAttri() const { return GetAttribute(21); }
    void SetDebugAttri(TEditorColorAttribute *value) { SetAttribute(21, value); }
    TEditorColorAttribute *GetDirectiveAttri() const { return GetAttribute(22); }
    void SetDirectiveAttri(TEditorColorAttribute *value) { SetAttribute(22, value); }
    TEditorColorAttribute *GetCollationAttri() const { return GetAttribute(23); }
    void SetCollationAttri(TEditorColorAttribute *value) { SetAttribute(23, value); }

    static constexpr int AttributeCount = 24;
    TEditorColors();
    ~TEditorColors() override;
    // Copies the attributes, not ServerType and SQLDialect.
    void Assign(const TPersistent *source) override;
    // LoadDefaultColors(nullptr).
    void SetDefaults() override;
    // The lexer's style of the attribute's name (of all 24 when nullptr)
    // into the attribute, with UseDefForeground and UseDefBackground off;
    // nothing without OnInitLexer. An attribute whose name the lexer lacks
    // keeps its looks.
    void LoadDefaultColors(TEditorColorAttribute *attribute);

    TEditorColorAttribute *GetAttribute(int index) const { return m_attrs->GetItem(index); }
    void SetAttribute(int index, TEditorColorAttribute *value)
    {
        if (value)
            m_attrs->GetItem(index)->Assign(value);
    }
    TEditorColorCollection *Attributes() const { return m_attrs.get(); }

    KvMetaTypes::TServerType ServerType = KvMetaTypes::sqlStandard;
    int SQLDialect = 0;
    // Loads the rules of a temporary analyzer (set by the owner).
    std::function<void(TSQLUniSyn *sender, KvMetaTypes::TServerType serverType, int dialect)> OnInitLexer;

private:
    std::unique_ptr<TEditorColorCollection> m_attrs;
};

class TMisprint : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TMisprint)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(bool Ignore MEMBER Ignore)
public:
    explicit TMisprint(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;
    QString Name;
    bool Ignore = false;
};

class TMisprints : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TMisprints)
public:
    TMisprints();
    TMisprint *Add() { return static_cast<TMisprint *>(TCollection::Add()); }
    TMisprint *GetItem(int index) const { return static_cast<TMisprint *>(TCollection::GetItem(index)); }
};

class TSubstitution : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TSubstitution)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(TMisprints *Misprints READ GetMisprints WRITE SetMisprints)
public:
    explicit TSubstitution(TCollection *collection = nullptr);
    ~TSubstitution() override;
    void Assign(const TPersistent *source) override;
    TMisprints *GetMisprints() const { return m_misprints.get(); }
    void SetMisprints(TMisprints *value) { m_misprints->Assign(value); }
    QString Name;

private:
    std::unique_ptr<TMisprints> m_misprints;
};

class TSubstitutions : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TSubstitutions)
public:
    TSubstitutions();
    TSubstitution *Add() { return static_cast<TSubstitution *>(TCollection::Add()); }
    TSubstitution *GetItem(int index) const { return static_cast<TSubstitution *>(TCollection::GetItem(index)); }
};

class TEditorAutoCorrection : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorAutoCorrection)
    Q_PROPERTY(TSubstitutions *Substitutions READ GetSubstitutions WRITE SetSubstitutions)
    Q_PROPERTY(bool IgnoreCase MEMBER IgnoreCase)
    Q_PROPERTY(bool CaseConsistancy MEMBER CaseConsistancy)
    Q_PROPERTY(bool MaintainCase MEMBER MaintainCase)
    Q_PROPERTY(KvEditorTypes::TSpellCheckingMode Mode MEMBER Mode)
    Q_PROPERTY(QString Separator MEMBER Separator)

public:
    TEditorAutoCorrection();
    ~TEditorAutoCorrection() override;
    void Assign(const TPersistent *source) override;
    // Leaves the substitutions as they are.
    void SetDefaults() override;
    // The replace list of the memo: per substitution one "misprint
    // separator word" line per misprint that is not ignored, or its bare
    // name when it has none; sorted when `sorted`.
    void BuildReplaceList(QStringList &list, bool sorted = true) const;

    TSubstitutions *GetSubstitutions() const { return m_substitutions.get(); }
    void SetSubstitutions(TSubstitutions *value) { m_substitutions->Assign(value); }

    bool IgnoreCase = false;
    bool CaseConsistancy = false;
    bool MaintainCase = false;
    TSpellCheckingMode Mode = scmdHighlight;
    QString Separator;

private:
    std::unique_ptr<TSubstitutions> m_substitutions;
};

class TKeyTemplate : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TKeyTemplate)
    Q_PROPERTY(bool Active MEMBER Active)
    Q_PROPERTY(bool OldStyle MEMBER OldStyle)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Value MEMBER Value)
public:
    explicit TKeyTemplate(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;
    bool Active = false;
    bool OldStyle = true;
    QString Name;
    QString Value;
};

class TKeyTemplates : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TKeyTemplates)
    Q_PROPERTY(int TemplateCase MEMBER TemplateCase)
public:
    TKeyTemplates();
    // TemplateCase and the items.
    void Assign(const TPersistent *source) override;
    TKeyTemplate *Add() { return static_cast<TKeyTemplate *>(TCollection::Add()); }
    TKeyTemplate *GetItem(int index) const { return static_cast<TKeyTemplate *>(TCollection::GetItem(index)); }
    // Exact, case-sensitive; -1 when absent.
    int IndexOfName(const QString &name) const;
    int TemplateCase = 0;
};

class TEditorProperties : public TSettingsGroup
{
    Q_GADGET
    KV_SETTINGS_GROUP(TEditorProperties)
    Q_PROPERTY(TEditorGeneral *General READ GetGeneral WRITE SetGeneral)
    Q_PROPERTY(TEditorDisplay *Display READ GetDisplay WRITE SetDisplay)
    Q_PROPERTY(TEditorColors *Colors READ GetColors WRITE SetColors)
    Q_PROPERTY(TEditorQuickCode *QuickCode READ GetQuickCode WRITE SetQuickCode)
    Q_PROPERTY(TEditorAutoCorrection *AutoCorrection READ GetAutoCorrection WRITE SetAutoCorrection)
    Q_PROPERTY(bool Ver4BeenRun MEMBER Ver4BeenRun)
    Q_PROPERTY(QString LastOpenFileCharsetName READ GetLastOpenFileCharsetName WRITE SetLastOpenFileCharsetName)
    Q_PROPERTY(QString LastSaveFileCharsetName READ GetLastSaveFileCharsetName WRITE SetLastSaveFileCharsetName)
    Q_PROPERTY(bool LastSaveByteOrderMark MEMBER LastSaveByteOrderMark)

public:
    TEditorProperties();
    ~TEditorProperties() override;
    void Assign(const TPersistent *source) override;
    // Each group's defaults, then the root values.
    void SetDefaults() override;

    TEditorGeneral *GetGeneral() const { return m_general.get(); }
    TEditorDisplay *GetDisplay() const { return m_display.get(); }
    TEditorColors *GetColors() const { return m_colors.get(); }
    TEditorQuickCode *GetQuickCode() const { return m_quickCode.get(); }
    TEditorAutoCorrection *GetAutoCorrection() const { return m_autoCorrection.get(); }
    void SetGeneral(TEditorGeneral *v)
    {
        if (v != m_general.get())
            m_general->Assign(v);
    }
    void SetDisplay(TEditorDisplay *v)
    {
        if (v != m_display.get())
            m_display->Assign(v);
    }
    void SetColors(TEditorColors *v)
    {
        if (v != m_colors.get())
            m_colors->Assign(v);
    }
    void SetQuickCode(TEditorQuickCode *v)
    {
        if (v != m_quickCode.get())
            m_quickCode->Assign(v);
    }
    void SetAutoCorrection(TEditorAutoCorrection *v)
    {
        if (v != m_autoCorrection.get())
            m_autoCorrection->Assign(v);
    }

    // The stored value, or the save name when it is empty.
    QString GetLastOpenFileCharsetName() const;
    void SetLastOpenFileCharsetName(const QString &v) { m_lastOpen = v; }
    // The stored value; when empty, the open name unless that is one of
    // the two special entries.
    QString GetLastSaveFileCharsetName() const;
    void SetLastSaveFileCharsetName(const QString &v) { m_lastSave = v; }

    bool Ver4BeenRun = false;
    bool LastSaveByteOrderMark = true;

private:
    std::unique_ptr<TEditorGeneral> m_general;
    std::unique_ptr<TEditorDisplay> m_display;
    std::unique_ptr<TEditorColors> m_colors;
    std::unique_ptr<TEditorQuickCode> m_quickCode;
    std::unique_ptr<TEditorAutoCorrection> m_autoCorrection;
    QString m_lastOpen;
    QString m_lastSave;
};

// The special entries of the open dialog's character-set list.
extern const char *const AutodetectCharsetEntry; // "- Autodetect character set -"
extern const char *const SelectCharsetEntry;     // "- Select character set manually -"
