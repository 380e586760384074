#pragma once

// The SQL cells of the script lists: a cell shows its script line by line
// with the tokens of T-SQL in the editor's colours. The cells are only
// painted, never edited: the delegate makes no editor.
//
// TcxCustomSyntaxMemoProperties holds what the list sets on its cells (the
// number of lines a cell shows, automatic row height, the colours);
// TcxCustomSyntaxMemoViewInfo paints a cell's text (PaintSyntaxLines);
// TcxCustonSyntaxMemo is the delegate of the list's Script column.

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextCharFormat>

#include <memory>

class QPainter;
class TEditorColors;
class TTokenizer;

// What a SQL cell is drawn with.
class TcxCustomSyntaxMemoProperties
{
public:
    // The most lines a cell shows and a row grows to; 0 or less: all.
    int MaxRowCount = 10;
    // Rows as high as their cells' lines (up to MaxRowCount), else one line.
    bool RowAutoHeight = true;
    // The editor's colour attributes; null: the settings' (AppSettings),
    // and without settings every token in the cell's own looks.
    const TEditorColors *Colors = nullptr;

    // The number of text lines a cell of this text is high.
    int VisibleLineCount(const QString &text) const;
};

// The token classes a cell colours; everything else is drawn in the cell's
// own looks.
enum TSyntaxTokenClass : int { stcDefault = 0, stcKeyword, stcString, stcComment, stcNumber, stcSymbol };

// A stretch of a cell's text in one token class: [Start, Start + Length)
// as UTF-16 positions of the whole text.
struct TSyntaxRun {
    qsizetype Start = 0;
    qsizetype Length = 0;
    TSyntaxTokenClass Class = stcDefault;
};

class TcxCustomSyntaxMemoViewInfo
{
public:
    TcxCustomSyntaxMemoViewInfo();
    ~TcxCustomSyntaxMemoViewInfo();
    TcxCustomSyntaxMemoViewInfo(const TcxCustomSyntaxMemoViewInfo &) = delete;
    TcxCustomSyntaxMemoViewInfo &operator=(const TcxCustomSyntaxMemoViewInfo &) = delete;

    // The cell's lines: split at CR LF, LF or CR; tabs stay as they are.
    static QStringList SplitLines(const QString &text);
    // The coloured stretches of the text, in text order, without gaps:
    // a token that runs over several lines (a block comment, a string)
    // keeps its class on each of them.
    std::vector<TSyntaxRun> ScanRuns(const QString &text) const;
    // The format of a token class: the attribute's foreground, background
    // and style; where the attribute keeps the editor's plain colour (or
    // there is none), the cell's own.
    QTextCharFormat FormatOf(TSyntaxTokenClass tokenClass, const QColor &cellText, const QColor &cellBack,
                             const TcxCustomSyntaxMemoProperties &properties) const;

    // Paints the text into rect, one line height per line from the top, at
    // most `maxLines` lines (0: all): each line's runs of equal formats as
    // one stretch of a text layout, the rest of each line and the space
    // below the last line in the cell's background, everything clipped at
    // the rectangle.
    void PaintSyntaxLines(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                          const QColor &cellText, const QColor &cellBack,
                          const TcxCustomSyntaxMemoProperties &properties, int maxLines = 0) const;

private:
    std::unique_ptr<TTokenizer> m_tokenizer;
};

// The delegate of a Script column: paints the cell with
// TcxCustomSyntaxMemoViewInfo over the item's background, and sizes the
// row by the properties.
class TcxCustonSyntaxMemo : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TcxCustonSyntaxMemo(QObject *parent = nullptr);
    ~TcxCustonSyntaxMemo() override;

    TcxCustomSyntaxMemoProperties Properties;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The cells are never edited.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }

    // The inner margin of the text inside a cell.
    static constexpr int TextMargin = 2;

private:
    std::unique_ptr<TcxCustomSyntaxMemoViewInfo> m_viewInfo;
};
