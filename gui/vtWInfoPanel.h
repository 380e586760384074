#pragma once

// The header of the compare wizard: a bold caption, the comment of the
// current page, an image at the right and a colour gradient along the
// bottom.

#include "gui/GuiColors.h"

#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QStringList>

class TWizardInfoPanel : public QFrame
{
    Q_OBJECT

public:
    explicit TWizardInfoPanel(QWidget *parent = nullptr);

    TColor GetColorStart() const { return m_colorStart; }
    void SetColorStart(TColor value);
    TColor GetColorEnd() const { return m_colorEnd; }
    void SetColorEnd(TColor value);
    int GetPageIndex() const { return m_pageIndex; }
    void SetPageIndex(int value);
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString &value);
    QStringList GetComments() const { return m_comments; }
    void SetComments(const QStringList &value);
    QFont GetCommentsFont() const { return m_commentsFont; }
    void SetCommentsFont(const QFont &value);
    QPixmap GetImage() const { return m_image; }
    void SetImage(const QPixmap &value);

    // The comment shown: that of min(PageIndex, count - 1), or
    // "Some comment text" without comments.
    QString CurrentComment() const;
    // The colour of gradient slice i (0..254), channel by channel from
    // ColorStart to ColorEnd, rounded as MulDiv rounds.
    QColor GradientColor(int slice) const;
    static constexpr int GradientSteps = 255;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    TColor m_colorStart = clNavy;
    TColor m_colorEnd = clWhite;
    int m_pageIndex = 0;
    QString m_caption;
    QStringList m_comments;
    QFont m_commentsFont;
    QPixmap m_image;
};

// a * b / c rounded to the nearest integer, halves away from zero; -1 when
// c is 0 (the platform's MulDiv).
int MulDiv(int a, int b, int c);
