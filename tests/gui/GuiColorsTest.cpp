// Stored colours on the screen: RGB values as they are, the desktop's
// system colours by number through the application's palette.

#include "gui/GuiColors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace
{

struct TPaletteRole {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// A palette in which every role of every group has a colour of its own.
QPalette DistinctPalette()
{
    QPalette p;
    int n = 1;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int r = 0; r < QPalette::NColorRoles; ++r, ++n)
            p.setColor(g, QPalette::ColorRole(r), QColor::fromRgb(n * 5, 255 - n * 3, (n * 37) % 256));
    return p;
}

} // namespace

TEST(GuiColors, EverySystemColourTakesItsNearestPaletteRole)
{
    const TPaletteRole expected[31] = {
        {QPalette::Active, QPalette::Midlight},
        {QPalette::Active, QPalette::Dark},
        {QPalette::Active, QPalette::Highlight},
        {QPalette::Inactive, QPalette::Highlight},
        {QPalette::Active, QPalette::Window},
        {QPalette::Active, QPalette::Base},
        {QPalette::Active, QPalette::Dark},
        {QPalette::Active, QPalette::WindowText},
        {QPalette::Active, QPalette::Text},
        {QPalette::Active, QPalette::HighlightedText},
        {QPalette::Active, QPalette::Button},
        {QPalette::Inactive, QPalette::Button},
        {QPalette::Active, QPalette::Mid},
        {QPalette::Active, QPalette::Highlight},
        {QPalette::Active, QPalette::HighlightedText},
        {QPalette::Active, QPalette::Button},
        {QPalette::Active, QPalette::Dark},
        {QPalette::Disabled, QPalette::Text},
        {QPalette::Active, QPalette::ButtonText},
        {QPalette::Inactive, QPalette::HighlightedText},
        {QPalette::Active, QPalette::Light},
        {QPalette::Active, QPalette::Shadow},
        {QPalette::Active, QPalette::Midlight},
        {QPalette::Active, QPalette::ToolTipText},
        {QPalette::Active, QPalette::ToolTipBase},
        {QPalette::Active, QPalette::Window},
        {QPalette::Active, QPalette::Link},
        {QPalette::Active, QPalette::Highlight},
        {QPalette::Inactive, QPalette::Highlight},
        {QPalette::Active, QPalette::Highlight},
        {QPalette::Active, QPalette::Window},
    };
    // Menu text (7) is the one system colour that is the window text.
    const QPalette saved = QGuiApplication::palette();
    const QPalette distinct = DistinctPalette();
    QApplication::setPalette(distinct);
    const QColor windowText = distinct.color(QPalette::Active, QPalette::WindowText);
    for (int i = 0; i <= 30; ++i) {
        const QColor c = kv::ColorToQColor(kv::SystemColor(i));
        EXPECT_EQ(c, distinct.color(expected[i].Group, expected[i].Role)) << "system colour " << i;
        if (i != 7)
            EXPECT_NE(c, windowText) << "system colour " << i;
    }
    EXPECT_EQ(kv::ColorToQColor(clBtnFace), distinct.color(QPalette::Active, QPalette::Button));
    QApplication::setPalette(saved);

    // Under Fusion the gutter's default colour is the light button face.
    const std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette fusion = style->standardPalette();
    QApplication::setPalette(fusion);
    EXPECT_EQ(kv::ColorToQColor(clBtnFace), fusion.color(QPalette::Button));
    EXPECT_NE(kv::ColorToQColor(clBtnFace), fusion.color(QPalette::WindowText));
    QApplication::setPalette(saved);

    // RGB values and "none" are not palette colours.
    EXPECT_EQ(kv::ColorToQColor(kv::RGBColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_FALSE(kv::ColorToQColor(clNone).isValid());
}
