/*
 * Paints SQL text in colour inside item view cells and measures how large those cells want to be.
 * The style first draws the cell without its text; then the whole text is scanned into class runs,
 * which are cut at line ends and laid out one line at a time. Painting and measuring share one
 * line splitting, so they agree on where lines start. The cell's colours are the base, and editor
 * colours replace them only where they differ from the editor's plain ones.
 */
#include "app/uSyntaxMemo.h"

#include "gui/CommonClasses.h"
#include "gui/GuiColors.h"
#include "gui/OptClasses.h"
#include "metadata/uTokenizer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace
{

// The colour attribute of a token class (its index among the editor's
// attributes); -1 for the cell's own looks.
int SyntaxAttributeIndex(TSyntaxTokenClass tokenClass)
{
    switch (tokenClass) {
    case stcString:
        return 1;
    case stcNumber:
        return 2;
    case stcKeyword:
        return 3;
    case stcSymbol:
        return 4;
    case stcComment:
        return 5;
    default:
        return -1;
    }
}

TSyntaxTokenClass SyntaxClassOf(const TToken &token)
{
    if (token.Has(tknComment))
        return stcComment;
    if (token.Has(tknString))
        return stcString;
    if (token.Has(tknKeyword))
        return stcKeyword;
    if (token.Has(tknOperator) || token.Has(tknDelimiter))
        return stcSymbol;
    // No flag is tested for numbers: the first character decides, so 42 is a number while t1 stays
    // default.
    if (!token.Text.isEmpty() && token.Text.at(0).isDigit())
        return stcNumber;
    return stcDefault;
}

// A line of a cell: where it starts in the text and how long it is
// (without its line break).
struct TSyntaxLine {
    qsizetype Start;
    qsizetype Length;
};

// CR, LF and CR LF each count as one break. At least one line comes back: empty text gives {0, 0},
// and a break at the very end adds an empty last line.
std::vector<TSyntaxLine> SyntaxLinesOf(const QString &text)
{
    std::vector<TSyntaxLine> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.push_back({start, i - start});
        // The LF of a pair is stepped over, or it would add an empty line. For a, CR, LF, b the
        // result is {0, 1} and {3, 1}.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.push_back({start, n - start});
    return lines;
}

const TEditorColors *SyntaxColors(const TcxCustomSyntaxMemoProperties &properties)
{
    if (properties.Colors)
        return properties.Colors;
    return AppSettings ? AppSettings->GetEditorColors() : nullptr;
}

} // namespace

// ---- properties --------------------------------------------------------------------

int TcxCustomSyntaxMemoProperties::VisibleLineCount(const QString &text) const
{
    const int lines = int(SyntaxLinesOf(text).size());
    return MaxRowCount > 0 ? std::min(lines, MaxRowCount) : lines;
}

// ---- view information --------------------------------------------------------------

TcxCustomSyntaxMemoViewInfo::TcxCustomSyntaxMemoViewInfo() : m_tokenizer(std::make_unique<TMSSQLTokenizer>())
{
    // Comments have to arrive as tokens to get their colour; blanks need not, since ScanRuns fills
    // the gaps between tokens itself.
    m_tokenizer->SkipComments = false;
    m_tokenizer->KeepBlanks = false;
}

TcxCustomSyntaxMemoViewInfo::~TcxCustomSyntaxMemoViewInfo() = default;

QStringList TcxCustomSyntaxMemoViewInfo::SplitLines(const QString &text)
{
    QStringList lines;
    for (const TSyntaxLine &line : SyntaxLinesOf(text))
        lines << text.mid(line.Start, line.Length);
    return lines;
}

// The runs are in text order and cover the whole text without gaps or overlaps, which the
// forward-only pass in PaintSyntaxLines relies on. The scan position lives in the shared
// tokenizer, so one scan has to end before another starts.
std::vector<TSyntaxRun> TcxCustomSyntaxMemoViewInfo::ScanRuns(const QString &text) const
{
    std::vector<TSyntaxRun> runs;
    auto add = [&runs](qsizetype start, qsizetype length, TSyntaxTokenClass tokenClass) {
        if (length <= 0)
            return;
        if (!runs.empty() && runs.back().Class == tokenClass && runs.back().Start + runs.back().Length == start) {
            runs.back().Length += length;
            return;
        }
        runs.push_back({start, length, tokenClass});
    };
    qsizetype done = 0;
    const qsizetype n = text.size();
    for (const TToken *token = &m_tokenizer->FirstToken(text); !token->Has(tknEnd);
         token = &m_tokenizer->NextToken()) {
        // Clamping keeps a run from reaching back into covered text or past the end. With done at
        // 6 and a one-character token at 7, add gets the blank as {6, 1} in the default class and
        // the token as {7, 1}, and done becomes 8.
        const qsizetype start = std::clamp(token->Position, done, n);
        const qsizetype end = std::clamp(token->Position + token->Text.size(), start, n);
        add(done, start - done, stcDefault);
        add(start, end - start, SyntaxClassOf(*token));
        done = end;
        if (done >= n)
            break;
    }
    add(done, n - done, stcDefault);
    return runs;
}

// The default class, missing colours and a disabled attribute all return early with just the
// cell's text colour. Where no background is set, the fill made by PaintSyntaxLines shows through.
QTextCharFormat TcxCustomSyntaxMemoViewInfo::FormatOf(TSyntaxTokenClass tokenClass, const QColor &cellText,
                                                      const QColor &cellBack,
                                                      const TcxCustomSyntaxMemoProperties &properties) const
{
    Q_UNUSED(cellBack);
    QTextCharFormat format;
    format.setForeground(cellText);
    const TEditorColors *colors = SyntaxColors(properties);
    const int index = SyntaxAttributeIndex(tokenClass);
    if (!colors || index < 0)
        return format;
    const TEditorColorAttribute *attribute = colors->GetAttribute(index);
    const TEditorColorAttribute *plain = colors->GetDefaultAttri();
    if (!attribute || !attribute->Enabled)
        return format;
    // The editor's plain colours stand for the cell's own: a selected row
    // keeps its highlight behind and under the plain text.
    const TColor foreground = attribute->GetFont()->Color;
    if (!attribute->UseDefForeground && !(plain && foreground == plain->GetFont()->Color))
        format.setForeground(kv::ColorToQColor(foreground));
    if (!attribute->UseDefBackground && attribute->BgColor != clNone && !(plain && attribute->BgColor == plain->BgColor))
        format.setBackground(kv::ColorToQColor(attribute->BgColor));
    const TFontStyles style = attribute->GetFont()->Style;
    // Bold is only added, so a bold cell font stays bold, while the other three styles are set
    // either way and override the cell font's.
    if (style.testFlag(fsBold))
        format.setFontWeight(QFont::Bold);
    format.setFontItalic(style.testFlag(fsItalic));
    format.setFontUnderline(style.testFlag(fsUnderline));
    format.setFontStrikeOut(style.testFlag(fsStrikeOut));
    return format;
}

void TcxCustomSyntaxMemoViewInfo::PaintSyntaxLines(QPainter *painter, const QRect &rect, const QString &text,
                                                   const QFont &font, const QColor &cellText, const QColor &cellBack,
                                                   const TcxCustomSyntaxMemoProperties &properties,
                                                   int maxLines) const
{
    if (!painter || rect.isEmpty())
        return;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    // The cell's background behind everything: what no token covers, the
    // rest of each line and the space below the last one keep it.
    painter->fillRect(rect, cellBack);
    if (text.isEmpty()) {
        painter->restore();
        return;
    }
    const std::vector<TSyntaxRun> runs = ScanRuns(text);
    // One format per class, built once for the cell and indexed by class value, so stcSymbol has
    // to stay the highest class that ScanRuns can deliver.
    QTextCharFormat formats[stcSymbol + 1];
    for (int c = 0; c <= stcSymbol; ++c)
        formats[c] = FormatOf(TSyntaxTokenClass(c), cellText, cellBack, properties);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(metrics.horizontalAdvance(QLatin1Char(' ')) * 8);
    size_t run = 0;
    int y = rect.top();
    int painted = 0;
    for (const TSyntaxLine &line : SyntaxLinesOf(text)) {
        // A line that starts inside the rectangle is still drawn and gets clipped: at height 20
        // and line height 16, lines at offsets 0 and 16 are painted and the one at 32 ends the
        // loop.
        if (y > rect.bottom() || (maxLines > 0 && painted >= maxLines))
            break;
        ++painted;
        const qsizetype lineEnd = line.Start + line.Length;
        QList<QTextLayout::FormatRange> ranges;
        // Skips only runs that end before this line, so a run over several lines is met again. A
        // comment run {0, 7} over lines {0, 3} and {4, 3} gives from 4 and to 7 on the second
        // line, stored as start 0, length 3 because each line has its own layout.
        while (run < runs.size() && runs[run].Start + runs[run].Length <= line.Start)
            ++run;
        for (size_t r = run; r < runs.size() && runs[r].Start < lineEnd; ++r) {
            const qsizetype from = std::max(runs[r].Start, line.Start);
            const qsizetype to = std::min(runs[r].Start + runs[r].Length, lineEnd);
            if (to <= from)
                continue;
            const QTextCharFormat &format = formats[runs[r].Class];
            // Runs of the same looks are one stretch of the layout.
            if (!ranges.isEmpty() && ranges.last().format == format &&
                ranges.last().start + ranges.last().length == int(from - line.Start)) {
                ranges.last().length += int(to - from);
                continue;
            }
            ranges.append({int(from - line.Start), int(to - from), format});
        }
        QTextLayout layout(text.mid(line.Start, line.Length), font);
        layout.setTextOption(option);
        layout.setFormats(ranges);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        if (textLine.isValid()) {
            textLine.setNumColumns(int(line.Length) + 1);
            textLine.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        layout.draw(painter, QPointF(rect.left(), y));
        y += lineHeight;
    }
    painter->restore();
}

// ---- the delegate ------------------------------------------------------------------

TcxCustonSyntaxMemo::TcxCustonSyntaxMemo(QObject *parent)
    : QStyledItemDelegate(parent), m_viewInfo(std::make_unique<TcxCustomSyntaxMemoViewInfo>())
{
}

TcxCustonSyntaxMemo::~TcxCustonSyntaxMemo() = default;

void TcxCustonSyntaxMemo::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Measured while the option still holds its text. The text is cleared afterwards so that the
    // style does not draw it plainly beneath the coloured lines.
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    opt.text.clear();
    // Background, selection, focus frame and the images.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor cellText = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor cellBack = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // The model's own background applies to unselected cells only, or it would hide the highlight
    // when PaintSyntaxLines fills the text area.
    if (!selected && opt.backgroundBrush.style() != Qt::NoBrush)
        cellBack = opt.backgroundBrush.color();
    textRect.adjust(TextMargin, TextMargin, -TextMargin, -TextMargin);
    const int lines = Properties.MaxRowCount > 0 ? Properties.MaxRowCount : 0;
    m_viewInfo->PaintSyntaxLines(painter, textRect, text, opt.font, cellText, cellBack, Properties, lines);
}

QSize TcxCustonSyntaxMemo::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    const int lines = Properties.RowAutoHeight ? Properties.VisibleLineCount(opt.text) : 1;
    int width = 0;
    int shown = 0;
    for (const QString &line : TcxCustomSyntaxMemoViewInfo::SplitLines(opt.text)) {
        // The counter moves only when there is a limit: with 2, the tests see 0 and 1, and the
        // third line ends the loop before it is measured.
        if (Properties.MaxRowCount > 0 && shown++ >= Properties.MaxRowCount)
            break;
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    const int decoration = opt.features.testFlag(QStyleOptionViewItem::HasDecoration) ? opt.decorationSize.width() + 4 : 0;
    // The taller of text and icon decides: three lines of 16 give 48 against an icon of 20. The
    // margins that paint takes off are added back here.
    const int height = std::max(lines * metrics.height(), opt.decorationSize.height()) + 2 * TextMargin + 2;
    return {width + decoration + 2 * TextMargin + 8, height};
}
