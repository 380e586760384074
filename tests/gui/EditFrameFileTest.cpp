// Script files of the SQL editor frame: loading plain and compressed files
// in their character sets on the worker thread, the manual charset choice,
// damaged sets, stopping a load, and saving plain and compressed scripts
// without losing the previous file when a save fails.

#include "gui/EditFrameFile.h"
#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"
#include "common/TempFiles.h"
#include "compare/BaseClasses.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/CommonClasses.h"
#include "gui/CompressedFileStream.h"
#include "gui/EditFrame.h"
#include "gui/EncodeThread.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "gui/QuenDialogs.h"
#include "gui/SQLUniMemo.h"
#include "gui/SearchEngine.h"
#include "gui/WaitingFm.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include "DialogDriver.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <iconv.h>

#include <memory>

namespace
{

class TFileTestClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

// The frame with its compressed-save values reachable.
class TFileFrame : public TEditFrame
{
public:
    using TEditFrame::FCompressedHeader;
};

const int kCp1251 = CharsetIndexByName(QStringLiteral("cp1251 (Windows Cyrillic)"));

QByteArray Iconv(const QString &text, const char *charset)
{
    iconv_t cd = iconv_open(charset, "UTF-16LE");
    if (cd == iconv_t(-1))
        return {};
    QByteArray in(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray out(in.size() * 4 + 16, '\0');
    char *src = in.data();
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - qsizetype(dstLeft));
    return out;
}

QByteArray Utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Lines of hexadecimal noise: text that compresses badly, so that a small
// volume limit gives several volumes.
QString NoiseScript(int lines)
{
    QRandomGenerator random(7);
    QString text;
    for (int i = 0; i < lines; ++i) {
        for (int j = 0; j < 8; ++j)
            text += QString::number(random.generate64(), 16);
        text += QStringLiteral("\r\n");
    }
    text += QStringLiteral("select 1");
    return text;
}

// A compressed set of `text` as UTF-16 behind FF FE, as the editor writes it.
QStringList WriteSet(const QString &name, const QString &text, qint64 limit)
{
    TCompressedFileStream stream(zclFastest, limit, name);
    const QByteArray bytes = QByteArray("\xFF\xFE", 2) + Utf16Bytes(text);
    for (qsizetype at = 0; at < bytes.size(); at += 4096)
        stream.Write(bytes.constData() + at, qMin<qsizetype>(4096, bytes.size() - at));
    stream.Finish();
    return stream.VolumePaths();
}

bool WriteEditorFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EditFrameFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // The program's temporary files go to a folder of this test alone:
        // other tests running beside it make their own.
        m_savedTmp = qgetenv("TMPDIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        kv::KeyStoreTesting::ForgetAll();
        InstallGlobalClasses(std::make_unique<TFileTestClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        AppSettings = new TAppSettings();
        InitializeGuiLayer();
        m_dm = new TdmGlobal();
        BuildEditorCommands(m_table);
        SetEditorCommands(&m_table);
        SetGlobalSearchInfos(&m_searchInfos);
        m_frame = std::make_unique<TFileFrame>();
        m_frame->resize(600, 400);
        m_bar = new TEditorStatusBar(m_frame.get());
        m_frame->SetStatusBar(m_bar);
        SetDialogAnswerer([this](TDialogQuestion &q) {
            m_errors << q.Message;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        ScriptSaveLineHook = nullptr;
        TBaseEditFrame::SelectCodePageDialog = nullptr;
        m_frame.reset();
        SetDialogAnswerer(nullptr);
        SetGlobalSearchInfos(nullptr);
        SetEditorCommands(nullptr);
        delete m_dm; // frees AppSettings too
        SetMetaLocalizer(nullptr);
        DifferenceImageTable = {-1, -1, -1, -1};
        FreeKVLConsts();
        if (TBaseQuenAppConsts *family = GetAppConsts())
            FreeAppConsts(family);
        FreeCompareCaptions();
        ReleaseGlobalClasses();
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
        if (m_hadTmp)
            qputenv("TMPDIR", m_savedTmp);
        else
            qunsetenv("TMPDIR");
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }
    TEditorProperties *Settings() const { return m_frame->GetEditorProperties(); }

    // Runs the event loop until the load has ended and its reports are in.
    void WaitLoaded()
    {
        QElapsedTimer timer;
        timer.start();
        while (m_frame->Loading() && timer.elapsed() < 120000)
            QTest::qWait(5);
        ASSERT_FALSE(m_frame->Loading()) << "the load did not end";
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(2);
        }
    }
    void Load(const QString &path, int charset = 0)
    {
        QString name = path;
        ASSERT_TRUE(m_frame->LoadFromFile(name, false, charset, QString()));
        WaitLoaded();
    }
    QString Panel(int index) const { return m_bar->PanelText(index); }

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    QTemporaryDir m_tmp;
    QByteArray m_savedConfig;
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
    TdmGlobal *m_dm = nullptr;
    TsqlCommands m_table;
    TSearchInfos m_searchInfos;
    std::unique_ptr<TFileFrame> m_frame;
    TEditorStatusBar *m_bar = nullptr;
    QStringList m_errors;
};

// Answers the next file dialog: the charset entry starting with `charset`,
// the BOM box (save dialogs), then the file.
void AnswerFileDialog(const QString &path, const QString &charset, bool dontAddBOM = false)
{
    WhenShown([=](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        auto *combo = box->findChild<QComboBox *>(QStringLiteral("cbCharset"));
        auto *check = box->findChild<QCheckBox *>(QStringLiteral("chDontAddBOM"));
        if (!dialog || !combo || !check) {
            ADD_FAILURE() << "not a charset file dialog";
            if (auto *d = qobject_cast<QDialog *>(box))
                d->reject();
            return;
        }
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(charset)) {
                combo->setCurrentIndex(i);
                break;
            }
        check->setChecked(dontAddBOM);
        // Typed into the name box: selectFile() leaves a focused box alone.
        if (auto *edit = box->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
}

} // namespace

// ---- loading ----------------------------------------------------------------------------

TEST_F(EditFrameFile, LoadsEachCharsetAndCompressedSets)
{
    const QString russian = QStringLiteral("select N'Привет, мир' as [Имя]\r\ngo\r\n");
    const QString noise = NoiseScript(3000);
    const QStringList volumes = WriteSet(Path(QStringLiteral("set.zsql")), noise, 1000);
    ASSERT_GE(volumes.size(), 3);

    const struct {
        const char *name;
        QByteArray bytes;
        int charset;
        QString text;
        int expectedCharset;
    } cases[] = {
        {"cp1251.sql", Iconv(russian, "CP1251"), kCp1251, russian, kCp1251},
        {"utf8bom.sql", QByteArray("\xEF\xBB\xBF") + russian.toUtf8(), 0, russian, CharsetUtf8},
        {"utf8.sql", russian.toUtf8(), 0, russian, CharsetUtf8},
        {"utf16.sql", QByteArray("\xFF\xFE", 2) + Utf16Bytes(russian), 0, russian, CharsetUcs2},
        {"empty.sql", QByteArray(), 0, QString(), CharsetUtf8},
        {"set.zsql", QByteArray(), 0, noise, CharsetUcs2},
    };
    for (const auto &c : cases) {
        const QString path = Path(QString::fromLatin1(c.name));
        if (!path.endsWith(QLatin1String(".zsql")))
            ASSERT_TRUE(WriteEditorFile(path, c.bytes));
        m_frame->SetText(QStringLiteral("previous"));
        Load(path, c.charset);
        EXPECT_FALSE(m_frame->LoadFailed()) << c.name;
        EXPECT_EQ(m_frame->GetText(), c.text) << c.name;
        EXPECT_EQ(m_frame->Charset(), c.expectedCharset) << c.name;
        EXPECT_FALSE(m_frame->Modified()) << c.name;
        EXPECT_EQ(Panel(6), QString()) << c.name;
        EXPECT_FALSE(m_frame->smmEdit->isUndoAvailable()) << c.name;
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    // The inflated copy is kept while the frame lives and goes with it.
    const QString temp = m_frame->CompressedHeader().TempFileName;
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(temp));
    m_frame.reset();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(EditFrameFile, ManualCharsetIsAskedOnTheGuiThreadAndARefusalLoadsNothing)
{
    const QString russian = QStringLiteral("select 'Ёж'");
    const QString path = Path(QStringLiteral("manual.sql"));
    ASSERT_TRUE(WriteEditorFile(path, Iconv(russian, "CP1251")));
    m_frame->SetText(QStringLiteral("previous"));

    for (const bool accept : {false, true}) {
        bool onGuiThread = false;
        int asked = 0;
        TBaseEditFrame::SelectCodePageDialog = [&](QWidget *, kv::TByteStream *stream, TMetaDatabase *,
                                                   int &charset) {
            ++asked;
            onGuiThread = QThread::currentThread() == QApplication::instance()->thread();
            EXPECT_EQ(stream ? stream->GetSize() : -1, russian.size());
            charset = kCp1251;
            return accept;
        };
        AnswerFileDialog(path, QStringLiteral("- Select character set manually -"));
        QString name;
        ASSERT_TRUE(m_frame->LoadFromFile(name, true, 0, QString()));
        EXPECT_EQ(name, path);
        WaitLoaded();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(onGuiThread);
        EXPECT_EQ(m_frame->CharsetChosenByUser(), accept);
        EXPECT_EQ(m_frame->GetText(), accept ? russian : QStringLiteral("previous"));
        EXPECT_EQ(m_frame->Charset(), accept ? kCp1251 : 0);
        EXPECT_EQ(Settings()->GetLastOpenFileCharsetName(),
                  QStringLiteral("- Select character set manually -"));
    }
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(EditFrameFile, DamagedVolumeShowsTheZlibErrorAndKeepsTheText)
{
    const QString name = Path(QStringLiteral("damaged.zsql"));
    const QStringList volumes = WriteSet(name, NoiseScript(3000), 1000);
    ASSERT_GE(volumes.size(), 3);
    QByteArray second = ReadFile(volumes.at(1));
    for (int i = 200; i < 260; ++i)
        second[i] = char(0xFF);
    ASSERT_TRUE(WriteEditorFile(volumes.at(1), second));

    m_frame->SetText(QStringLiteral("previous"));
    Load(name);
    EXPECT_TRUE(m_frame->LoadFailed());
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("previous"));
    EXPECT_EQ(m_frame->Charset(), 0);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(m_errors.first().isEmpty());
    // The panel and the dialog show zlib's own words.
    EXPECT_EQ(Panel(6), QStringLiteral("Error: ") + m_errors.first());
    EXPECT_TRUE(m_errors.first().contains(QLatin1String("invalid")) ||
                m_errors.first().contains(QLatin1String("incorrect")))
        << m_errors.first().toStdString();
}

TEST_F(EditFrameFile, DetectionFailureSaysNothingWasLoaded)
{
    // Every charset fails on this (invalid UTF-8, and bytes no single-byte
    // table leaves undefined are rare): the detector gets a stand-in that
    // never finds one.
    class TNoDetector : public TCharsetAutoDetector
    {
    public:
        bool Detect(kv::TByteStream *, int &) override { return false; }
    };
    SetCharsetDetectorFactory([] { return std::make_unique<TNoDetector>(); });
    const QString path = Path(QStringLiteral("unknown.sql"));
    ASSERT_TRUE(WriteEditorFile(path, QByteArray("\x81\x8D\x8F", 3)));
    m_frame->SetText(QStringLiteral("previous"));
    Load(path);
    SetCharsetDetectorFactory({});
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("previous"));
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors.first().contains(QLatin1String("No character set fits")))
        << m_errors.first().toStdString();
    EXPECT_TRUE(m_errors.first().contains(path));
    EXPECT_EQ(Panel(6), QStringLiteral("Error: ") + m_errors.first());
}

TEST_F(EditFrameFile, StopDuringDecompressionKeepsCharsetAndText)
{
    const QString small = Path(QStringLiteral("small.sql"));
    ASSERT_TRUE(WriteEditorFile(small, Iconv(QStringLiteral("Ёж"), "CP1251")));
    Load(small, kCp1251);
    ASSERT_EQ(m_frame->Charset(), kCp1251);

    // A large, well compressible set: its inflating takes a while.
    QString big;
    const QString line = QStringLiteral("insert into t values (1, N'some text to compress')\r\n");
    big.reserve(line.size() * 400000);
    for (int i = 0; i < 400000; ++i)
        big += line;
    const QString name = Path(QStringLiteral("large.zsql"));
    WriteSet(name, big, 0xFFFFFFFFLL);

    QProgressBar bar;
    m_frame->SetProgressBar(&bar);
    bool stopped = false;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && !stopped && Panel(6) == QStringLiteral("Decompessing script file...")) {
            stopped = true;
            m_frame->StopLoading(false);
        }
    });
    Load(name);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(m_frame->LoadInterrupted());
    EXPECT_EQ(Panel(6), QStringLiteral("Interrupted by user!"));
    EXPECT_EQ(m_frame->Charset(), kCp1251);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("Ёж"));
    EXPECT_FALSE(m_frame->frmWaiting->IsShowing());
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(EditFrameFile, DestroyingTheFrameStopsItsLoadAndRemovesTheInflatedCopy)
{
    QString big;
    const QString line = QStringLiteral("insert into t values (2, N'more text to compress')\r\n");
    for (int i = 0; i < 200000; ++i)
        big += line;
    const QString name = Path(QStringLiteral("going.zsql"));
    WriteSet(name, big, 0xFFFFFFFFLL);
    const QDir temp(GetProgramTempFolder());
    const QStringList filters{QStringLiteral("zsq*.tmp")};
    const QStringList before = temp.entryList(filters, QDir::Files);

    QString file = name;
    ASSERT_TRUE(m_frame->LoadFromFile(file, false, 0, QString()));
    m_frame.reset();
    EXPECT_EQ(temp.entryList(filters, QDir::Files), before);
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(EditFrameFile, LargeFileLoadsWhileTheGuiRunsAndAStopKeepsTheText)
{
    const QString path = Path(QStringLiteral("large.sql"));
    {
        QByteArray line = "insert into t values (1, 'a line of fifty bytes or so');\r\n";
        QByteArray data;
        data.reserve(52 * 1024 * 1024);
        while (data.size() < 50 * 1024 * 1024)
            data += line;
        ASSERT_TRUE(WriteEditorFile(path, data));
    }
    const QString previous = QStringLiteral("select 1\r\nselect 2");
    m_frame->SetText(previous);

    // A stop in the middle of decoding leaves the previous text whole.
    QProgressBar bar;
    m_frame->SetProgressBar(&bar);
    bool stopped = false;
    auto stopper = QObject::connect(&bar, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && !stopped && Panel(6) == QStringLiteral("Converting script charset...")) {
            stopped = true;
            EXPECT_LT(value, bar.maximum());
            m_frame->StopLoading(false);
        }
    });
    Load(path, CharsetUtf8);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(m_frame->GetText(), previous);
    EXPECT_EQ(Panel(6), QStringLiteral("Interrupted by user!"));
    QObject::disconnect(stopper);
    m_frame->SetProgressBar(nullptr);

    // A whole load: a GUI timer keeps firing while the file is read.
    int ticksWhileLoading = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (m_frame->Loading())
            ++ticksWhileLoading;
    });
    timer.start(0);
    Load(path, CharsetUtf8);
    timer.stop();
    EXPECT_GT(ticksWhileLoading, 0);
    EXPECT_FALSE(m_frame->LoadFailed());
    EXPECT_EQ(m_frame->smmEdit->TextLength(), QFileInfo(path).size());
    EXPECT_TRUE(m_errors.isEmpty());
}

// ---- saving -------------------------------------------------------------------------------

TEST_F(EditFrameFile, SaveWritesTheChosenCharsetAndMark)
{
    const QString text = QStringLiteral("Привет\r\nselect 'мир'");
    const struct {
        const char *file;
        const char *charset;
        bool dontAddBOM;
        QByteArray bytes;
    } cases[] = {
        {"a.sql", "cp1251 (Windows Cyrillic)", true, Iconv(text, "CP1251")},
        {"b.sql", "cp1251 (Windows Cyrillic)", false, Iconv(text, "CP1251")},
        {"c.sql", "Unicode (UTF-8)", false, QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"d.sql", "Unicode (UTF-8)", true, text.toUtf8()},
        {"e.sql", "Unicode (UCS-2)", false, QByteArray("\xFF\xFE", 2) + Utf16Bytes(text)},
        {"f.sql", "Unicode (UCS-2)", true, Utf16Bytes(text)},
    };
    for (const auto &c : cases) {
        const QString path = Path(QString::fromLatin1(c.file));
        m_frame->SetText(text);
        AnswerFileDialog(path, QString::fromLatin1(c.charset), c.dontAddBOM);
        QString name;
        ASSERT_TRUE(m_frame->SaveToFile(name, true, m_dir.path())) << c.file;
        EXPECT_EQ(name, path);
        EXPECT_EQ(ReadFile(path).toHex(' '), c.bytes.toHex(' ')) << c.file;
        EXPECT_EQ(m_frame->Charset(), CharsetIndexByName(QString::fromLatin1(c.charset))) << c.file;
        EXPECT_EQ(Settings()->GetLastSaveFileCharsetName(), QString::fromLatin1(c.charset));
        EXPECT_EQ(Settings()->LastSaveByteOrderMark, !c.dontAddBOM);
        EXPECT_EQ(Settings()->GetGeneral()->DontAddBOM, c.dontAddBOM);
        // Without the dialog the frame writes the same again.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(m_frame->SaveToFile(name, false, QString()));
        EXPECT_EQ(ReadFile(path).toHex(' '), c.bytes.toHex(' ')) << c.file << " again";
    }
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(EditFrameFile, CompressedSavesUseLevelOneAndNoLimitUnlessSetBefore)
{
    const QString name = Path(QStringLiteral("twice.zsql"));
    m_frame->SetText(QStringLiteral("select 1\r\nselect 2"));
    for (int round = 0; round < 2; ++round) {
        QString file = name;
        ASSERT_TRUE(m_frame->SaveToFile(file, false, QString()));
        EXPECT_EQ(m_frame->CompressedHeader().Level, 1);
        EXPECT_EQ(m_frame->CompressedHeader().VolumeLimit, 0xFFFFFFFFLL);
        EXPECT_EQ(m_frame->CompressedHeader().FileName, name);
        const QByteArray stored = ReadFile(name);
        ASSERT_GE(stored.size(), 9);
        EXPECT_EQ(stored.left(9).toHex(), QByteArray("0100000000000000ff"));
    }
    m_frame->SetText(QStringLiteral("previous"));
    Load(name);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select 1\r\nselect 2\r\n"));
}

TEST_F(EditFrameFile, ShorterCompressedSaveRemovesStaleVolumes)
{
    const QString name = Path(QStringLiteral("set.zsql"));
    m_frame->FCompressedHeader.Level = zclFastest;
    m_frame->FCompressedHeader.VolumeLimit = 1000;
    m_frame->FCompressedHeader.FileName = name;

    m_frame->SetText(NoiseScript(3000));
    QString file = name;
    ASSERT_TRUE(m_frame->SaveToFile(file, false, QString()));
    EXPECT_TRUE(QFileInfo::exists(CompressedVolumeName(name, 1)));
    EXPECT_TRUE(QFileInfo::exists(CompressedVolumeName(name, 2)));

    m_frame->SetText(QStringLiteral("select 'short'"));
    ASSERT_TRUE(m_frame->SaveToFile(file, false, QString()));
    EXPECT_EQ(m_frame->CompressedHeader().VolumeLimit, 1000);
    EXPECT_FALSE(QFileInfo::exists(CompressedVolumeName(name, 1)));
    EXPECT_FALSE(QFileInfo::exists(CompressedVolumeName(name, 2)));
    EXPECT_FALSE(QFileInfo::exists(CompressedVolumeName(name, 3)));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("set.zsql")});

    m_frame->SetText(QStringLiteral("previous"));
    Load(name);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select 'short'\r\n"));
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(EditFrameFile, FailedSaveKeepsThePreviousFileAndTheState)
{
    const struct {
        const char *file;
        qint64 limit;
    } cases[] = {{"plain.sql", 0}, {"packed.zsql", 1000}};
    for (const auto &c : cases) {
        const QString name = Path(QString::fromLatin1(c.file));
        // The previous script: one save that worked.
        m_frame->FCompressedHeader = {};
        if (c.limit > 0) {
            m_frame->FCompressedHeader.Level = zclFastest;
            m_frame->FCompressedHeader.VolumeLimit = c.limit;
            m_frame->FCompressedHeader.FileName = name;
        }
        m_frame->SetText(NoiseScript(3000));
        QString file = name;
        ASSERT_TRUE(m_frame->SaveToFile(file, false, QString()));
        QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        QList<QByteArray> bytes;
        for (const QString &f : before)
            bytes << ReadFile(Path(f));
        const int charset = m_frame->Charset();

        m_frame->SetText(QStringLiteral("select 1\r\nselect 2\r\nselect 3"));
        m_frame->SetModified(true);
        ScriptSaveLineHook = [](int line) {
            if (line == 1)
                throw Exception(QStringLiteral("No space left on device"));
        };
        m_errors.clear();
        EXPECT_FALSE(m_frame->SaveToFile(file, false, QString())) << c.file;
        ScriptSaveLineHook = nullptr;
        EXPECT_EQ(m_errors, QStringList{QStringLiteral("No space left on device")});
        EXPECT_TRUE(m_frame->Modified());
        EXPECT_EQ(Panel(2), QStringLiteral("Modified"));
        EXPECT_EQ(m_frame->Charset(), charset);
        // Every file as it was, and nothing left behind.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), before) << c.file;
        for (int i = 0; i < before.size(); ++i)
            EXPECT_TRUE(ReadFile(Path(before.at(i))) == bytes.at(i)) << before.at(i).toStdString();
        for (const QString &f : before)
            QFile::remove(Path(f));
    }
}

TEST(SaveTypeChange, NameTakesTheNewFiltersExtension)
{
    const QString filter = QStringLiteral("SQL scripts (*.sql)|*.sql|Compressed SQL (*.zsql)|*.zsql|Text "
                                          "files (*.txt)|*.txt|All files (*.*)|*.*");
    const struct {
        const char *text;
        int index;
        const char *result;
    } cases[] = {
        {"script.old.sql", 1, "script.zsql"},
        {"script.zsql", 0, "script.sql"},
        {"script", 2, "script.txt"},
        {"script.old.sql", 3, "script"},
        {"", 1, ""},
        {"/home/u/v1.2/script.sql", 1, "/home/u/v1.2/script.zsql"},
        {"script.sql", 7, "script.sql"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SaveTypeChangeName(QString::fromLatin1(c.text), filter, c.index),
                  QString::fromLatin1(c.result))
            << c.text;
}

TEST_F(EditFrameFile, SaveDialogTypeChangeRenamesTheFile)
{
    QString seen;
    WhenShown([&](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        auto *edit = box->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *types = box->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        if (!dialog || !edit || !types) {
            ADD_FAILURE() << "no file dialog";
            if (auto *d = qobject_cast<QDialog *>(box))
                d->reject();
            return;
        }
        edit->setText(QStringLiteral("script.old.sql"));
        types->setCurrentIndex(1);
        // What a pick in the list sends: the index, then the text.
        emit types->activated(1);
        emit types->textActivated(types->itemText(1));
        seen = edit->text();
        dialog->reject();
    });
    QString name;
    EXPECT_FALSE(m_frame->SaveToFile(name, true, m_dir.path()));
    EXPECT_EQ(seen, QStringLiteral("script.zsql"));
}
