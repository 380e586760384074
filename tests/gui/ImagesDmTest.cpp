#include "gui/ImagesDm.h"

#include "compare/DbKelvaneTypes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

namespace
{

bool Blank(const QPixmap &p)
{
    const QImage img = p.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

QImage Pixels(const QPixmap &p)
{
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(ImagesDm, EveryGlyphOfTheTablesIsInTheResources)
{
    for (const auto &[index, name] : MenuImageTable()) {
        const QPixmap p = LoadGlyph(name);
        ASSERT_FALSE(p.isNull()) << index << " " << name.toStdString();
        EXPECT_EQ(p.size(), QSize(kSmallImageSize, kSmallImageSize)) << name.toStdString();
        EXPECT_FALSE(Blank(p)) << name.toStdString();
    }
    for (const TObjectImageEntry &e : ObjectImageTable()) {
        EXPECT_FALSE(LoadGlyph(e.Glyph).isNull()) << e.Index;
        if (!e.Overlay.isEmpty()) {
            EXPECT_FALSE(LoadGlyph(QStringLiteral("overlay-") + e.Overlay).isNull()) << e.Index;
        }
    }
    for (const auto &[index, name] : GutterImageTable()) {
        const QPixmap p = LoadGlyph(name);
        ASSERT_FALSE(p.isNull()) << index << " " << name.toStdString();
        EXPECT_EQ(p.size(), QSize(kSmallImageSize, kSmallImageSize)) << name.toStdString();
        EXPECT_FALSE(Blank(p)) << name.toStdString();
    }
    EXPECT_TRUE(LoadGlyph(QStringLiteral("no-such-glyph")).isNull());
}

TEST(ImagesDm, TheGutterListHoldsTheMessageMarkFirst)
{
    TdmImages images;
    ASSERT_EQ(images.ilGutter.size(), GutterImageTable().back().first + 1);
    EXPECT_EQ(Pixels(images.ilGutter[0]), Pixels(LoadGlyph(QStringLiteral("gutter-message"))));
}

TEST(ImagesDm, ObjectImagesFollowTheMenuImages)
{
    {
        TdmImages images;
        EXPECT_EQ(dmImages(), &images);
        const int menuCount = MenuImageTable().back().first + 1;
        EXPECT_EQ(ObjectImagesOffset, menuCount);
        ASSERT_EQ(images.MenuImages.size(), menuCount + images.ImageList.size());
        for (int i = 0; i < images.ImageList.size(); ++i)
            ASSERT_EQ(Pixels(images.MenuImages[ObjectImagesOffset + i]), Pixels(images.ImageList[i])) << i;
        ASSERT_EQ(images.LargeObjects.size(), images.ImageList.size());
        EXPECT_EQ(images.LargeObjects[0].size(), QSize(kLargeImageSize, kLargeImageSize));
    }
    EXPECT_EQ(dmImages(), nullptr);
    EXPECT_EQ(ObjectImagesOffset, -1);
}

TEST(ImagesDm, NumbersWithoutAGlyphKeepTheirPlaceTransparent)
{
    TdmImages images;
    QSet<int> menu;
    for (const auto &[index, name] : MenuImageTable())
        menu.insert(index);
    for (int i = 0; i < ObjectImagesOffset; ++i)
        ASSERT_EQ(Blank(images.MenuImages[i]), !menu.contains(i)) << i;
    QSet<int> objects;
    for (const TObjectImageEntry &e : ObjectImageTable())
        objects.insert(e.Index);
    for (int i = 0; i < images.ImageList.size(); ++i)
        ASSERT_EQ(Blank(images.ImageList[i]), !objects.contains(i)) << i;
    // A list built with numbers outside it or null images stays whole.
    const TImageList list =
        BuildImageList(3, {{-1, LoadGlyph("diff-none")}, {5, LoadGlyph("diff-none")}, {1, QPixmap()}});
    ASSERT_EQ(list.size(), 3);
    for (const QPixmap &p : list)
        EXPECT_TRUE(Blank(p));
}

TEST(ImagesDm, TheNumbersThatWindowsUseHaveDistinctImages)
{
    TdmImages images;
    // The difference images (create, drop, alter, none: the table that the
    // GUI layer's start-up fills) are numbers into the whole menu list.
    QSet<QByteArray> seen;
    auto key = [](const QPixmap &p) {
        const QImage img = Pixels(p);
        return QByteArray(reinterpret_cast<const char *>(img.constBits()), img.sizeInBytes());
    };
    for (int index : {750, 749, 748, 751}) {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, ObjectImagesOffset);
        EXPECT_FALSE(Blank(images.MenuImages[index])) << index;
        seen.insert(key(images.MenuImages[index]));
    }
    EXPECT_EQ(seen.size(), 4);
    // Bookmarks 0 to 9: images 375 + n, each its own.
    seen.clear();
    for (int n = 0; n < 10; ++n)
        seen.insert(key(images.MenuImages[375 + n]));
    EXPECT_EQ(seen.size(), 10);
    // Every image that an object kind names exists, and its create, edit
    // and delete images differ from the object's own and from each other.
    for (int kind = 0; kind < 400; ++kind) {
        const int own = GetObjectImageIndex(kind, oiaObject);
        const int tree = GetTreeImageIndex(kind);
        for (int index : {own, tree})
            if (index >= 0) {
                ASSERT_LT(index, images.ImageList.size());
                EXPECT_FALSE(Blank(images.ImageList[index])) << kind << " " << index;
            }
        QSet<QByteArray> actions;
        if (own >= 0)
            actions.insert(key(images.ImageList[own]));
        int count = own >= 0 ? 1 : 0;
        for (int action : {oiaCreate, oiaEdit, oiaDelete}) {
            const int index = GetObjectImageIndex(kind, action);
            if (index < 0)
                continue;
            ASSERT_LT(index, images.ImageList.size());
            EXPECT_FALSE(Blank(images.ImageList[index])) << kind << " " << index;
            actions.insert(key(images.ImageList[index]));
            ++count;
        }
        EXPECT_EQ(actions.size(), count) << kind;
    }
    // The numbers that windows name directly: reports 32, schema 63, schemas 77.
    for (int index : {0, 32, 63, 77})
        EXPECT_FALSE(Blank(images.ImageList[index])) << index;
}
