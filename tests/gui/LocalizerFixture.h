/*
 * Gives localizer tests a known starting state and a way to compare it. TFixtureForm fills a
 * window that the caller owns, and Texts() turns its current texts into a map, so the state before
 * and after a change can be compared in one step. TLanguageFiles supplies the paths and the
 * ready-made list for a language source. Its folder is deleted together with the object, so it has
 * to outlive whatever still reads or writes the copies.
 */
#pragma once

// A small window in the shape the localizer meets in the program, and the
// two language files of tests/fixtures/lang copied into a temporary folder.

#include "QStringPrinter.h"
#include "gui/VwFormLocalProps.h"
#include "gui/VwLocalUtils.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

// Keeps plain pointers to widgets that belong to the window, so it must not be used after the
// window is gone.
struct TFixtureForm {
    QWidget *form = nullptr;
    QLabel *lbEmpty, *lbName, *lbMulti;
    QAction *aSave;
    QPushButton *buSave, *buTest;
    QComboBox *cbKind;
    QTabWidget *pcMain;
    QPlainTextEdit *meNotes;
    // Null when the form is built without a frame, and buTest is null along with it.
    QWidget *frConn;

    // `frameOwner` marks the frame as the owner of its button; a frame with
    // its own localizer is built by the caller instead.
    explicit TFixtureForm(QWidget *window, bool withFrame = true)
    {
        form = window;
        // Object names are part of the contract with the language files: the form's name is the
        // section and a child's name begins the key, as in fmFixture and lbName.Caption. Renaming
        // one here cuts it off from its translation.
        form->setObjectName(QStringLiteral("fmFixture"));
        form->setWindowTitle(QStringLiteral("Fixture form"));
        auto *layout = new QVBoxLayout(form);
        auto *panel = new QWidget(form);
        panel->setObjectName(QStringLiteral("paTop"));
        auto *panelLayout = new QVBoxLayout(panel);
        lbEmpty = new QLabel(panel);
        lbEmpty->setObjectName(QStringLiteral("lbEmpty"));
        lbName = new QLabel(QStringLiteral("Name:"), panel);
        lbName->setObjectName(QStringLiteral("lbName"));
        lbName->setToolTip(QStringLiteral("The name"));
        // Contains a CR LF, so the tests also cover a caption that does not fit on one line of a
        // language file.
        lbMulti = new QLabel(QStringLiteral("Two\r\nlines"), panel);
        lbMulti->setObjectName(QStringLiteral("lbMulti"));
        panelLayout->addWidget(lbEmpty);
        panelLayout->addWidget(lbName);
        panelLayout->addWidget(lbMulti);
        layout->addWidget(panel);

        aSave = new QAction(QStringLiteral("&Save"), form);
        aSave->setObjectName(QStringLiteral("aSave"));
        aSave->setToolTip(QStringLiteral("Saves everything"));
        // Created without text or hint; what it shows at first comes from the action bound below.
        buSave = new QPushButton(form);
        buSave->setObjectName(QStringLiteral("buSave"));
        kv::BindAction(buSave, aSave);
        layout->addWidget(buSave);

        cbKind = new QComboBox(form);
        cbKind->setObjectName(QStringLiteral("cbKind"));
        cbKind->addItems({QStringLiteral("First"), QStringLiteral("Second")});
        layout->addWidget(cbKind);

        pcMain = new QTabWidget(form);
        pcMain->setObjectName(QStringLiteral("pcMain"));
        // The tab widget takes over the pages, so they need no parent here.
        pcMain->addTab(new QWidget, QStringLiteral("General"));
        pcMain->addTab(new QWidget, QStringLiteral("More"));
        layout->addWidget(pcMain);

        meNotes = new QPlainTextEdit(form);
        meNotes->setObjectName(QStringLiteral("meNotes"));
        // A line break and double quotes in one value, both of which need care when written to a
        // language file.
        meNotes->setPlainText(QStringLiteral("Line one\nLine \"two\""));
        layout->addWidget(meNotes);

        // Neither pointer may stay unset, because Texts() decides by buTest whether there is a
        // frame to read.
        frConn = nullptr;
        buTest = nullptr;
        if (withFrame) {
            frConn = new QWidget(form);
            frConn->setObjectName(QStringLiteral("frConn"));
            kv::SetComponentOwner(frConn);
            auto *frameLayout = new QVBoxLayout(frConn);
            buTest = new QPushButton(QStringLiteral("Test"), frConn);
            buTest->setObjectName(QStringLiteral("buTest"));
            frameLayout->addWidget(buTest);
            layout->addWidget(frConn);
        }
    }

    // Every text the localizer may touch, by a name of our own.
    QMap<QString, QString> Texts() const
    {
        QMap<QString, QString> t;
        t[QStringLiteral("title")] = form->windowTitle();
        t[QStringLiteral("lbEmpty")] = lbEmpty->text();
        t[QStringLiteral("lbName")] = lbName->text();
        t[QStringLiteral("lbName.hint")] = lbName->toolTip();
        t[QStringLiteral("lbMulti")] = lbMulti->text();
        t[QStringLiteral("aSave")] = aSave->text();
        t[QStringLiteral("buSave")] = buSave->text();
        t[QStringLiteral("buSave.hint")] = buSave->toolTip();
        // Both entries go into one value, at first "First|Second", so a change to either shows up
        // in a comparison of maps.
        t[QStringLiteral("cbKind")] = cbKind->itemText(0) + QLatin1Char('|') + cbKind->itemText(1);
        t[QStringLiteral("tabs")] = pcMain->tabText(0) + QLatin1Char('|') + pcMain->tabText(1);
        t[QStringLiteral("meNotes")] = meNotes->toPlainText();
        // Without a frame the key is missing altogether, so maps of forms with and without one
        // never compare equal.
        if (buTest)
            t[QStringLiteral("buTest")] = buTest->text();
        return t;
    }
};

// The fixture language files, copied where the test may write them.
struct TLanguageFiles {
    // Constructed before the constructor body runs, which Copy relies on for its target path.
    QTemporaryDir dir;
    QString german, russian;

    TLanguageFiles()
    {
        german = Copy(QStringLiteral("german.lng"));
        russian = Copy(QStringLiteral("russian.lng"));
    }
    QString Copy(const QString &name)
    {
        const QString to = dir.filePath(name);
        QFile::copy(QStringLiteral(KV_FIXTURES_DIR "/lang/") + name, to);
        // QFile::copy carries the permissions over, so a copy of a read-only fixture could not be
        // written without this.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
    QStringList Languages() const
    {
        // The order is what gives the indexes their meaning: 0 is German and 1 is Russian
        // throughout the tests.
        return {QStringLiteral("Deutsch=") + german, QStringLiteral("Russian=") + russian};
    }
};
