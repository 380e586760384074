// A picture of the main window with two project windows, taken from a real
// X server (CTest runs this under xvfb-run with the xcb platform; on any
// other platform it skips). The picture is kept beside the test's output.

#include "ProjectFakes.h"
#include "ProjectModelSupport.h"
#include "app/ProjectContainer.h"
#include "app/uMainF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/ImagesDm.h"

#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// More than one colour inside the rectangle of the picture.
bool HasDrawing(const QImage &image, const QRect &rect)
{
    // Clipping keeps every pixel read below inside the picture. A rectangle that is empty or lies
    // wholly outside ends as "no drawing".
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return false;
    // One reference pixel is enough: the area holds a second colour exactly when some pixel
    // differs from its first one, so a blank bar fails.
    const QRgb first = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

class MainWindowCaptureTest : public TProjectModelTest
{
};

} // namespace

TEST_F(MainWindowCaptureTest, MainWindowWithTwoProjectWindowsIsDrawn)
{
    // The skip comes before the environment is changed, so nothing has to be put back on other
    // platforms.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
    SetConfirmations(TEnvConfirmations());
    {
        // The locals die in reverse order at the end of this block: the window goes before the
        // container it points to, and both before XDG_DATA_HOME is restored.
        TdmImages images;
        TCompareProjectModelContainer container;
        TfmQUENDbKelvaneMain main(&container, {QStringLiteral("kelvane")});
        main.setWindowState(Qt::WindowNoState);
        main.resize(900, 600);
        main.show();
        for (int i = 0; i < 2; ++i) {
            TCompareProjectModel *project = container.NewProject();
            main.AddChildWindow(project->GetForms()->Add(pfkProjectView)->GetForm());
        }
        main.TileVertical();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // Exposure only says that the window is on the screen. The extra event loop time lets the
        // child windows and bars paint before the grab.
        QTest::qWait(300);

        const QPixmap shot = main.screen()->grabWindow(main.winId());
        const QImage image = shot.toImage();
        const QString folder = QStringLiteral(KV_BINARY_DIR "/tests/captures");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/main-window.png")));

        // The grab counts device pixels, widget geometry logical ones. At a ratio of 2 the 900x600
        // window gives a picture of 1800x1200, so the size is divided and the bars' rectangles
        // below are multiplied.
        const qreal ratio = shot.devicePixelRatio();
        EXPECT_EQ(QSize(qRound(image.width() / ratio), qRound(image.height() / ratio)), main.size());
        const QRect menu = main.menuBar()->geometry();
        EXPECT_TRUE(HasDrawing(image, QRect(menu.topLeft() * ratio, menu.size() * ratio))) << "menu bar";
        const QToolBar *bar = main.ToolBar(QStringLiteral("tbFile"));
        const QRect barRect = bar->geometry();
        EXPECT_TRUE(HasDrawing(image, QRect(barRect.topLeft() * ratio, barRect.size() * ratio)))
            << "tool bar";
        EXPECT_EQ(main.windowHandle()->title(), KVLConsts()->GetFullTitle());
        EXPECT_EQ(main.MdiArea()->subWindowList().size(), 2);
    }
    qputenv("XDG_DATA_HOME", oldData);
}
