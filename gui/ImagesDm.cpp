#include "gui/ImagesDm.h"

#include "compare/DbKelvaneTypes.h"

#include <QPainter>

#include <map>

int ObjectImagesOffset = -1;

// A static library keeps its resources only when they are asked for.
static void InitResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)once;
}

namespace
{

TdmImages *g_dmImages = nullptr;

// The object glyphs that the generator writes: object-00 .. object-79.
constexpr int kObjectGlyphCount = 80;

QString ObjectGlyph(int number)
{
    return QStringLiteral("object-%1").arg(number % kObjectGlyphCount, 2, 10, QLatin1Char('0'));
}

QPixmap Transparent(int size)
{
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

QPixmap Compose(const QString &glyph, const QString &overlay)
{
    QPixmap base = LoadGlyph(glyph);
    if (overlay.isEmpty() || base.isNull())
        return base;
    const QPixmap top = LoadGlyph(QStringLiteral("overlay-") + overlay);
    QPainter p(&base);
    p.drawPixmap(0, 0, top);
    p.end();
    return base;
}

} // namespace

TdmImages *dmImages()
{
    return g_dmImages;
}

QPixmap LoadGlyph(const QString &name)
{
    InitResources();
    return QPixmap(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
}

TImageList BuildImageList(int count, const std::vector<std::pair<int, QPixmap>> &images)
{
    TImageList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(Transparent(kSmallImageSize));
    for (const auto &[index, pixmap] : images)
        if (index >= 0 && index < count && !pixmap.isNull())
            list[index] = pixmap;
    return list;
}

const std::vector<std::pair<int, QString>> &MenuImageTable()
{
    static const std::vector<std::pair<int, QString>> table = [] {
        std::map<int, QString> m = {
            {9, QStringLiteral("window-prev")},          {10, QStringLiteral("window-next")},
            {25, QStringLiteral("file-open")},           {30, QStringLiteral("file-new")},
            {31, QStringLiteral("edit-paste")},          {32, QStringLiteral("edit-cut")},
            {33, QStringLiteral("window-tile-vert")},    {41, QStringLiteral("edit-find-next")},
            {44, QStringLiteral("edit-replace")},        {45, QStringLiteral("edit-find")},
            {57, QStringLiteral("file-save")},           {59, QStringLiteral("options-environment")},
            {60, QStringLiteral("options-editor")},      {61, QStringLiteral("options-key-templates")},
            {62, QStringLiteral("help-reference")},      {63, QStringLiteral("help-home")},
            {65, QStringLiteral("help-about")},          {69, QStringLiteral("window-cascade")},
            {70, QStringLiteral("window-tile-hor")},     {72, QStringLiteral("window-close-all")},
            {85, QStringLiteral("window-default-size")}, {86, QStringLiteral("options-project")},
            {157, QStringLiteral("file-save-as")},       {162, QStringLiteral("options-visual")},
            // The commands of the project view's script lists.
            {100, QStringLiteral("script-execute")},      {101, QStringLiteral("script-execute-all")},
            {102, QStringLiteral("script-open-all")},     {103, QStringLiteral("script-open-selected")},
            {104, QStringLiteral("script-move-up")},      {105, QStringLiteral("script-move-down")},
            {106, QStringLiteral("script-move-first")},   {107, QStringLiteral("script-move-last")},
            {108, QStringLiteral("script-find-in-tree")}, {109, QStringLiteral("script-related-only")},
            {110, QStringLiteral("edit-copy")},
        };
        // The project view's commands.
        const std::pair<int, const char *> projectView[] = {
            {600, "project-full-recompare"}, {601, "project-view"},        {602, "project-reports"},
            {603, "layout-save"},            {604, "layout-remove"},       {605, "properties-hide-identical"},
            {606, "tree-expand"},            {607, "tree-collapse"},       {608, "tree-full-expand"},
            {609, "tree-full-collapse"},     {610, "project-recompare"},   {611, "report-quick"},
            {614, "script-edit"},
            // The Reports pane's commands and the built-in reports.
            {615, "report-view"},            {616, "report-create"},       {617, "report-edit"},
            {618, "report-delete"},          {619, "report-refresh"},      {620, "report-summary"},
            {621, "report-summary-chart"},   {622, "report-detailed"}};
        for (const auto &[index, name] : projectView)
            m[index] = QString::fromLatin1(name);
        // The editor's bookmarks 0 to 9.
        for (int n = 0; n < 10; ++n)
            m[375 + n] = QStringLiteral("bookmark-%1").arg(n);
        // The difference images: alter, drop, create, none.
        m[748] = QStringLiteral("diff-alter");
        m[749] = QStringLiteral("diff-drop");
        m[750] = QStringLiteral("diff-create");
        m[751] = QStringLiteral("diff-none");
        return std::vector<std::pair<int, QString>>(m.begin(), m.end());
    }();
    return table;
}

const std::vector<TObjectImageEntry> &ObjectImageTable()
{
    static const std::vector<TObjectImageEntry> table = [] {
        std::map<int, TObjectImageEntry> m;
        auto plain = [&m](int index) {
            if (index >= 0 && !m.count(index))
                m[index] = {index, ObjectGlyph(index), QString()};
        };
        // The object kinds' own images, their tree images and the images
        // that windows name by number (32 reports, 63 schema, 77 schemas).
        for (int kind = 0; kind < 400; ++kind) {
            plain(GetObjectImageIndex(kind, oiaObject));
            plain(GetTreeImageIndex(kind));
        }
        for (int index : {0, 32, 63, 77})
            plain(index);
        // The action images: the kind's own glyph with the action's overlay.
        static const std::pair<int, const char *> actions[] = {
            {oiaCreate, "create"}, {oiaEdit, "edit"}, {oiaDelete, "delete"}};
        for (int kind = 0; kind < 400; ++kind) {
            int own = GetObjectImageIndex(kind, oiaObject);
            if (own < 0)
                own = GetTreeImageIndex(kind);
            for (const auto &[action, overlay] : actions) {
                const int index = GetObjectImageIndex(kind, action);
                if (index >= 0 && !m.count(index))
                    m[index] = {index, ObjectGlyph(own >= 0 ? own : index), QString::fromLatin1(overlay)};
            }
        }
        std::vector<TObjectImageEntry> v;
        for (auto &[index, entry] : m)
            v.push_back(entry);
        return v;
    }();
    return table;
}

const std::vector<std::pair<int, QString>> &GutterImageTable()
{
    static const std::vector<std::pair<int, QString>> table = {{0, QStringLiteral("gutter-message")}};
    return table;
}

TdmImages::TdmImages(QObject *parent) : QObject(parent)
{
    std::vector<std::pair<int, QPixmap>> menu;
    for (const auto &[index, name] : MenuImageTable())
        menu.emplace_back(index, LoadGlyph(name));
    MenuImages = BuildImageList(MenuImageTable().back().first + 1, menu);

    std::vector<std::pair<int, QPixmap>> objects;
    for (const TObjectImageEntry &e : ObjectImageTable())
        objects.emplace_back(e.Index, Compose(e.Glyph, e.Overlay));
    ImageList = BuildImageList(ObjectImageTable().back().Index + 1, objects);
    for (const QPixmap &p : ImageList)
        LargeObjects.append(
            p.scaled(kLargeImageSize, kLargeImageSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));

    std::vector<std::pair<int, QPixmap>> gutter;
    for (const auto &[index, name] : GutterImageTable())
        gutter.emplace_back(index, LoadGlyph(name));
    ilGutter = BuildImageList(GutterImageTable().back().first + 1, gutter);

    // Create event: the object images follow the menu images.
    ObjectImagesOffset = MenuImages.size();
    MenuImages.append(ImageList);
    g_dmImages = this;
}

TdmImages::~TdmImages()
{
    if (g_dmImages == this) {
        g_dmImages = nullptr;
        ObjectImagesOffset = -1;
    }
}
