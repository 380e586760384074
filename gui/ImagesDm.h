#pragma once

// The image data module: the program's image lists. Each list is a sparse
// table from the image numbers that the windows use to the program's own
// glyphs (resources/images); a number without a glyph holds a transparent
// image, so that every number keeps its place.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <utility>
#include <vector>

using TImageList = QList<QPixmap>;

// The size of the small images.
inline constexpr int kSmallImageSize = 16;
// The size of the images of LargeObjects.
inline constexpr int kLargeImageSize = 32;

// The first image of ImageList inside MenuImages; -1 until dmImages exists.
extern int ObjectImagesOffset;

class TdmImages : public QObject
{
    Q_OBJECT

public:
    explicit TdmImages(QObject *parent = nullptr);
    ~TdmImages() override;

    // The menu images, followed (from ObjectImagesOffset on) by ImageList.
    TImageList MenuImages;
    // The images of the object kinds and of their create, edit and delete
    // actions.
    TImageList ImageList;
    // ImageList at the large size.
    TImageList LargeObjects;
    // The marks of the script editor's message list: 0 a message of a run.
    TImageList ilGutter;
    // Lists that no window of ours draws from yet; kept for their names.
    TImageList ilTools, ilStyles, ilActions, ilBands, ilBarStyles, ilDaigram;
};

// The one image data module; null before the start-up makes it.
TdmImages *dmImages();

// The glyph names of the menu images, by image number, in number order.
const std::vector<std::pair<int, QString>> &MenuImageTable();
// The object glyph and overlay ("" for none; else "create", "edit" or
// "delete") of ImageList, by image number, in number order.
struct TObjectImageEntry {
    int Index;
    QString Glyph;
    QString Overlay;
};
const std::vector<TObjectImageEntry> &ObjectImageTable();
// The glyph names of ilGutter, by image number, in number order.
const std::vector<std::pair<int, QString>> &GutterImageTable();

// The glyph of the resources by name (without ".png"); a null pixmap when
// there is none.
QPixmap LoadGlyph(const QString &name);
// A list of `count` transparent images with the table's glyphs in place.
TImageList BuildImageList(int count, const std::vector<std::pair<int, QPixmap>> &images);
