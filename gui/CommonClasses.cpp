#include "gui/CommonClasses.h"

#include "gui/SQLLexerDef.h"

#include <algorithm>

const char *const AutodetectCharsetEntry = "- Autodetect character set -";
const char *const SelectCharsetEntry = "- Select character set manually -";

// ---- TFont -------------------------------------------------------------------------

void TFont::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TFont *>(source)) {
        Color = s->Color;
        Name = s->Name;
        Size = s->Size;
        Style = s->Style;
        return;
    }
    TPersistent::Assign(source);
}

// ---- TEditorGeneral ----------------------------------------------------------------

void TEditorGeneral::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorGeneral *>(source)) {
        Options = s->Options;
        AdditionalOptions = s->AdditionalOptions;
        TabMode = s->TabMode;
        TabStops = s->TabStops;
        UndoLimit = s->UndoLimit;
        CommentIndex = s->CommentIndex;
        BlockIndent = s->BlockIndent;
        CollapseLevel = s->CollapseLevel;
        ShowLineNumbers = s->ShowLineNumbers;
        CodeFolding = s->CodeFolding;
        OptionsEx = s->OptionsEx;
        SelectSearchResult = s->SelectSearchResult;
        ReplaceMode = s->ReplaceMode;
        WordWrap = s->WordWrap;
        ResolveAliases = s->ResolveAliases;
        SeekVariables = s->SeekVariables;
        // DontAddBOM stays: the save dialog writes it into the settings.
    }
    TSettingsGroup::Assign(source);
}

void TEditorGeneral::SetDefaults()
{
    Options = TSyntaxMemoOptions(soOverwriteBlocks | soEnableBlockSel | soKeepCaretInText | soHideDynamic |
                                 soAutoIndentMode | soBackUnindent | soDragText | soAlwaysShowCaret |
                                 soScrollLastLine);
    AdditionalOptions = TAddEditorOptions(smeoFindTextAtCursor | smeoShowHyperlinks);
    TabMode = tmTabChar;
    TabStops = QStringLiteral("4");
    UndoLimit = 50;
    CommentIndex = 0;
    BlockIndent = 2;
    CollapseLevel = 0;
    ShowLineNumbers = true;
    CodeFolding = true;
    OptionsEx = TSyntaxMemoOptionsEx(soSmartPaste | soAutoLineNumGutter);
    SelectSearchResult = true;
    ReplaceMode = false;
    WordWrap = false;
    ResolveAliases = true;
    SeekVariables = true;
    DontAddBOM = false;
}

// ---- TEditorDisplay ----------------------------------------------------------------

TEditorDisplay::TEditorDisplay() : m_editorFont(std::make_unique<TFont>()), m_numberFont(std::make_unique<TFont>())
{
    SetDefaults();
}

void TEditorDisplay::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorDisplay *>(source)) {
        VisibleRightMargin = s->VisibleRightMargin;
        VisibleGutter = s->VisibleGutter;
        RightMargin = s->RightMargin;
        GutterWidth = s->GutterWidth;
        m_editorFont->Assign(s->m_editorFont.get());
        m_numberFont->Assign(s->m_numberFont.get());
        GutterColor = s->GutterColor;
        BGColor = s->BGColor;
        NumberingStyle = s->NumberingStyle;
        RightMarginColor = s->RightMarginColor;
        DisplayLineState = s->DisplayLineState;
        StaplesColor = s->StaplesColor;
        StaplesOffset = s->StaplesOffset;
        VisibleStaples = s->VisibleStaples;
        RandomStapleColors = s->RandomStapleColors;
        DisableLexer = s->DisableLexer;
    }
    TSettingsGroup::Assign(source);
}

void TEditorDisplay::SetDefaults()
{
    VisibleRightMargin = true;
    VisibleGutter = true;
    RightMargin = 80;
    GutterWidth = 30;
    m_editorFont->Set(QStringLiteral("Courier New"), 10, {}, clWindowText);
    m_numberFont->Set(QStringLiteral("Courier New"), 8, {}, clWindowText);
    GutterColor = clBtnFace;
    BGColor = clWindow;
    NumberingStyle = lsDefault;
    RightMarginColor = clGray;
    DisplayLineState = true;
    StaplesColor = clGray;
    StaplesOffset = 2;
    VisibleStaples = true;
    RandomStapleColors = true;
    DisableLexer = false;
}

// ---- colour attributes -------------------------------------------------------------

TEditorColorAttribute::TEditorColorAttribute(TCollection *collection)
    : TCollectionItem(collection), m_font(std::make_unique<TFont>())
{
}

TEditorColorAttribute::~TEditorColorAttribute() = default;

void TEditorColorAttribute::Assign(const TPersistent *source)
{
    auto *s = dynamic_cast<const TEditorColorAttribute *>(source);
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    DisplayName = s->DisplayName;
    Enabled = s->Enabled;
    m_font->Assign(s->m_font.get());
    BgColor = s->BgColor;
    VertAlignment = s->VertAlignment;
    FormatType = s->FormatType;
    Hidden = s->Hidden;
    BorderTypeLeft = s->BorderTypeLeft;
    BorderColorLeft = s->BorderColorLeft;
    BorderTypeTop = s->BorderTypeTop;
    BorderColorTop = s->BorderColorTop;
    BorderTypeRight = s->BorderTypeRight;
    BorderColorRight = s->BorderColorRight;
    BorderTypeBottom = s->BorderTypeBottom;
    BorderColorBottom = s->BorderColorBottom;
    MultiLineBorder = s->MultiLineBorder;
    ReadOnly = s->ReadOnly;
    ChangeCase = s->ChangeCase;
    FormatFlags = s->FormatFlags;
    Tag = s->Tag;
    UseDefForeground = s->UseDefForeground;
    UseDefBackground = s->UseDefBackground;
}

TEditorColorCollection::TEditorColorCollection() : TCollection(TCollectionItemClassOf<TEditorColorAttribute>::Get())
{
}

// ---- TEditorQuickCode --------------------------------------------------------------

TEditorQuickCode::TEditorQuickCode() : m_attrs(std::make_unique<TEditorColorCollection>())
{
    SetDefaults();
}

void TEditorQuickCode::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorQuickCode *>(source)) {
        m_attrs->Assign(s->m_attrs.get());
        CodeComplSortFields = s->CodeComplSortFields;
        CodeCompletion = s->CodeCompletion;
        CodeParameters = s->CodeParameters;
        CodeDelay = s->CodeDelay;
        CodeSensitivity = s->CodeSensitivity;
        UseKeyboardTemplate = s->UseKeyboardTemplate;
        ListSort = s->ListSort;
        ShowInfoHint = s->ShowInfoHint;
        AcceptBySpace = s->AcceptBySpace;
        RefreshCodeComplitionsNames = s->RefreshCodeComplitionsNames;
        Width = s->Width;
        Height = s->Height;
    }
    TSettingsGroup::Assign(source);
}

void TEditorQuickCode::SetDefaults()
{
    CodeComplSortFields = true;
    CodeCompletion = true;
    CodeParameters = true;
    CodeDelay = 1000;
    CodeSensitivity = 2;
    UseKeyboardTemplate = false;
    ListSort = qsByName;
    ShowInfoHint = true;
    AcceptBySpace = false;
    RefreshCodeComplitionsNames = true;
    Width = 200;
    Height = 100;
    if (OnDefaults)
        OnDefaults(this);
}

// ---- TEditorColors -----------------------------------------------------------------

TEditorColors::TEditorColors() : m_attrs(std::make_unique<TEditorColorCollection>())
{
    const QStringList &names = SQLStyleNames();
    for (int i = 0; i < AttributeCount; ++i)
        m_attrs->Add()->DisplayName = names.at(i);
}

TEditorColors::~TEditorColors() = default;

void TEditorColors::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorColors *>(source)) {
        for (int i = 0; i < AttributeCount; ++i)
            m_attrs->GetItem(i)->Assign(s->m_attrs->GetItem(i));
        // ServerType and SQLDialect pick the lexer and stay.
    }
    TSettingsGroup::Assign(source);
}

void TEditorColors::SetDefaults()
{
    LoadDefaultColors(nullptr);
}

void TEditorColors::LoadDefaultColors(TEditorColorAttribute *attribute)
{
    if (!OnInitLexer)
        return;
    TSQLUniSyn analyzer;
    analyzer.OnInitLexer = OnInitLexer;
    analyzer.SetServerType(ServerType);
    analyzer.SetSQLDialect(SQLDialect);
    const TSQLLexerStyleDef &base = SQLLexerStyleDef(0);
    auto load = [&](TEditorColorAttribute *a) {
        for (int i = 0; i < SQLLexerStyleCount; ++i) {
            const TSQLLexerStyleDef &def = SQLLexerStyleDef(i);
            if (a->DisplayName != QLatin1String(def.name))
                continue;
            TFontStyles style;
            if (def.bold)
                style |= fsBold;
            if (def.italic)
                style |= fsItalic;
            if (def.underline)
                style |= fsUnderline;
            a->GetFont()->Set(QString::fromLatin1(SQLDefaultFontName), 10, style,
                              def.fore == clNone ? base.fore : def.fore);
            a->BgColor = def.back == clNone ? base.back : def.back;
            a->UseDefForeground = false;
            a->UseDefBackground = false;
            return;
        }
    };
    if (attribute) {
        load(attribute);
        return;
    }
    for (int i = 0; i < AttributeCount; ++i)
        load(m_attrs->GetItem(i));
}

// ---- auto-correction ---------------------------------------------------------------

void TMisprint::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TMisprint *>(source)) {
        Name = s->Name;
        Ignore = s->Ignore;
        return;
    }
    TCollectionItem::Assign(source);
}

TMisprints::TMisprints() : TCollection(TCollectionItemClassOf<TMisprint>::Get()) {}

TSubstitution::TSubstitution(TCollection *collection)
    : TCollectionItem(collection), m_misprints(std::make_unique<TMisprints>())
{
}

TSubstitution::~TSubstitution() = default;

void TSubstitution::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TSubstitution *>(source)) {
        Name = s->Name;
        m_misprints->Assign(s->m_misprints.get());
        return;
    }
    TCollectionItem::Assign(source);
}

TSubstitutions::TSubstitutions() : TCollection(TCollectionItemClassOf<TSubstitution>::Get()) {}

TEditorAutoCorrection::TEditorAutoCorrection() : m_substitutions(std::make_unique<TSubstitutions>())
{
    SetDefaults();
}

TEditorAutoCorrection::~TEditorAutoCorrection() = default;

void TEditorAutoCorrection::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorAutoCorrection *>(source)) {
        m_substitutions->Assign(s->m_substitutions.get());
        IgnoreCase = s->IgnoreCase;
        CaseConsistancy = s->CaseConsistancy;
        MaintainCase = s->MaintainCase;
        Mode = s->Mode;
        Separator = s->Separator;
    }
    TSettingsGroup::Assign(source);
}

void TEditorAutoCorrection::SetDefaults()
{
    IgnoreCase = true;
    CaseConsistancy = false;
    MaintainCase = true;
    Mode = scmdHighlight;
    Separator = QStringLiteral("=");
}

void TEditorAutoCorrection::BuildReplaceList(QStringList &list, bool sorted) const
{
    list.clear();
    for (int i = 0; i < m_substitutions->Count(); ++i) {
        const TSubstitution *s = m_substitutions->GetItem(i);
        const TMisprints *misprints = s->GetMisprints();
        if (misprints->Count() == 0) {
            list.append(s->Name);
            continue;
        }
        for (int j = 0; j < misprints->Count(); ++j) {
            const TMisprint *m = misprints->GetItem(j);
            if (!m->Ignore)
                list.append(m->Name + QLatin1Char(' ') + Separator + QLatin1Char(' ') + s->Name);
        }
    }
    if (sorted)
        list.sort(Qt::CaseInsensitive);
}

// ---- key templates -----------------------------------------------------------------

void TKeyTemplate::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TKeyTemplate *>(source)) {
        Active = s->Active;
        OldStyle = s->OldStyle;
        Name = s->Name;
        Value = s->Value;
        return;
    }
    TCollectionItem::Assign(source);
}

TKeyTemplates::TKeyTemplates() : TCollection(TCollectionItemClassOf<TKeyTemplate>::Get()) {}

void TKeyTemplates::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TKeyTemplates *>(source))
        TemplateCase = s->TemplateCase;
    TCollection::Assign(source);
}

int TKeyTemplates::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Name == name)
            return i;
    return -1;
}

// ---- TEditorProperties -------------------------------------------------------------

TEditorProperties::TEditorProperties()
    : m_general(std::make_unique<TEditorGeneral>()), m_display(std::make_unique<TEditorDisplay>()),
      m_colors(std::make_unique<TEditorColors>()), m_quickCode(std::make_unique<TEditorQuickCode>()),
      m_autoCorrection(std::make_unique<TEditorAutoCorrection>()),
      m_lastOpen(QString::fromLatin1(AutodetectCharsetEntry))
{
}

TEditorProperties::~TEditorProperties() = default;

void TEditorProperties::Assign(const TPersistent *source)
{
    if (auto *s = dynamic_cast<const TEditorProperties *>(source)) {
        m_general->Assign(s->m_general.get());
        m_display->Assign(s->m_display.get());
        m_colors->Assign(s->m_colors.get());
        m_quickCode->Assign(s->m_quickCode.get());
        m_autoCorrection->Assign(s->m_autoCorrection.get());
        Ver4BeenRun = s->Ver4BeenRun;
        m_lastOpen = s->m_lastOpen;
        m_lastSave = s->m_lastSave;
        LastSaveByteOrderMark = s->LastSaveByteOrderMark;
    }
    TSettingsGroup::Assign(source);
}

void TEditorProperties::SetDefaults()
{
    m_general->SetDefaults();
    m_display->SetDefaults();
    m_colors->SetDefaults();
    m_quickCode->SetDefaults();
    m_autoCorrection->SetDefaults();
    Ver4BeenRun = false;
    m_lastOpen = QString::fromLatin1(AutodetectCharsetEntry);
    m_lastSave.clear();
    LastSaveByteOrderMark = true;
}

QString TEditorProperties::GetLastOpenFileCharsetName() const
{
    return m_lastOpen.isEmpty() ? m_lastSave : m_lastOpen;
}

QString TEditorProperties::GetLastSaveFileCharsetName() const
{
    if (!m_lastSave.isEmpty())
        return m_lastSave;
    if (m_lastOpen != QLatin1String(AutodetectCharsetEntry) && m_lastOpen != QLatin1String(SelectCharsetEntry))
        return m_lastOpen;
    return QString();
}
